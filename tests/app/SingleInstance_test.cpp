// Starting the built program twice, and again after the first was killed.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

const QString kMainWindowShown = QStringLiteral("window \"Quorvane for 3.1 and 95\"");
const QString kAlreadyRunning =
    QStringLiteral("box warning \"quorvane\": A Quorvane is already running");

// A guard against a program that never answers, not a measure of speed.
constexpr int kPatienceMs = 60000;

QString ProgramPath() { return QStringLiteral(QUORVANE_PROGRAM); }

void Start(QProcess& process, const QString& runtimeFolder, const QString& tempFolder = QString()) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
  if (!tempFolder.isEmpty()) env.insert(QStringLiteral("TMPDIR"), tempFolder);
  env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(QUORVANE_BOX_REPORTER));
  // Under AddressSanitizer its runtime must otherwise be the first library.
  env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) +
                                                 QStringLiteral(":verify_asan_link_order=0"));
  process.setProcessEnvironment(env);
  process.setProcessChannelMode(QProcess::SeparateChannels);
  process.start(ProgramPath(), QStringList());
  ASSERT_TRUE(process.waitForStarted(kPatienceMs)) << process.errorString().toStdString();
}

// Reads the program's output until `line`; false when it ends first.
bool WaitForLine(QProcess& process, const QString& line) {
  QElapsedTimer clock;  // monotonic
  clock.start();
  for (;;) {
    while (process.canReadLine())
      if (QString::fromUtf8(process.readLine()).trimmed() == line) return true;
    qint64 left = kPatienceMs - clock.elapsed();
    if (process.state() == QProcess::NotRunning || left <= 0 ||
        !process.waitForReadyRead(static_cast<int>(left)))
      return false;
  }
}

TEST(SingleInstance, SecondStartShowsTheBoxAndEndsAndAKilledFirstDoesNotBlock) {
  ASSERT_TRUE(QFileInfo(ProgramPath()).isExecutable()) << ProgramPath().toStdString();
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());

  QProcess first;
  Start(first, runtime.path());
  ASSERT_TRUE(WaitForLine(first, kMainWindowShown));

  QProcess second;
  Start(second, runtime.path());
  ASSERT_TRUE(second.waitForFinished(kPatienceMs));
  QString output = QString::fromUtf8(second.readAllStandardOutput());
  EXPECT_TRUE(output.split('\n').contains(kAlreadyRunning)) << output.toStdString();
  EXPECT_FALSE(output.contains(kMainWindowShown)) << output.toStdString();
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(first.state(), QProcess::Running);

  // A crash leaves the lock file behind; the next start takes it over.
  first.kill();  // SIGKILL
  ASSERT_TRUE(first.waitForFinished(kPatienceMs));

  QProcess third;
  Start(third, runtime.path());
  EXPECT_TRUE(WaitForLine(third, kMainWindowShown));
  third.kill();
  third.waitForFinished(kPatienceMs);
}

// A runtime folder that cannot hold the lock does not make every start a
// second one: the user's own folder in the temp folder stands in for it.
TEST(SingleInstance, MissingRuntimeFolderStillAllowsOneInstance) {
  ASSERT_TRUE(QFileInfo(ProgramPath()).isExecutable()) << ProgramPath().toStdString();
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  QString missing = temp.path() + QStringLiteral("/no/such/folder");

  QProcess first;
  Start(first, missing, temp.path());
  ASSERT_TRUE(WaitForLine(first, kMainWindowShown));

  QProcess second;
  Start(second, missing, temp.path());
  ASSERT_TRUE(second.waitForFinished(kPatienceMs));
  QString output = QString::fromUtf8(second.readAllStandardOutput());
  EXPECT_TRUE(output.split('\n').contains(kAlreadyRunning)) << output.toStdString();

  first.kill();
  first.waitForFinished(kPatienceMs);
}

}  // namespace
