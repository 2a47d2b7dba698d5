// The program users run, on a desktop with a session bus of its own (a
// private dbus-daemon): during a split the docks' LauncherEntry Update
// signals, read with dbus-monitor, show the job's progress rising to the
// whole, the prompts as urgent, and the progress gone at the end. The
// drive is picked and the boxes answered by the preloaded reporter.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include "program/StartedProcess.h"

namespace {

constexpr int kPatienceMs = 60000;

// Reads `process`'s output into `seen` until it holds `text`, or the
// deadline passes.
bool WaitForText(QProcess& process, const QString& text, QString* seen) {
  QDeadlineTimer deadline(kPatienceMs);
  while (!seen->contains(text)) {
    if (deadline.hasExpired()) return false;
    if (process.waitForReadyRead(static_cast<int>(std::min<qint64>(deadline.remainingTime(), 200))))
      *seen += QString::fromUtf8(process.readAllStandardOutput());
    else if (process.state() == QProcess::NotRunning)
      return false;
  }
  return true;
}

struct Update {
  bool hasProgress = false;
  double progress = 0;
  int visible = -1;  // -1 not sent, 0 false, 1 true
  int urgent = -1;
};

// The Update signals in dbus-monitor's output, in order.
std::vector<Update> Updates(const QString& monitor) {
  std::vector<Update> updates;
  const QStringList blocks = monitor.split(QStringLiteral("signal time="));
  for (const QString& block : blocks) {
    if (!block.contains(QStringLiteral("member=Update")) ||
        !block.contains(QStringLiteral("\"application://quorvane.desktop\"")))
      continue;
    Update u;
    QRegularExpression entry(
        QStringLiteral("string \"([a-z-]+)\"\\s+variant\\s+(double|boolean) ([0-9.a-z]+)"));
    for (auto it = entry.globalMatch(block); it.hasNext();) {
      auto m = it.next();
      QString key = m.captured(1), value = m.captured(3);
      if (key == QLatin1String("progress")) {
        u.hasProgress = true;
        u.progress = value.toDouble();
      } else if (key == QLatin1String("progress-visible")) {
        u.visible = value == QLatin1String("true");
      } else if (key == QLatin1String("urgent")) {
        u.urgent = value == QLatin1String("true");
      }
    }
    updates.push_back(u);
  }
  return updates;
}

// Starts a one-disk split of `source` under the offscreen platform with the
// session bus at `address`; true once it says "Copy Complete".
bool RunSplit(Started& program, const QTemporaryDir& temp, const QString& source,
              const QString& address, QString* shown,
              const QProcessEnvironment& extra = QProcessEnvironment()) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const QString& key : extra.keys()) env.insert(key, extra.value(key));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), temp.path() + QStringLiteral("/run"));
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
  env.insert(QStringLiteral("QUORVANE_DRIVES"),
             QStringLiteral("A=removable:%1/a@%2;E=fixed:%1/src").arg(temp.path()).arg(64 << 20));
  env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(QUORVANE_BOX_REPORTER));
  env.insert(QStringLiteral("BOX_REPORTER_PICK"), QStringLiteral("A:"));
  env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) +
                                                 QStringLiteral(":verify_asan_link_order=0"));
  program.process.setProcessEnvironment(env);
  program.process.start(QStringLiteral(QUORVANE_PROGRAM), {source});
  if (!program.process.waitForStarted(kPatienceMs)) return false;
  return WaitForText(program.process, QStringLiteral("box information \"Copy Complete\""), shown);
}

// A source of 8 MiB in <temp>/src and an empty disk folder <temp>/a.
QString MakeSource(const QTemporaryDir& temp) {
  for (const char* folder : {"run", "a", "src"})
    QDir(temp.path()).mkpath(QString::fromLatin1(folder));
  QFile source(temp.path() + QStringLiteral("/src/SURVEY.DAT"));
  if (!source.open(QIODevice::WriteOnly)) return QString();
  QByteArray block(1 << 20, 'q');
  for (int i = 0; i < 8; ++i) source.write(block);
  return source.fileName();
}

