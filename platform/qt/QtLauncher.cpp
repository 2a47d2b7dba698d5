/*
 * Sends the desktop D-Bus messages about the program's state and shows notifications. SetProgress
 * and SetUrgent remember the last value and, when it changes, Send puts just the changed
 * properties into one broadcast signal. DesktopNotification makes a Notify call without waiting
 * and keeps the pending call, because its answer holds the number that Withdraw needs to close the
 * notification. Both classes share the one connection from SessionBus and do nothing when it gives
 * null.
 */
#include "platform/qt/QtLauncher.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QVariantMap>

namespace {

// The session bus, when the session has one: its address is named, or it
// listens in the runtime folder. Never one started for the program
// (libdbus's autolaunch), which would outlive it.
QDBusConnection* SessionBus() {
  // Worked out on the first call and kept, null included: a bus that appears later in the run is
  // not noticed.
  static QDBusConnection* bus = []() -> QDBusConnection* {
    bool named = !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS");
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    bool inRuntime = !runtime.isEmpty() && QFileInfo(runtime + QStringLiteral("/bus")).exists();
    if (!named && !inRuntime) return nullptr;
    // Kept to the end of the program, past Qt's own objects.
    auto* connection = new QDBusConnection(QDBusConnection::sessionBus());
    return connection->isConnected() ? connection : nullptr;
  }();
  return bus;
}

}  // namespace

// Starting from -1, SetProgress(250) sends visible with 0.25; a following SetProgress(-1) sends
// only that the bar is hidden, and repeating either value sends nothing.
void LauncherEntry::SetProgress(int permille) {
  if (permille == m_permille) return;
  bool shownBefore = m_permille >= 0;
  m_permille = permille;
  Send(permille >= 0 || shownBefore, false);
}

void LauncherEntry::SetUrgent(bool urgent) {
  if (urgent == m_urgent) return;
  m_urgent = urgent;
  Send(false, true);
}

void LauncherEntry::Send(bool progressChanged, bool urgentChanged) {
  QDBusConnection* bus = SessionBus();
  if (!bus) return;
  QVariantMap properties;
  if (progressChanged) {
    properties.insert(QStringLiteral("progress-visible"), m_permille >= 0);
    // Divides by a floating-point 1000.0, since integers would give 0 for everything below 1000.
    if (m_permille >= 0) properties.insert(QStringLiteral("progress"), m_permille / 1000.0);
  }
  if (urgentChanged) properties.insert(QStringLiteral("urgent"), m_urgent);
  QDBusMessage signal = QDBusMessage::createSignal(
      QStringLiteral("/com/canonical/unity/launcherentry/quorvane"),
      QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
  signal << QStringLiteral("application://quorvane.desktop") << properties;
  bus->send(signal);
}

namespace {

const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");

}  // namespace

void DesktopNotification::Show(const QString& summary, const QString& body) {
  Withdraw();
  QDBusConnection* bus = SessionBus();
  if (!bus) return;
  QDBusMessage notify = QDBusMessage::createMethodCall(kNotifications, kNotificationsPath,
                                                       kNotifications, QStringLiteral("Notify"));
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("quorvane"));
  // The cast makes the hint a D-Bus byte, the type the service expects for urgency; a plain int
  // would go out as another type.
  hints.insert(QStringLiteral("urgency"), QVariant::fromValue(static_cast<uchar>(1)));
  // The order and types are those of Notify: 0u replaces no earlier notification, and -1 leaves
  // the time it stays to the service.
  notify << QStringLiteral("Quorvane") << 0u << QStringLiteral("quorvane") << summary << body
         << QStringList() << hints << -1;
  // Nobody waits for its answer.
  m_pending = std::make_unique<QDBusPendingCall>(bus->asyncCall(notify));
}

void DesktopNotification::Withdraw() {
  if (!m_pending) return;
  QDBusPendingReply<uint> reply(*m_pending);
  // Dropped before the checks, so each call is withdrawn at most once; `reply` shares its state
  // and stays usable.
  m_pending.reset();
  // Only a notification whose number has come back can be withdrawn.
  QDBusConnection* bus = SessionBus();
  // isFinished does not wait, whereas value() on an unfinished call would block the user
  // interface. An error reply is finished but not valid.
  if (!bus || !reply.isFinished() || !reply.isValid()) return;
  QDBusMessage close = QDBusMessage::createMethodCall(
      kNotifications, kNotificationsPath, kNotifications, QStringLiteral("CloseNotification"));
  close << reply.value();
  // A service that is not running has nothing to close, so it is not started for this.
  close.setAutoStartService(false);
  bus->send(close);
}
