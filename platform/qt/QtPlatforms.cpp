// Whether Qt has a plugin for a platform that loads, asked before Qt is
// started on it: Qt ends the program with an abort when it has none.
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QStringList>

namespace {

// Where Qt looks for its platform plugins, in its order.
QStringList PlatformPluginFolders() {
  QStringList folders;
  const QString own = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH");
  if (!own.isEmpty()) folders += own.split(QDir::listSeparator(), Qt::SkipEmptyParts);
  for (const QString& folder :
       qEnvironmentVariable("QT_PLUGIN_PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts))
    folders += folder + QStringLiteral("/platforms");
  folders += QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
  return folders;
}

}  // namespace

// Nonzero when a plugin whose keys name `platform` loads (the libraries it
// needs are there).
extern "C" __attribute__((visibility("default"))) int quorvane_qt_platform_loads(
    const char* platform) {
  const QString wanted = QString::fromLocal8Bit(platform).toLower();
  for (const QString& folder : PlatformPluginFolders()) {
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("*.so")}, QDir::Files)) {
      QPluginLoader loader(dir.filePath(name));
      const QJsonArray keys = loader.metaData()
                                  .value(QStringLiteral("MetaData"))
                                  .toObject()
                                  .value(QStringLiteral("Keys"))
                                  .toArray();
      for (const auto& key : keys)
        if (key.toString().toLower() == wanted && loader.load()) return 1;
    }
  }
  return 0;
}