TEST(LauncherEntry, ASplitShowsItsProgressAndItsPromptsOnTheSessionBus) {
  for (const char* tool : {"dbus-daemon", "dbus-monitor", "dbus-send"})
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
      GTEST_SKIP() << tool << " is not installed (scripts/deps --test)";
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  QString source = MakeSource(temp);
  ASSERT_FALSE(source.isEmpty());

  Started bus;
  bus.process.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"),
                     QStringLiteral("--print-address=1")});
  ASSERT_TRUE(bus.process.waitForStarted(kPatienceMs));
  QString address;
  ASSERT_TRUE(WaitForText(bus.process, QStringLiteral("\n"), &address));
  address = address.trimmed();
  ASSERT_FALSE(address.isEmpty());

  // The monitor listens once a signal of its own has come through.
  Started monitor;
  monitor.process.start(
      QStringLiteral("dbus-monitor"),
      {QStringLiteral("--address"), address,
       QStringLiteral("type='signal',interface='com.canonical.Unity.LauncherEntry'")});
  ASSERT_TRUE(monitor.process.waitForStarted(kPatienceMs));
  QString monitored;
  QDeadlineTimer listening(kPatienceMs);
  while (!monitored.contains(QStringLiteral("listening")) && !listening.hasExpired()) {
    QProcess::execute(
        QStringLiteral("dbus-send"),
        {QStringLiteral("--address=") + address, QStringLiteral("--type=signal"),
         QStringLiteral("/test"), QStringLiteral("com.canonical.Unity.LauncherEntry.Update"),
         QStringLiteral("string:listening")});
    if (monitor.process.waitForReadyRead(200))
      monitored += QString::fromUtf8(monitor.process.readAllStandardOutput());
  }
  ASSERT_TRUE(monitored.contains(QStringLiteral("listening"))) << monitored.toStdString();

  Started program;
  QString shown;
  ASSERT_TRUE(RunSplit(program, temp, source, address, &shown))
      << shown.toStdString() << program.process.readAllStandardError().toStdString();
  // The end of the job hides the progress: the last signal, once it is in.
  QDeadlineTimer ended(kPatienceMs);
  std::vector<Update> updates;
  while (!ended.hasExpired()) {
    if (monitor.process.waitForReadyRead(200))
      monitored += QString::fromUtf8(monitor.process.readAllStandardOutput());
    updates = Updates(monitored);
    if (!updates.empty() && updates.back().visible == 0) break;
  }
  ASSERT_FALSE(updates.empty()) << monitored.toStdString();
  EXPECT_EQ(updates.back().visible, 0) << monitored.toStdString();

  // Progress from 0 up to the whole, never back; a prompt waits urgent and
  // ends so.
  std::vector<double> progress;
  bool urgentSeen = false, urgentEnded = false;
  for (const Update& u : updates) {
    if (u.hasProgress) progress.push_back(u.progress);
    if (u.urgent == 1) urgentSeen = true;
    if (u.urgent == 0 && urgentSeen) urgentEnded = true;
  }
  ASSERT_GE(progress.size(), 3u) << monitored.toStdString();
  EXPECT_EQ(progress.front(), 0.0);
  EXPECT_GE(progress.back(), 0.99);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end())) << monitored.toStdString();
  EXPECT_TRUE(urgentSeen) << monitored.toStdString();
  EXPECT_TRUE(urgentEnded) << monitored.toStdString();
}

// A bus that does not answer changes nothing: the split runs to its end.
TEST(LauncherEntry, WithoutAnAnsweringBusTheSplitRunsAsEver) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  QString source = MakeSource(temp);
  ASSERT_FALSE(source.isEmpty());
  Started program;
  QString shown;
  EXPECT_TRUE(RunSplit(program, temp, source,
                       QStringLiteral("unix:path=") + temp.path() + QStringLiteral("/no-bus"),
                       &shown))
      << shown.toStdString() << program.process.readAllStandardError().toStdString();
}

