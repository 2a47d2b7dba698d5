// The job's progress and a prompt's urgency on the desktop's docks and task
// managers (Plasma, Dash to Dock, Plank): the session bus's
// com.canonical.Unity.LauncherEntry Update signal for the program's menu
// entry; and a box's notification for a user who is in another window.
// Where no session bus answers, nothing is sent.
#pragma once

#include <QDBusPendingCall>
#include <QString>
#include <memory>

class LauncherEntry {
 public:
  // permille 0 to 1000 shows the progress, -1 hides it.
  void SetProgress(int permille);
  void SetUrgent(bool urgent);

 private:
  void Send(bool progressChanged, bool urgentChanged);

  int m_permille = -1;
  bool m_urgent = false;
};

// A desktop notification (org.freedesktop.Notifications on the session bus)
// with `summary` and `body`, for a box that waits while the user is in
// another window; sent without waiting for an answer. Where no session bus
// or no notification service answers, nothing shows. The notification is
// withdrawn once the box is answered.
class DesktopNotification {
 public:
  void Show(const QString& summary, const QString& body);
  void Withdraw();

 private:
  std::unique_ptr<QDBusPendingCall> m_pending;  // the Notify call, until withdrawn
};
