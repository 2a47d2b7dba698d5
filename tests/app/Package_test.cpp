// The Debian package that `cpack -G DEB` makes of this build: what it holds
// and declares, read back with dpkg-deb, and lintian's verdict on it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

constexpr int kPatienceMs = 300000;

// Runs a tool; its exit code, and what it printed on standard output in
// `output` (and standard error as well when `merged`).
int RunTool(const QString& program, const QStringList& args, QString* output, bool merged = true) {
  QProcess process;
  process.setProcessChannelMode(merged ? QProcess::MergedChannels : QProcess::SeparateChannels);
  process.start(program, args);
  if (!process.waitForFinished(kPatienceMs)) {
    process.kill();
    process.waitForFinished();
    return -1;
  }
  *output = QString::fromUtf8(process.readAllStandardOutput());
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool HasTool(const char* tool) {
  return !QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty();
}

// Makes the package of this build in `folder` with cpack; its path, or
// empty when cpack failed (its output in `output`).
QString MakePackage(const QTemporaryDir& folder, QString* output) {
  QString build = QCoreApplication::applicationDirPath() + QStringLiteral("/..");
  if (RunTool(QStringLiteral("cpack"),
              {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
               build + QStringLiteral("/CPackConfig.cmake"), QStringLiteral("-B"), folder.path()},
              output) != 0)
    return QString();
  return folder.path() + QStringLiteral("/quorvane_1.02_amd64.deb");
}

QString Field(const QString& deb, const char* name) {
  QString output;
  EXPECT_EQ(RunTool(QStringLiteral("dpkg-deb"),
                    {QStringLiteral("-f"), deb, QString::fromLatin1(name)}, &output, false),
            0);
  return output.trimmed();
}

// One package, made once, looked at three ways: what it holds, what it
// declares, and lintian's verdict.
TEST(Package, HoldsTheInstallUnderUsrDeclaresWhatItNeedsAndPassesLintian) {
  for (const char* tool : {"cpack", "dpkg-deb", "dpkg-shlibdeps"})
    if (!HasTool(tool))
      GTEST_SKIP() << tool << " is not installed (scripts/deps --test installs it)";
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  QString output;
  QString deb = MakePackage(folder, &output);
  ASSERT_FALSE(deb.isEmpty()) << output.toStdString();

  // The install under /usr.
  ASSERT_EQ(RunTool(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), deb}, &output, false), 0);
  for (const char* path :
       {"./usr/bin/quorvane", "./usr/share/applications/quorvane.desktop",
        "./usr/share/icons/hicolor/16x16/apps/quorvane.png",
        "./usr/share/icons/hicolor/256x256/apps/quorvane.png",
        "./usr/share/icons/hicolor/scalable/apps/quorvane.svg",
        "./usr/share/mime/packages/quorvane.xml",
        "./usr/share/metainfo/org.quorvane.quorvane.metainfo.xml",
        "./usr/share/man/man1/quorvane.1.gz", "./usr/share/doc/quorvane/copyright",
        "./usr/share/doc/quorvane/changelog.gz"})
    EXPECT_TRUE(output.contains(QStringLiteral(" ") + QString::fromLatin1(path) + '\n')) << path;
  EXPECT_FALSE(output.contains(QStringLiteral("/local/"))) << output.toStdString();
  // The entry names the program where the package puts it.
  QTemporaryDir unpacked;
  ASSERT_TRUE(unpacked.isValid());
  ASSERT_EQ(
      RunTool(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb, unpacked.path()}, &output), 0)
      << output.toStdString();
  QFile entry(unpacked.path() + QStringLiteral("/usr/share/applications/quorvane.desktop"));
  ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
  QStringList lines = QString::fromUtf8(entry.readAll()).split('\n');
  EXPECT_TRUE(lines.contains(QStringLiteral("Exec=/usr/bin/quorvane %F")));
  EXPECT_TRUE(lines.contains(QStringLiteral("TryExec=/usr/bin/quorvane")));

  // The C and C++ runtimes from the library check, and Qt and libxcb, which
  // the program loads only at start, by hand.
  EXPECT_EQ(Field(deb, "Package"), "quorvane");
  EXPECT_EQ(Field(deb, "Version"), "1.02");
  QString depends = Field(deb, "Depends");
  for (const char* name : {"libc6", "libstdc++6", "libqt6widgets6", "libqt6gui6", "libqt6core6",
                           "libqt6dbus6", "qt6-qpa-plugins", "libxcb1"})
    EXPECT_TRUE(depends.contains(QString::fromLatin1(name)))
        << name << " in " << depends.toStdString();
  EXPECT_FALSE(Field(deb, "Maintainer").isEmpty());
  EXPECT_FALSE(Field(deb, "Description").isEmpty());

  if (!HasTool("lintian"))
    GTEST_SKIP() << "lintian is not installed (scripts/deps --test installs it)";
  RunTool(QStringLiteral("lintian"), {deb}, &output, false);
  for (const QString& line : output.split('\n'))
    EXPECT_FALSE(line.startsWith(QStringLiteral("E:"))) << line.toStdString();
}

}  // namespace
