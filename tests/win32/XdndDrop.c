/* Drops one file on an X window as a file manager does (XDND, version 5,
 * text/uri-list, copy), for the GUI run of the Windows program under Wine
 * (scripts/test-windows-gui), whose X11 driver turns it into WM_DROPFILES.
 *
 *   xdnd-drop WINDOW-NAME X Y /path/to/file
 *
 * X Y: a point of the window in root coordinates. Exit 0 once the target
 * has finished with the drop, 1 when it refused it or did not answer within
 * ten seconds. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <time.h>

static Atom atom(Display *d, const char *name) { return XInternAtom(d, name, False); }

/* The window called `name` that takes drops (has XdndAware), below `w`. */
static Window find(Display *d, Window w, const char *name) {
  char *title = NULL;
  if (XFetchName(d, w, &title) && title) {
    int same = strcmp(title, name) == 0;
    XFree(title);
    Atom type;
    int format;
    unsigned long n, left;
    unsigned char *data = NULL;
    /* The call also reports Success when the property does not exist, so the data pointer is what
       tells. */
    if (same &&
        XGetWindowProperty(d, w, atom(d, "XdndAware"), 0, 1, False, AnyPropertyType, &type, &format,
                           &n, &left, &data) == Success &&
        data) {
      XFree(data);
      return w;
    }
    if (data) XFree(data);
  }
  Window root, parent, *children = NULL;
  unsigned int count = 0;
  Window found = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count && !found; ++i) found = find(d, children[i], name);
    if (children) XFree(children);
  }
  return found;
}

/* Slot 0 carries the source window in every message, which tells the target where to send its
   answers. With an empty event mask, X delivers the event to the client that created the target
   window. */
static void send(Display *d, Window target, Window source, const char *type, long l1, long l2,
                 long l3, long l4) {
  XEvent e;
  memset(&e, 0, sizeof e);
  e.xclient.type = ClientMessage;
  e.xclient.display = d;
  e.xclient.window = target;
  e.xclient.message_type = atom(d, type);
  e.xclient.format = 32;
  e.xclient.data.l[0] = (long)source;
  e.xclient.data.l[1] = l1;
  e.xclient.data.l[2] = l2;
  e.xclient.data.l[3] = l3;
  e.xclient.data.l[4] = l4;
  XSendEvent(d, target, False, NoEventMask, &e);
  XFlush(d);
}

/* Announces the drag, waits for the target to accept the position, sends the drop and serves the
   file's URI when asked, until the target reports that it has finished. Wrong usage exits with 2. */
int main(int argc, char **argv) {
  if (argc != 5) return 2;
  Display *d = XOpenDisplay(NULL);
  if (!d) return 1;
  Window target = find(d, DefaultRootWindow(d), argv[1]);
  if (!target) {
    fprintf(stderr, "xdnd-drop: no window \"%s\" that takes drops\n", argv[1]);
    return 1;
  }
  char uri[4200];
  snprintf(uri, sizeof uri, "file://%s\r\n", argv[4]);
  /* Not mapped, so it is not seen; it serves to own the selection and to receive the target's
     messages. */
  Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  Atom selection = atom(d, "XdndSelection"), uriList = atom(d, "text/uri-list");
  /* Ownership must come before the first message, because the target fetches the data through this
     selection. */
  XSetSelectionOwner(d, selection, source, CurrentTime);
  /* The top byte holds the protocol version, 5. The low bit is clear, so the types offered are
     those in the next three slots, here one. */
  send(d, target, source, "XdndEnter", 5L << 24, (long)uriList, 0, 0);
  /* X goes in the upper 16 bits and Y in the lower: 100 and 50 give 6553650. */
  send(d, target, source, "XdndPosition", 0, (atol(argv[2]) << 16) | atol(argv[3]), CurrentTime,
       (long)atom(d, "XdndActionCopy"));
  int dropped = 0, finished = 0, refused = 0;
  struct timespec start, now;
  clock_gettime(CLOCK_MONOTONIC, &start);
  int fd = ConnectionNumber(d);
  while (!finished && !refused) {
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec - start.tv_sec >= 10) break;
    /* Xlib may already hold events it has read from the socket, so its queue is checked before
       waiting on the socket. The wait ends after a tenth of a second to let the time limit be
       checked again. */
    if (!XPending(d)) {
      fd_set in;
      FD_ZERO(&in);
      FD_SET(fd, &in);
      struct timeval wait = {0, 100000};
      select(fd + 1, &in, NULL, NULL, &wait);
      continue;
    }
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == ClientMessage && e.xclient.message_type == atom(d, "XdndStatus")) {
      /* Bit 0 says whether the target would take the drop. Further status messages may follow, and
         the flag keeps the drop from being sent twice. */
      if (!(e.xclient.data.l[1] & 1)) {
        refused = 1;
      } else if (!dropped) {
        dropped = 1;
        send(d, target, source, "XdndDrop", 0, CurrentTime, 0, 0);
      }
    } else if (e.type == ClientMessage && e.xclient.message_type == atom(d, "XdndFinished")) {
      finished = 1;
    } else if (e.type == SelectionRequest) {
      XSelectionRequestEvent *r = &e.xselectionrequest;
      XEvent reply;
      memset(&reply, 0, sizeof reply);
      reply.xselection.type = SelectionNotify;
      reply.xselection.requestor = r->requestor;
      reply.xselection.selection = r->selection;
      reply.xselection.target = r->target;
      reply.xselection.time = r->time;
      /* None tells the requestor that the conversion failed; this stays so for types other than
         the URI list. */
      reply.xselection.property = None;
      if (r->target == uriList) {
        /* The property must be in place before the notification goes out, since the requestor
           reads it on that signal. */
        XChangeProperty(d, r->requestor, r->property, uriList, 8, PropModeReplace,
                        (unsigned char *)uri, (int)strlen(uri));
        reply.xselection.property = r->property;
      }
      XSendEvent(d, r->requestor, False, NoEventMask, &reply);
      XFlush(d);
    }
  }
  /* Closing the connection destroys the source window and gives up the selection, so it has to
     wait until the exchange is over. */
  XCloseDisplay(d);
  if (!finished)
    fprintf(stderr, "xdnd-drop: the drop was %s\n", refused ? "refused" : "not finished");
  return finished ? 0 : 1;
}
