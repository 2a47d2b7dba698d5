// Files dropped from the desktop's file managers onto a window that accepts
// them, or copied there and pasted, for the platform's Qt code.
#pragma once

#include <QByteArray>
#include <QString>
#include <string>
#include <vector>

class CWnd;
class QEvent;
class QMimeData;

// The local files named by a text/uri-list, in its order, as host paths
// (the bytes of the file names, percent-decoding undone). Taken: file: URLs
// whose host is empty, "localhost" or `machineName` (case-insensitive).
// Skipped: comment lines, entries without a scheme, other schemes and other
// hosts.
std::vector<std::string> LocalFilesOfUriList(const QByteArray& uriList, const QString& machineName);

// The paths a drop hands to the program: each local file as a DOS path, and
// a file that has no DOS path as the empty path, which no open succeeds on,
// so the drop treats it as a file that cannot be opened.
std::vector<std::string> DropPathsOf(const QMimeData* data);

// The paths of files copied in a file manager and pasted, as DropPathsOf
// gives them: the clipboard's text/uri-list, or else its
// x-special/gnome-copied-files. Empty when it names no local file.
std::vector<std::string> PastePathsOf(const QMimeData* data);

// A key press of `wnd`'s window that pastes (Ctrl+V, Shift+Insert) while the
// clipboard names local files: one drop of them, posted as a drag's is.
// Returns true when it was such a paste and is dealt with; any other key,
// or a clipboard without files, is left to the window.
bool HandlePasteEvent(CWnd& wnd, QEvent* event);

// The drag-and-drop events of `wnd`'s native window: a drag that carries
// local files is taken as a copy, never as a move; the drop copies the paths
// out at once and posts WM_DROPFILES to `wnd`, handled after the event has
// returned. Returns true when the event was one of these and is dealt with.
bool HandleFileDropEvent(CWnd& wnd, QEvent* event);
