// The Debian package that `cpack -G DEB` makes of this build: what it holds
// and declares, read back with dpkg-deb, and lintian's verdict on it.
#include <gtest/gtest.h>

#include <QCoreApplication>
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

class Package : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!HasTool("cpack") || !HasTool("dpkg-deb") || !HasTool("dpkg-shlibdeps")) return;
    folder = new QTemporaryDir;
    ASSERT_TRUE(folder->isValid());
    QString build = QCoreApplication::applicationDirPath() + QStringLiteral("/..");
    QString output;
    ASSERT_EQ(RunTool(QStringLiteral("cpack"),
                      {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                       build + QStringLiteral("/CPackConfig.cmake"), QStringLiteral("-B"),
                       folder->path()},
                      &output),
              0)
        << output.toStdString();
    deb = folder->path() + QStringLiteral("/quorvane_1.02_amd64.deb");
  }
  static void TearDownTestSuite() {
    delete folder;
    folder = nullptr;
    deb.clear();
  }
  void SetUp() override {
    if (!folder)
      GTEST_SKIP() << "cpack, dpkg-deb or dpkg-shlibdeps is not installed (scripts/deps --test "
                      "installs them)";
    ASSERT_FALSE(deb.isEmpty());
  }
  static QString Field(const char* name) {
    QString output;
    EXPECT_EQ(RunTool(QStringLiteral("dpkg-deb"),
                      {QStringLiteral("-f"), deb, QString::fromLatin1(name)}, &output, false),
              0);
    return output.trimmed();
  }

  static QTemporaryDir* folder;
  static QString deb;
};
QTemporaryDir* Package::folder = nullptr;
QString Package::deb;

TEST_F(Package, HoldsTheInstallUnderUsr) {
  QString output;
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
}

// The C and C++ runtimes from the library check, and Qt, which the program
// loads only at start, by hand.
TEST_F(Package, DeclaresWhatTheProgramNeeds) {
  EXPECT_EQ(Field("Package"), "quorvane");
  EXPECT_EQ(Field("Version"), "1.02");
  QString depends = Field("Depends");
  for (const char* name : {"libc6", "libstdc++6", "libqt6widgets6", "libqt6gui6", "libqt6core6",
                           "libqt6dbus6", "qt6-qpa-plugins", "libxcb1"})
    EXPECT_TRUE(depends.contains(QString::fromLatin1(name)))
        << name << " in " << depends.toStdString();
  EXPECT_FALSE(Field("Maintainer").isEmpty());
  EXPECT_FALSE(Field("Description").isEmpty());
}

TEST_F(Package, LintianFindsNoError) {
  if (!HasTool("lintian"))
    GTEST_SKIP() << "lintian is not installed (scripts/deps --test installs it)";
  QString output;
  RunTool(QStringLiteral("lintian"), {deb}, &output, false);
  for (const QString& line : output.split('\n'))
    EXPECT_FALSE(line.startsWith(QStringLiteral("E:"))) << line.toStdString();
}

}  // namespace
