// `cmake --install` of this build into a folder: the program, a menu entry
// that starts it, and the icon the entry names.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

namespace {

TEST(Install, PutsTheProgramItsMenuEntryAndItsIconWhereDesktopsLook) {
  QString build = QCoreApplication::applicationDirPath() + QStringLiteral("/..");
  QTemporaryDir prefix;
  ASSERT_TRUE(prefix.isValid());
  QProcess install;
  install.setProcessChannelMode(QProcess::MergedChannels);
  install.start(QStringLiteral("cmake"), {QStringLiteral("--install"), build, QStringLiteral("--prefix"), prefix.path()});
  ASSERT_TRUE(install.waitForFinished(120000));
  ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();

  QString program = prefix.path() + QStringLiteral("/bin/quorvane");
  EXPECT_TRUE(QFileInfo(program).isExecutable());

  QFile entry(prefix.path() + QStringLiteral("/share/applications/quorvane.desktop"));
  ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
  QStringList lines = QString::fromUtf8(entry.readAll()).split('\n');
  EXPECT_EQ(lines.value(0), "[Desktop Entry]");
  for (const QString& line : {QStringLiteral("Type=Application"), QStringLiteral("Name=Quorvane"),
                              QStringLiteral("Icon=quorvane"), QStringLiteral("Terminal=false"),
                              QStringLiteral("Exec=") + program})
    EXPECT_TRUE(lines.contains(line)) << line.toStdString();

  QImage icon(prefix.path() + QStringLiteral("/share/icons/hicolor/32x32/apps/quorvane.png"));
  EXPECT_EQ(icon.size(), QSize(32, 32));
}

}  // namespace
