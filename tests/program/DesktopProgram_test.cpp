// The program users run, on a desktop (Qt present, the offscreen platform):
// a file it is started with, as a file manager's "Open With" or a double
// click on QV_START.ZKV starts it, is a drop on the window once the window
// is shown. Its boxes and windows are reported by the library the test
// preloads into it.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <chrono>
#include <cstring>

#include "support/ChunkBytes.h"

namespace {

// Each test starts the built program as a separate process with the box reporter preloaded, and
// follows it by the lines the reporter prints to standard output. Environment variables choose the
// display and the runtime directory, which lies in a temporary folder. WaitForLine reads that
// output until an expected window line turns up, and the program is then killed, since nobody
// closes its windows. A missing weston or Wayland plugin skips the compositor test instead of
// failing it.
constexpr int kPatienceMs = 60000;

// Lines are used up as they are read, so successive calls must ask for windows in the order they
// appear. Every line read is added to seen, which callers keep across calls to print on failure.
bool WaitForLine(QProcess& process, const QString& line, QStringList* seen) {
  QElapsedTimer clock;  // monotonic
  clock.start();
  for (;;) {
    while (process.canReadLine()) {
      QString got = QString::fromUtf8(process.readLine()).trimmed();
      seen->append(got);
      if (got == line) return true;
    }
    // The limit covers the whole wait, not each line. A time of zero or less must not reach
    // waitForReadyRead, where -1 means waiting without end.
    qint64 left = kPatienceMs - clock.elapsed();
    if (process.state() == QProcess::NotRunning || left <= 0 ||
        !process.waitForReadyRead(static_cast<int>(left)))
      return false;
  }
}

TEST(DesktopProgram, StartFileOnTheCommandLineIsADropOnTheShownWindow) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  QDir(temp.path()).mkpath(QStringLiteral("run"));
  QDir(temp.path()).mkpath(QStringLiteral("a"));
  QFile start(temp.path() + QStringLiteral("/a/QV_START.ZKV"));
  ASSERT_TRUE(start.open(QIODevice::WriteOnly));
  std::string bytes =
      qvtest::ChunkFileBytes(qvtest::WholeSetChunk("C:\\DATA\\SURVEY.DAT", "hello"));
  start.write(bytes.data(), static_cast<qint64>(bytes.size()));
  start.close();

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), temp.path() + QStringLiteral("/run"));
  // Presents folder a, which holds the start file, as removable drive A.
  env.insert(QStringLiteral("QUORVANE_DRIVES"),
             QStringLiteral("A=removable:") + temp.path() + QStringLiteral("/a"));
  env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(QUORVANE_BOX_REPORTER));
  // AddressSanitizer stops a program when another library is loaded ahead of its runtime, as a
  // preloaded one is. The option turns that check off and is appended, so options already set stay
  // in force.
  env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) +
                                                 QStringLiteral(":verify_asan_link_order=0"));
  QProcess program;
  program.setProcessEnvironment(env);
  program.start(QStringLiteral(QUORVANE_PROGRAM), {start.fileName()});
  ASSERT_TRUE(program.waitForStarted(kPatienceMs));

  QStringList seen;
  EXPECT_TRUE(WaitForLine(program, QStringLiteral("window \"Quorvane for 3.1 and 95\""), &seen))
      << seen.join('\n').toStdString();
  // The restore asks where to put the files.
  EXPECT_TRUE(WaitForLine(program, QStringLiteral("window \"Destination Drive Selection\""), &seen))
      << seen.join('\n').toStdString();
  // The destination dialog is still waiting for an answer, so the program would not end by itself.
  // Waiting for its end keeps it from outliving the temporary folder.
  program.kill();
  program.waitForFinished(kPatienceMs);
}

// On a Wayland desktop without X (a headless weston of the test's own), with
// Qt's Wayland plugin there, the window shows on the compositor.
TEST(DesktopProgram, ShowsItsWindowOnAWaylandCompositor) {
  const QString weston = QStandardPaths::findExecutable(QStringLiteral("weston"));
  if (weston.isEmpty()) GTEST_SKIP() << "no weston";
  if (QDir(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"))
          .entryList({QStringLiteral("libqwayland*")})
          .isEmpty())
    GTEST_SKIP() << "Qt's Wayland plugin is not installed";
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  const QString run = temp.path() + QStringLiteral("/run");
  QDir(temp.path()).mkpath(QStringLiteral("run"));
  // The XDG rules want the runtime directory open to its owner alone.
  QFile::setPermissions(run,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // With these left in place, weston or the program could attach to the desktop the tests are run
  // from.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"})
    env.remove(QString::fromLatin1(name));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run);

  QProcess compositor;
  compositor.setProcessEnvironment(env);
  compositor.setProcessChannelMode(QProcess::MergedChannels);
  compositor.start(weston,
                   {QStringLiteral("--backend=headless-backend.so"),
                    QStringLiteral("--socket=quorvane-test"), QStringLiteral("--idle-time=0")});
  if (!compositor.waitForStarted(kPatienceMs)) GTEST_SKIP() << "weston does not start";
  // Skips and failed assertions return from the test early; the destructor stops weston on those
  // paths too.
  struct Stop {
    QProcess& process;
    ~Stop() {
      process.kill();
      process.waitForFinished(kPatienceMs);
    }
  } stopCompositor{compositor};
  // The socket file is the sign that weston is ready. The loop looks for it about every 50 ms, and
  // gives up when weston exits or 30 seconds have passed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!QFile::exists(run + QStringLiteral("/quorvane-test")) &&
         compositor.state() == QProcess::Running && std::chrono::steady_clock::now() < deadline)
    compositor.waitForReadyRead(50);
  if (!QFile::exists(run + QStringLiteral("/quorvane-test")))
    GTEST_SKIP() << "weston made no socket: " << compositor.readAll().toStdString();

  // Set only now, so that weston itself started without it. QT_QPA_PLATFORM stays unset, which
  // leaves Qt to choose its platform plugin from the environment.
  env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("quorvane-test"));
  env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(QUORVANE_BOX_REPORTER));
  env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) +
                                                 QStringLiteral(":verify_asan_link_order=0"));
  QProcess program;
  program.setProcessEnvironment(env);
  // Warnings on standard error must not mix with the reporter's lines, which are compared whole;
  // they are printed if the window does not appear.
  program.setProcessChannelMode(QProcess::SeparateChannels);
  program.start(QStringLiteral(QUORVANE_PROGRAM), QStringList());
  ASSERT_TRUE(program.waitForStarted(kPatienceMs));
  QStringList seen;
  EXPECT_TRUE(WaitForLine(program, QStringLiteral("window \"Quorvane for 3.1 and 95\""), &seen))
      << seen.join('\n').toStdString() << program.readAllStandardError().toStdString();
  program.kill();
  program.waitForFinished(kPatienceMs);
}

}  // namespace
