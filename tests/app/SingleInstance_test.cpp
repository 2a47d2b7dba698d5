// Starting the built program twice, and again after the first was killed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <fstream>
#include <string>

#include "platform/disk/InstanceLock.h"

namespace {

const QString kMainWindowShown = QStringLiteral("window \"Quorvane for 3.1 and 95\"");
const QString kAlreadyRunning =
    QStringLiteral("box warning \"quorvane\": A Quorvane is already running");

// A guard against a program that never answers, not a measure of speed.
constexpr int kPatienceMs = 60000;

QString ProgramPath() { return QStringLiteral(QUORVANE_PROGRAM); }

void Start(QProcess& process, const QString& runtimeFolder, const QString& tempFolder = QString(),
           const QString& home = QString()) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  if (!home.isEmpty()) {
    env.insert(QStringLiteral("HOME"), home);
    env.remove(QStringLiteral("XDG_CACHE_HOME"));
  }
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

// Another user's plants in a shared temp folder (mode 1777, as /tmp): a folder
// or a link at the name of the user's own folder, with a lock naming a
// running process (pid 1) beside it, or a lock in the user's folder. None keeps the program from
// starting, and the lock still keeps a second start out.
constexpr uid_t kOtherUser = 65534;

enum class Plant {
  OthersFolder,
  LinkToOthersFolder,
  OthersLockInOwnFolder,
  RuntimeFolderOpenToAll
};

struct PlantCase {
  const char* name;
  Plant plant;
};

void PrintTo(const PlantCase& c, std::ostream* os) { *os << c.name; }

class PlantedLock : public ::testing::TestWithParam<PlantCase> {};

void WriteOwnedBy(const std::string& path, uid_t owner, const std::string& text) {
  std::ofstream(path) << text;
  ASSERT_EQ(::chown(path.c_str(), owner, owner), 0) << path;
}

void MakeFolderOwnedBy(const std::string& path, uid_t owner, mode_t mode) {
  ASSERT_EQ(::mkdir(path.c_str(), mode), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
  ASSERT_EQ(::chown(path.c_str(), owner, owner), 0) << path;
}

TEST_P(PlantedLock, DoesNotKeepTheProgramFromStarting) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can plant files of another user";
  ASSERT_TRUE(QFileInfo(ProgramPath()).isExecutable()) << ProgramPath().toStdString();
  QTemporaryDir temp, home;
  ASSERT_TRUE(temp.isValid() && home.isValid());
  const std::string shared = temp.path().toStdString();
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string own = shared + "/quorvane-" + std::to_string(::getuid());
  const std::string running = "1\nquorvane\nelsewhere\n";
  QString runtime = temp.path() + QStringLiteral("/no/such/folder");
  WriteOwnedBy(own + ".lock", kOtherUser, running);
  switch (GetParam().plant) {
    case Plant::OthersFolder:
      MakeFolderOwnedBy(own, kOtherUser, 0777);
      WriteOwnedBy(own + "/quorvane.lock", kOtherUser, running);
      break;
    case Plant::LinkToOthersFolder:
      MakeFolderOwnedBy(shared + "/elsewhere", kOtherUser, 0777);
      WriteOwnedBy(shared + "/elsewhere/quorvane.lock", kOtherUser, running);
      ASSERT_EQ(::symlink((shared + "/elsewhere").c_str(), own.c_str()), 0);
      ASSERT_EQ(::lchown(own.c_str(), kOtherUser, kOtherUser), 0);
      break;
    case Plant::OthersLockInOwnFolder:
      MakeFolderOwnedBy(own, ::getuid(), 0700);
      WriteOwnedBy(own + "/quorvane.lock", kOtherUser, running);
      break;
    case Plant::RuntimeFolderOpenToAll:
      runtime = temp.path();
      WriteOwnedBy(shared + "/quorvane.lock", kOtherUser, running);
      break;
  }

  QProcess first;
  Start(first, runtime, temp.path(), home.path());
  ASSERT_TRUE(WaitForLine(first, kMainWindowShown)) << first.readAllStandardError().toStdString();

  QProcess second;
  Start(second, runtime, temp.path(), home.path());
  ASSERT_TRUE(second.waitForFinished(kPatienceMs));
  QString output = QString::fromUtf8(second.readAllStandardOutput());
  EXPECT_TRUE(output.split('\n').contains(kAlreadyRunning)) << output.toStdString();
  first.kill();
  first.waitForFinished(kPatienceMs);

  // Nothing of the other user's was followed or written to.
  struct stat st;
  if (::lstat((shared + "/elsewhere/quorvane.lock").c_str(), &st) == 0) {
    EXPECT_EQ(st.st_uid, kOtherUser);
    std::ifstream in(shared + "/elsewhere/quorvane.lock");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, running);
  }
}

INSTANTIATE_TEST_SUITE_P(
    InTheTempFolder, PlantedLock,
    ::testing::Values(PlantCase{"OthersFolder", Plant::OthersFolder},
                      PlantCase{"LinkToOthersFolder", Plant::LinkToOthersFolder},
                      PlantCase{"OthersLockInOwnFolder", Plant::OthersLockInOwnFolder},
                      PlantCase{"RuntimeFolderOpenToAll", Plant::RuntimeFolderOpenToAll}),
    [](const ::testing::TestParamInfo<PlantCase>& info) { return std::string(info.param.name); });

// The terminal's lock, given a path where another user's file names a
// running process: that file is no lock of the user's and is taken over.
TEST(InstanceLockTest, AnotherUsersFileAtTheNameIsTakenOver) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can plant files of another user";
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const std::string path = folder.path().toStdString() + "/quorvane.lock";
  WriteOwnedBy(path, kOtherUser, "1\nquorvane\nelsewhere\n");
  {
    InstanceLock lock;
    EXPECT_TRUE(lock.Take(path));
    struct stat st;
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, ::getuid());
    std::ifstream in(path);
    long pid = 0;
    in >> pid;
    EXPECT_EQ(pid, static_cast<long>(::getpid()));
    // A second take in this process sees the lock held.
    InstanceLock again;
    EXPECT_FALSE(again.Take(path));
  }
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path)));
}

}  // namespace
