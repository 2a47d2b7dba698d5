// Drops from the desktop's file managers.
#include "platform/qt/QtDrop.h"

#include <QClipboard>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QList>
#include <QMimeData>
#include <QSysInfo>
#include <QUrl>

#include "platform/disk/Paths.h"
#include "platform/window/Drop.h"
#include "platform/window/Wnd.h"

namespace {

const QString kUriListFormat = QStringLiteral("text/uri-list");
// What GNOME's file managers and PCManFM put on the clipboard for copied
// files: "copy" or "cut" on the first line, then one URI a line.
const QString kCopiedFilesFormat = QStringLiteral("x-special/gnome-copied-files");

bool IsThisMachine(const QString& host, const QString& machineName) {
  return host.isEmpty() || host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0 ||
         (!machineName.isEmpty() && host.compare(machineName, Qt::CaseInsensitive) == 0);
}

// A drag is taken only as a copy: a move would let the file manager delete
// the originals once the drop is accepted.
bool TakeAsCopy(QDropEvent* event) {
  if (!(event->possibleActions() & Qt::CopyAction)) return false;
  event->setDropAction(Qt::CopyAction);
  event->accept();
  return true;
}

bool CarriesLocalFiles(const QMimeData* data) {
  return data && data->hasFormat(kUriListFormat) &&
         !LocalFilesOfUriList(data->data(kUriListFormat), QSysInfo::machineHostName()).empty();
}

}  // namespace

std::vector<std::string> LocalFilesOfUriList(const QByteArray& uriList,
                                             const QString& machineName) {
  std::vector<std::string> files;
  for (QByteArray line : uriList.split('\n')) {
    line = line.trimmed();  // also the CR of a CRLF line end
    if (line.isEmpty() || line.startsWith('#')) continue;
    QUrl url(QString::fromUtf8(line), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) continue;
    if (url.scheme().compare(QStringLiteral("file"), Qt::CaseInsensitive) != 0) continue;
    if (!IsThisMachine(url.host(), machineName)) continue;
    // The name's own bytes, whatever their encoding.
    QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (path.isEmpty() || !path.startsWith('/')) continue;
    files.push_back(std::string(path.constData(), static_cast<std::size_t>(path.size())));
  }
  return files;
}

namespace {

std::vector<std::string> DosPathsOf(const std::vector<std::string>& hostFiles) {
  std::vector<std::string> paths;
  for (const std::string& host : hostFiles) {
    std::string dos;
    // A NUL inside the name would cut the path short into another file's.
    if (host.find('\0') != std::string::npos ||
        !HostToDosPath(WithFoldersResolved(host).c_str(), &dos))
      dos.clear();
    paths.push_back(dos);
  }
  return paths;
}

// Hands `paths` to `wnd` as one drop, handled once the event has returned.
void PostDrop(CWnd& wnd, const std::vector<std::string>& paths) {
  HDROP handle = MakeDrop(paths);
  if (!wnd.PostMessage(WM_DROPFILES, reinterpret_cast<WPARAM>(handle), 0)) DragFinish(handle);
}

}  // namespace

std::vector<std::string> DropPathsOf(const QMimeData* data) {
  if (!data || !data->hasFormat(kUriListFormat)) return {};
  return DosPathsOf(LocalFilesOfUriList(data->data(kUriListFormat), QSysInfo::machineHostName()));
}

std::vector<std::string> PastePathsOf(const QMimeData* data) {
  if (!data) return {};
  for (const QString& format : {kUriListFormat, kCopiedFilesFormat}) {
    if (!data->hasFormat(format)) continue;
    // The first line of the file managers' own format has no scheme, so it
    // is skipped as a uri-list's comment is. A cut is taken as a copy too:
    // the program never removes what it reads.
    std::vector<std::string> files =
        LocalFilesOfUriList(data->data(format), QSysInfo::machineHostName());
    if (!files.empty()) return DosPathsOf(files);
  }
  return {};
}

bool HandlePasteEvent(CWnd& wnd, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  if (!static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste)) return false;
  if (!wnd.AcceptsFiles()) return false;
  QClipboard* clipboard = QGuiApplication::clipboard();
  std::vector<std::string> paths = PastePathsOf(clipboard ? clipboard->mimeData() : nullptr);
  if (paths.empty()) return false;
  PostDrop(wnd, paths);
  return true;
}

bool HandleFileDropEvent(CWnd& wnd, QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDropEvent*>(event);
      if (!wnd.AcceptsFiles() || !CarriesLocalFiles(drag->mimeData()) || !TakeAsCopy(drag))
        drag->ignore();
      return true;
    }
    case QEvent::DragLeave:
      return true;
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      std::vector<std::string> paths;
      if (wnd.AcceptsFiles()) paths = DropPathsOf(drop->mimeData());
      if (paths.empty() || !TakeAsCopy(drop)) {
        drop->ignore();
        return true;
      }
      // The handling may run a whole copy; the file manager is let go first.
      PostDrop(wnd, paths);
      return true;
    }
    default:
      return false;
  }
}
