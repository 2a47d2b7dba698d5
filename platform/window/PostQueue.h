// The posted messages and the timers of a host that keeps them itself, as the
// scripted and the terminal host do (the Qt host leaves them to Qt's queue).
// The host decides when its loops dispatch and when timers are due; the queue
// holds the order in which messages and timers run, and drops a window's
// share of both when the window goes.
#pragma once

#include <cstddef>
#include <deque>
#include <vector>

#include "platform/window/Win.h"

class CWnd;

class PostQueue {
 public:
  // The loop that dispatches, which decides what becomes of the quit request.
  enum class Loop {
    Pump,   // drops it and stops
    Modal,  // leaves it queued for the loop that ends with it, and stops
    Main,   // takes it (QuitTaken, ExitCode) and stops
  };

  struct Timer {
    CWnd* wnd;
    UINT id;
    UINT periodMs;
    long long due;  // next firing, on the host's clock in ms; 0 where it fires only on request
  };

  PostQueue() = default;
  PostQueue(const PostQueue&) = delete;
  PostQueue& operator=(const PostQueue&) = delete;
  // Releases the drops of WM_DROPFILES that were never dispatched.
  ~PostQueue();

  // Queues a message for `wnd`, behind all that are queued.
  void Post(CWnd& wnd, UINT message, WPARAM wParam, LPARAM lParam);
  // Queues the quit request, behind all that are queued.
  void PostQuit(int exitCode);
  // Sends the queued messages in order until none is left or the quit
  // request is next; what happens to the quit request depends on `loop`.
  // Messages posted by a handler meanwhile are sent in the same run.
  void Dispatch(Loop loop);
  bool Empty() const { return m_posted.empty(); }
  std::size_t Size() const { return m_posted.size(); }  // the quit request counts
  bool QuitTaken() const { return m_quitTaken; }
  int ExitCode() const { return m_exitCode; }
  // Forgets a quit request taken earlier, for a main loop that starts again.
  void ForgetQuit() { m_quitTaken = false; }

  // Starts the timer `id` of `wnd`, or restarts it with the new period and
  // due time when it runs already. Returns id, or 1 for id 0.
  UINT SetTimer(CWnd& wnd, UINT id, UINT periodMs, long long due);
  // FALSE when that timer was not running.
  BOOL KillTimer(CWnd& wnd, UINT id);
  bool TimerRunning(const CWnd& wnd, UINT id) const;
  // In the order they were first started.
  const std::vector<Timer>& Timers() const { return m_timers; }
  // Sends WM_TIMER once for every running timer, in order.
  void FireAll();
  // Sends WM_TIMER once for every timer due by `now`, in order, and moves
  // each one's due time a period (at least 1 ms) past `now`.
  void FireDue(long long now);

  // Drops the messages posted to `wnd` or to a window inside it (releasing
  // the drops of WM_DROPFILES among them) and stops their timers. The quit
  // request stays.
  void DropWindow(CWnd& wnd);

 private:
  struct Posted {
    CWnd* wnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool quit;
    int exitCode;
  };

  // Takes a copy: the handlers may start and stop timers meanwhile.
  void Fire(std::vector<Timer> timers);

  std::deque<Posted> m_posted;
  bool m_quitTaken = false;
  int m_exitCode = 0;
  std::vector<Timer> m_timers;
};