// A session bus of the test's own that starts no services and lets a
// monitor see every call; its
// address, once it has printed it, in `address`.
bool StartPrivateBus(Started& bus, const QTemporaryDir& temp, QString* address) {
  QFile config(temp.path() + QStringLiteral("/bus.conf"));
  if (!config.open(QIODevice::WriteOnly)) return false;
  config.write(
      QStringLiteral(
          R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
          .arg(temp.path())
          .toUtf8());
  config.close();
  bus.process.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--config-file=") + config.fileName(),
                     QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
  if (!bus.process.waitForStarted(kPatienceMs)) return false;
  if (!WaitForText(bus.process, QStringLiteral("\n"), address)) return false;
  *address = address->trimmed();
  return !address->isEmpty();
}

// The desktop notifications of a window that is not the active one: the
// offscreen platform has no window manager to activate the main window, so
// each box of a split (the prompt for disk 1, the completion box) is also a
// notification of its caption and text, sent to
// org.freedesktop.Notifications on the session bus and seen there by a
// monitor, though no notification service answers.
TEST(DesktopNotification, ABoxWhileTheWindowIsNotActiveIsANotification) {
  for (const char* tool : {"dbus-daemon", "dbus-monitor"})
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
      GTEST_SKIP() << tool << " is not installed (scripts/deps --test)";
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  QString source = MakeSource(temp);
  ASSERT_FALSE(source.isEmpty());
  Started bus;
  QString address;
  ASSERT_TRUE(StartPrivateBus(bus, temp, &address));

  // The test's own connection, for the call that shows the monitor listens.
  QDBusConnection probe = QDBusConnection::connectToBus(address, QStringLiteral("probe"));
  ASSERT_TRUE(probe.isConnected());
  struct Disconnect {
    ~Disconnect() { QDBusConnection::disconnectFromBus(QStringLiteral("probe")); }
  } disconnect;

  Started monitor;
  monitor.process.start(
      QStringLiteral("dbus-monitor"),
      {QStringLiteral("--address"), address,
       QStringLiteral("type='method_call',interface='org.freedesktop.Notifications'")});
  ASSERT_TRUE(monitor.process.waitForStarted(kPatienceMs));
  QString monitored;
  QDeadlineTimer listening(kPatienceMs);
  while (!monitored.contains(QStringLiteral("GetServerInformation")) && !listening.hasExpired()) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("GetServerInformation"));
    call.setAutoStartService(false);
    probe.send(call);
    if (monitor.process.waitForReadyRead(200))
      monitored += QString::fromUtf8(monitor.process.readAllStandardOutput());
  }
  ASSERT_TRUE(monitored.contains(QStringLiteral("GetServerInformation")))
      << monitored.toStdString();

  Started program;
  QString shown;
  ASSERT_TRUE(RunSplit(program, temp, source, address, &shown))
      << shown.toStdString() << program.process.readAllStandardError().toStdString();
  QDeadlineTimer sent(kPatienceMs);
  // Each Notify ends with its timeout, -1: two whole calls.
  while (monitored.count(QStringLiteral("int32 -1")) < 2 && !sent.hasExpired())
    if (monitor.process.waitForReadyRead(200))
      monitored += QString::fromUtf8(monitor.process.readAllStandardOutput());
  QStringList notifies;
  for (const QString& call : monitored.split(QStringLiteral("method call time=")))
    if (call.contains(QStringLiteral("member=Notify"))) notifies << call;
  ASSERT_EQ(notifies.size(), 2) << monitored.toStdString();
  const char* summaries[] = {"Disk Info", "Copy Complete"};
  for (int i = 0; i < 2; ++i)
    for (const QString& part :
         {QStringLiteral("string \"Quorvane\""), QStringLiteral("string \"quorvane\""),
          QStringLiteral("string \"%1\"").arg(QString::fromLatin1(summaries[i])),
          QStringLiteral("string \"desktop-entry\"")})
      EXPECT_TRUE(notifies[i].contains(part)) << part.toStdString() << "\n"
                                              << notifies[i].toStdString();
}

}  // namespace
