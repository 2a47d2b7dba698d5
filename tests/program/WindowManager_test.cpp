// The program's main window under a real window manager: a virtual X
// server (Xvfb) with Openbox, asked through xprop which actions the manager
// allows on the window. The frame offers moving, minimising and closing, but
// neither resizing nor maximising; where the manager cannot keep a window
// above the others, the "Always On Top" box says so in its tooltip and the
// program once on standard error. Skipped where the tools are missing.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

namespace {

constexpr int kPatienceMs = 20000;
const QString kMainWindowName = QStringLiteral("Quorvane for 3.1 and 95");

// Stops a process the test started, when the test ends.
struct Started {
  QProcess process;
  ~Started() {
    if (process.state() == QProcess::NotRunning) return;
    process.kill();
    process.waitForFinished(kPatienceMs);
  }
};

class WindowManager : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "openbox", "xprop"}) {
      if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
        GTEST_SKIP() << tool << " is not installed (scripts/deps --test)";
    }
    ASSERT_TRUE(temp.isValid());
    QDir(temp.path()).mkpath(QStringLiteral("run"));
    QDir(temp.path()).mkpath(QStringLiteral("home"));
  }

  // The environment of everything started on the virtual display: no
  // platform chosen, no Wayland, the user's settings kept out.
  QProcessEnvironment Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("HOME"), temp.path() + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), temp.path() + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), temp.path() + QStringLiteral("/run"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) +
                                                   QStringLiteral(":verify_asan_link_order=0"));
    return env;
  }

  // Starts the X server on a free display, which it reports on its output.
  bool StartServer() {
    server.process.start(
        QStringLiteral("Xvfb"),
        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
         QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
         QStringLiteral("tcp")});
    if (!server.process.waitForStarted(kPatienceMs)) return false;
    QByteArray number;
    QElapsedTimer clock;
    clock.start();
    while (!number.endsWith('\n') && clock.elapsed() < kPatienceMs) {
      if (!server.process.waitForReadyRead(kPatienceMs)) break;
      number += server.process.readAllStandardOutput();
    }
    if (!number.endsWith('\n')) return false;
    display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    return true;
  }

  QString Xprop(const QStringList& arguments) {
    QProcess xprop;
    xprop.setProcessEnvironment(Environment());
    xprop.start(QStringLiteral("xprop"), arguments);
    if (!xprop.waitForFinished(kPatienceMs)) return QString();
    return QString::fromUtf8(xprop.readAllStandardOutput());
  }

  // The ids of the windows the manager manages (_NET_CLIENT_LIST).
  QStringList ManagedWindows() {
    QString list = Xprop({QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST")});
    int hash = list.indexOf(QLatin1Char('#'));
    if (hash < 0) return {};
    QStringList ids;
    for (const QString& id : list.mid(hash + 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
      ids << id.trimmed();
    return ids;
  }

  // Waits until the manager runs (it names itself on the root window).
  bool WaitForManager() {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kPatienceMs) {
      if (Xprop({QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
              .contains('#'))
        return true;
      QThread::msleep(50);
    }
    return false;
  }

  // The actions the manager allows on the main window, once it manages it;
  // empty when it never does.
  QString MainWindowActions() {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kPatienceMs) {
      for (const QString& id : ManagedWindows()) {
        QString props = Xprop({QStringLiteral("-id"), id, QStringLiteral("WM_NAME"),
                               QStringLiteral("_NET_WM_ALLOWED_ACTIONS")});
        if (props.contains(QStringLiteral("\"") + kMainWindowName + QStringLiteral("\"")) &&
            props.contains(QStringLiteral("_NET_WM_ACTION_MOVE")))
          return props;
      }
      QThread::msleep(100);
    }
    return QString();
  }

  // The id of the managed main window; empty when there is none.
  QString MainWindowId() {
    for (const QString& id : ManagedWindows())
      if (Xprop({QStringLiteral("-id"), id, QStringLiteral("WM_NAME")})
              .contains(QStringLiteral("\"") + kMainWindowName + QStringLiteral("\"")))
        return id;
    return QString();
  }

  // Waits until the active window's WM_NAME or WM_CLASS holds `text`.
  bool WaitForActive(const QString& text) {
    QElapsedTimer clock;
    clock.start();
    QString active;
    while (clock.elapsed() < kPatienceMs) {
      QString root = Xprop({QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")});
      QString id = root.mid(root.indexOf('#') + 1).trimmed();
      active =
          Xprop({QStringLiteral("-id"), id, QStringLiteral("WM_NAME"), QStringLiteral("WM_CLASS")});
      if (active.contains(text, Qt::CaseInsensitive)) return true;
      QThread::msleep(50);
    }
    ADD_FAILURE() << "active: " << active.toStdString();
    return false;
  }

  // Reads the program's output into `seen` until a line holds `text`.
  bool WaitForOutput(const QString& text, QString* seen) {
    QElapsedTimer clock;
    clock.start();
    while (!seen->contains(text)) {
      if (clock.elapsed() > kPatienceMs || program.process.state() == QProcess::NotRunning)
        return false;
      if (program.process.waitForReadyRead(200))
        *seen += QString::fromUtf8(program.process.readAllStandardOutput());
    }
    return true;
  }

  QTemporaryDir temp;
  QString display;
  Started server;
  Started manager;
  Started program;
};

// The manager's _NET_SUPPORTED as it names itself, and with keep-above taken
// out of it, as a manager that lacks it has it.
struct KeepAboveCase {
  const char* name;
  bool withoutAbove;
};

class KeepAbove : public WindowManager, public ::testing::WithParamInterface<KeepAboveCase> {};

TEST_P(KeepAbove, TheBoxSaysSoWhereTheManagerCannot) {
  ASSERT_TRUE(StartServer()) << server.process.readAllStandardError().toStdString();
  manager.process.setProcessEnvironment(Environment());
  manager.process.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
  ASSERT_TRUE(manager.process.waitForStarted(kPatienceMs));
  ASSERT_TRUE(WaitForManager()) << manager.process.readAllStandardError().toStdString();
  QString supported = Xprop({QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTED")});
  ASSERT_TRUE(supported.contains(QStringLiteral("_NET_WM_STATE_ABOVE"))) << supported.toStdString();
  if (GetParam().withoutAbove) {
    QStringList atoms = supported.mid(supported.indexOf('=') + 1).split(',', Qt::SkipEmptyParts);
    for (QString& atom : atoms) atom = atom.trimmed();
    atoms.removeAll(QStringLiteral("_NET_WM_STATE_ABOVE"));
    Xprop({QStringLiteral("-root"), QStringLiteral("-f"), QStringLiteral("_NET_SUPPORTED"),
           QStringLiteral("32a"), QStringLiteral("-set"), QStringLiteral("_NET_SUPPORTED"),
           atoms.join(QStringLiteral(","))});
    supported = Xprop({QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTED")});
    ASSERT_FALSE(supported.contains(QStringLiteral("_NET_WM_STATE_ABOVE")))
        << supported.toStdString();
    ASSERT_TRUE(supported.contains(QStringLiteral("_NET_WM_STATE"))) << supported.toStdString();
  }

  QProcessEnvironment env = Environment();
  env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(QUORVANE_BOX_REPORTER));
  program.process.setProcessEnvironment(env);
  program.process.start(QStringLiteral(QUORVANE_PROGRAM), {});
  ASSERT_TRUE(program.process.waitForStarted(kPatienceMs));
  ASSERT_FALSE(MainWindowActions().isEmpty()) << "the main window was never managed";
  program.process.kill();
  program.process.waitForFinished(kPatienceMs);
  QString out = QString::fromUtf8(program.process.readAllStandardOutput());
  QString err = QString::fromUtf8(program.process.readAllStandardError());
  ASSERT_TRUE(out.contains(QStringLiteral("window \"") + kMainWindowName)) << out.toStdString();

  const QString note = QStringLiteral(
      "The window manager does not keep windows above the others: this window stays where the "
      "desktop puts it.");
  if (GetParam().withoutAbove) {
    EXPECT_TRUE(out.contains(QStringLiteral("tooltip \"Always On Top\": ") + note +
                             QStringLiteral(" | ") + note))
        << out.toStdString();
    EXPECT_EQ(err.count(QStringLiteral("quorvane: Always On Top: ") + note), 1)
        << err.toStdString();
  } else {
    EXPECT_FALSE(out.contains(QStringLiteral("tooltip "))) << out.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("Always On Top"))) << err.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Manager, KeepAbove,
                         ::testing::Values(KeepAboveCase{"Openbox", false},
                                           KeepAboveCase{"WithoutKeepAbove", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A two-disk split while the user works in another program with the window
// minimised: while "Please Insert Empty Disk 2" waits, the main window
// demands attention.
TEST_F(WindowManager, AWaitingDiskPromptAsksForAttention) {
  ASSERT_TRUE(StartServer()) << server.process.readAllStandardError().toStdString();
  manager.process.setProcessEnvironment(Environment());
  manager.process.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
  ASSERT_TRUE(manager.process.waitForStarted(kPatienceMs));
  ASSERT_TRUE(WaitForManager()) << manager.process.readAllStandardError().toStdString();

  QDir root(temp.path());
  root.mkpath(QStringLiteral("a"));
  root.mkpath(QStringLiteral("src"));
  QFile source(root.filePath(QStringLiteral("src/SURVEY.DAT")));
  ASSERT_TRUE(source.open(QIODevice::WriteOnly));
  source.write(QByteArray(2 << 20, 'q'));
  source.close();
  QString release = root.filePath(QStringLiteral("release"));

  QProcessEnvironment env = Environment();
  env.insert(QStringLiteral("QUORVANE_DRIVES"),
             QStringLiteral("A=removable:%1@%2;E=fixed:%3")
                 .arg(root.filePath(QStringLiteral("a")))
                 // room for the program copy and a megabyte, whatever the build
                 .arg(QFileInfo(QStringLiteral(QUORVANE_PROGRAM)).size() + (1 << 20))
                 .arg(root.filePath(QStringLiteral("src"))));
  env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(QUORVANE_BOX_REPORTER));
  env.insert(QStringLiteral("BOX_REPORTER_PICK"), QStringLiteral("A:"));
  env.insert(QStringLiteral("BOX_REPORTER_MINIMISE"), QStringLiteral("1"));
  env.insert(QStringLiteral("BOX_REPORTER_HOLD"), QStringLiteral("Disk 2"));
  env.insert(QStringLiteral("BOX_REPORTER_RELEASE"), release);
  program.process.setProcessEnvironment(env);
  program.process.start(QStringLiteral(QUORVANE_PROGRAM), {source.fileName()});
  ASSERT_TRUE(program.process.waitForStarted(kPatienceMs));
  QString seen;
  ASSERT_TRUE(WaitForOutput(QStringLiteral("Please Insert Empty Disk 1"), &seen))
      << seen.toStdString() << program.process.readAllStandardError().toStdString();
  // Another program takes the focus while the first prompt waits, once the
  // prompt has it: the manager focuses a new window then.
  ASSERT_TRUE(WaitForActive(QStringLiteral("\"Disk Info\"")));
  Started other;
  other.process.setProcessEnvironment(Environment());
  other.process.start(QStringLiteral("xmessage"), {QStringLiteral("another program")});
  ASSERT_TRUE(other.process.waitForStarted(kPatienceMs));
  ASSERT_TRUE(WaitForActive(QStringLiteral("\"xmessage\"")));
  QFile(release + QStringLiteral("-1")).open(QIODevice::WriteOnly);
  ASSERT_TRUE(WaitForOutput(QStringLiteral("Please Insert Empty Disk 2"), &seen))
      << seen.toStdString() << program.process.readAllStandardError().toStdString();

  QString id = MainWindowId();
  ASSERT_FALSE(id.isEmpty());
  QString state;
  QElapsedTimer clock;
  clock.start();
  bool demands = false;
  while (!demands && clock.elapsed() < kPatienceMs) {
    state = Xprop(
        {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_STATE"), QStringLiteral("WM_HINTS")});
    demands = state.contains(QStringLiteral("_NET_WM_STATE_DEMANDS_ATTENTION")) ||
              state.contains(QStringLiteral("urgent"), Qt::CaseInsensitive);
    if (!demands) QThread::msleep(50);
  }
  EXPECT_TRUE(demands) << state.toStdString();
  EXPECT_TRUE(state.contains(QStringLiteral("_NET_WM_STATE_HIDDEN"))) << state.toStdString();

  // The next disk goes in, and the split ends.
  for (const QString& name : QDir(root.filePath(QStringLiteral("a"))).entryList(QDir::Files))
    QFile::remove(root.filePath(QStringLiteral("a/") + name));
  QFile(release + QStringLiteral("-2")).open(QIODevice::WriteOnly);
  EXPECT_TRUE(WaitForOutput(QStringLiteral("box information \"Copy Complete\""), &seen))
      << seen.toStdString();
}

TEST_F(WindowManager, MainWindowOffersNeitherResizingNorMaximising) {
  ASSERT_TRUE(StartServer()) << server.process.readAllStandardError().toStdString();
  manager.process.setProcessEnvironment(Environment());
  manager.process.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
  ASSERT_TRUE(manager.process.waitForStarted(kPatienceMs));
  ASSERT_TRUE(WaitForManager()) << manager.process.readAllStandardError().toStdString();

  program.process.setProcessEnvironment(Environment());
  program.process.start(QStringLiteral(QUORVANE_PROGRAM), {});
  ASSERT_TRUE(program.process.waitForStarted(kPatienceMs));
  QString actions = MainWindowActions();
  ASSERT_FALSE(actions.isEmpty()) << "the main window was never managed; the program said: "
                                  << program.process.readAllStandardError().toStdString();

  for (const char* allowed :
       {"_NET_WM_ACTION_MOVE", "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_CLOSE"})
    EXPECT_TRUE(actions.contains(QString::fromLatin1(allowed))) << allowed << "\n"
                                                                << actions.toStdString();
  for (const char* refused :
       {"_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT"})
    EXPECT_FALSE(actions.contains(QString::fromLatin1(refused))) << refused << "\n"
                                                                 << actions.toStdString();
}

}  // namespace
