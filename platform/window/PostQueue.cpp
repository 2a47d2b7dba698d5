/*
 * Holds posted messages in one first-in, first-out queue, the quit request among them, and timers
 * in a separate list. Handlers run from inside Dispatch and Fire and may change both, so each
 * entry is copied before its message is sent. Entries hold plain window pointers, so DropWindow
 * must run before a window is gone.
 */
#include "platform/window/PostQueue.h"

#include <algorithm>
#include <utility>

#include "platform/window/Drop.h"
#include "platform/window/Wnd.h"

PostQueue::~PostQueue() {
  for (const Posted& p : m_posted)
    if (!p.quit && p.message == WM_DROPFILES) DragFinish(reinterpret_cast<HDROP>(p.wParam));
}

void PostQueue::Post(CWnd& wnd, UINT message, WPARAM wParam, LPARAM lParam) {
  m_posted.push_back(Posted{&wnd, message, wParam, lParam, false, 0});
}

void PostQueue::PostQuit(int exitCode) {
  m_posted.push_back(Posted{nullptr, WM_QUIT, 0, 0, true, exitCode});
}

void PostQueue::Dispatch(Loop loop) {
  while (!m_posted.empty()) {
    // Off the queue before it is sent: the handler may post, pump or destroy
    // windows.
    Posted p = m_posted.front();
    if (p.quit) {
      // The request stays at the front, so messages queued behind it wait until another loop takes
      // it off.
      if (loop == Loop::Modal) return;
      m_posted.pop_front();
      if (loop == Loop::Main) {
        m_quitTaken = true;
        m_exitCode = p.exitCode;
      }
      return;
    }
    m_posted.pop_front();
    p.wnd->SendMessage(p.message, p.wParam, p.lParam);
  }
}

UINT PostQueue::SetTimer(CWnd& wnd, UINT id, UINT periodMs, long long due) {
  for (Timer& t : m_timers) {
    if (t.wnd == &wnd && t.id == id) {
      // Restarting in place keeps the timer's position in the firing order and prevents a second
      // entry for the same window and id.
      t.periodMs = periodMs;
      t.due = due;
      return id ? id : 1;
    }
  }
  m_timers.push_back(Timer{&wnd, id, periodMs, due});
  return id ? id : 1;
}

BOOL PostQueue::KillTimer(CWnd& wnd, UINT id) {
  auto it = std::find_if(m_timers.begin(), m_timers.end(),
                         [&](const Timer& t) { return t.wnd == &wnd && t.id == id; });
  if (it == m_timers.end()) return FALSE;
  m_timers.erase(it);
  return TRUE;
}

bool PostQueue::TimerRunning(const CWnd& wnd, UINT id) const {
  return std::any_of(m_timers.begin(), m_timers.end(),
                     [&](const Timer& t) { return t.wnd == &wnd && t.id == id; });
}

void PostQueue::FireAll() { Fire(m_timers); }

void PostQueue::FireDue(long long now) {
  std::vector<Timer> due;
  for (Timer& t : m_timers) {
    if (t.due > now) continue;
    due.push_back(t);
    // Due times move before any handler runs, so a nested call with the same `now` does not fire
    // them again. Missed periods are not made up: period 100, due 1000, now 1350 fires once and is
    // next due at 1450.
    t.due = now + std::max<UINT>(t.periodMs, 1);
  }
  Fire(std::move(due));
}

void PostQueue::Fire(std::vector<Timer> timers) {
  for (const Timer& t : timers) {
    // An earlier handler may have stopped this timer or destroyed its window.
    bool running = std::any_of(m_timers.begin(), m_timers.end(),
                               [&](const Timer& r) { return r.wnd == t.wnd && r.id == t.id; });
    if (running) t.wnd->SendMessage(WM_TIMER, t.id, 0);
  }
}

void PostQueue::DropWindow(CWnd& wnd) {
  // Walks up the parent chain, so windows nested at any depth count; the parent links must still
  // be intact when this runs.
  auto ofWindow = [&wnd](const CWnd* target) {
    for (const CWnd* w = target; w; w = w->GetParent())
      if (w == &wnd) return true;
    return false;
  };
  for (auto it = m_posted.begin(); it != m_posted.end();) {
    if (!it->quit && ofWindow(it->wnd)) {
      // Nobody will read it now.
      if (it->message == WM_DROPFILES) DragFinish(reinterpret_cast<HDROP>(it->wParam));
      it = m_posted.erase(it);
    } else {
      ++it;
    }
  }
  m_timers.erase(std::remove_if(m_timers.begin(), m_timers.end(),
                                [&](const Timer& t) { return ofWindow(t.wnd); }),
                 m_timers.end());
}
