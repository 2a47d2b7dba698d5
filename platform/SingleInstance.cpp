// The single-instance test: a lock file in the user's runtime folder.
#include <unistd.h>

#include <QDir>
#include <QLockFile>
#include <QString>

#include "platform/AppPlatform.h"

namespace {

QString LockFilePath() {
  QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QDir(QString::fromLocal8Bit(runtime)).exists())
    return QString::fromLocal8Bit(runtime) + QStringLiteral("/quorvane.lock");
  // The temp folder is shared by every user: the name carries the user's id
  // so that one user's instance does not keep another's from starting.
  return QDir::tempPath() + QStringLiteral("/quorvane-%1.lock").arg(static_cast<qulonglong>(::getuid()));
}

// Held for the whole run; the lock goes with the process, so a crashed
// instance leaves a file whose owner is gone, which the next start takes over.
QLockFile* g_instanceLock = nullptr;
int g_previousInstance = -1;  // not asked yet

}  // namespace

BOOL IsPreviousInstanceRunning() {
  if (g_previousInstance >= 0) return g_previousInstance;
  g_instanceLock = new QLockFile(LockFilePath());
  // Stale time 0: never stale by age (a run may last days), only when the
  // process that made it is gone.
  g_instanceLock->setStaleLockTime(0);
  if (g_instanceLock->tryLock(0)) {
    g_previousInstance = 0;
  } else if (g_instanceLock->error() == QLockFile::LockFailedError) {
    g_previousInstance = 1;
  } else {
    // The folder cannot hold the lock (no such folder, no rights): nothing
    // shows another instance, so this one runs rather than refusing to start.
    g_previousInstance = 0;
  }
  return g_previousInstance;
}
