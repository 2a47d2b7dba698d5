// The job's progress and a prompt's urgency on the desktop's docks and task
// managers (Plasma, Dash to Dock, Plank): the session bus's
// com.canonical.Unity.LauncherEntry Update signal for the program's menu
// entry. Where no session bus answers, nothing is sent.
#pragma once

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
