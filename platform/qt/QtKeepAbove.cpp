/*
 * Decides whether to tell the user that a window cannot stay above the others, and puts the text
 * on the control. The X property is read into two flags, a function that touches no display turns
 * platform name and flags into a sentence or an empty string, and that result is kept for the
 * whole run. An empty string means there is nothing to show.
 */
#include "platform/qt/QtKeepAbove.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  // The 1 is only_if_exists: a name no client has interned gives XCB_ATOM_NONE instead of a new
  // atom. A failed request gives a null reply and ends the same way.
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(std::strlen(name)), name),
      nullptr);
  xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

// Reads the root window's _NET_SUPPORTED: whether it is set, and whether
// it names _NET_WM_STATE_ABOVE.
void ReadSupported(xcb_connection_t* connection, bool* hasSupported, bool* namesAbove) {
  *hasSupported = false;
  *namesAbove = false;
  const xcb_setup_t* setup = xcb_get_setup(connection);
  if (!setup) return;
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
  if (!screens.rem) return;
  xcb_atom_t supported = Atom(connection, "_NET_SUPPORTED");
  xcb_atom_t above = Atom(connection, "_NET_WM_STATE_ABOVE");
  if (supported == XCB_ATOM_NONE) return;
  // Managers name a few hundred atoms at most.
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      connection,
      xcb_get_property(connection, 0, screens.data->root, supported, XCB_ATOM_ATOM, 0, 4096),
      nullptr);
  if (reply && reply->type == XCB_ATOM_ATOM && reply->format == 32) {
    *hasSupported = true;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
    // The length is in bytes and a format 32 item takes four, so 12 bytes are 3 atoms.
    int count = xcb_get_property_value_length(reply) / 4;
    for (int i = 0; i < count; ++i) *namesAbove = *namesAbove || atoms[i] == above;
  }
  std::free(reply);
}

}  // namespace

QString KeepAboveShortfall(const QString& platform, bool hasSupported, bool namesAbove) {
  if (platform.startsWith(QLatin1String("wayland")))
    return QStringLiteral(
        "Wayland lets no program keep its window above the others: this window stays where the "
        "desktop puts it.");
  if (platform == QLatin1String("xcb") && !hasSupported)
    return QStringLiteral(
        "No window manager that keeps windows above the others is running: this window stays "
        "where the desktop puts it.");
  // Must come after the test above: without the property namesAbove is false too, and this message
  // would hide the more exact one.
  if (platform == QLatin1String("xcb") && !namesAbove)
    return QStringLiteral(
        "The window manager does not keep windows above the others: this window stays where "
        "the desktop puts it.");
  return QString();
}

QString KeepAboveShortfallHere() {
  // Worked out on the first call only, so a window manager started or replaced later does not
  // change the answer. An empty result is kept as well.
  static const QString shortfall = [] {
    QString platform = QGuiApplication::platformName();
    bool hasSupported = false;
    bool namesAbove = false;
    if (platform == QLatin1String("xcb")) {
      auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
      xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
      if (!connection) return QString();
      ReadSupported(connection, &hasSupported, &namesAbove);
    }
    return KeepAboveShortfall(platform, hasSupported, namesAbove);
  }();
  return shortfall;
}

void NoteKeepAboveShortfall(QWidget* toggle) {
  QString shortfall = KeepAboveShortfallHere();
  if (shortfall.isEmpty() || !toggle) return;
  toggle->setToolTip(shortfall);
  toggle->setAccessibleDescription(shortfall);
  // Shared by all toggles: each gets its tooltip, but only the first prints.
  static bool told = false;
  if (told) return;
  told = true;
  std::fprintf(stderr, "quorvane: Always On Top: %s\n", shortfall.toLocal8Bit().constData());
}
