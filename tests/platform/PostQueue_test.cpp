// The hosts' queue of timers on a clock: which fire when, and a handler that
// stops another timer. Posted messages are shown through the scripted host.
#include "platform/window/PostQueue.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/window/Wnd.h"

namespace {

class CTicker : public CWnd {
 public:
  std::vector<UINT> ticks;
  std::function<void(UINT)> onTick;
  void OnTimer(UINT id) {
    ticks.push_back(id);
    if (onTick) onTick(id);
  }

 protected:
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTicker, CWnd)
ON_WM_TIMER()
END_MESSAGE_MAP()

TEST(PostQueue, TimersFireWhenDueAndAgainAPeriodLater) {
  PostQueue queue;
  CTicker ticker;
  queue.SetTimer(ticker, 1, 100, 1100);
  queue.SetTimer(ticker, 2, 0, 1000);  // a period of 0 counts as 1 ms
  queue.SetTimer(ticker, 3, 50, 1050);

  struct Step {
    long long now;
    std::vector<UINT> fired;
  };
  const Step steps[] = {
      {999, {}},                          // none due yet
      {1000, {2}},                        // due exactly now
      {1000, {}},                         // moved on by its period
      {1001, {2}},    {1100, {1, 2, 3}},  // in the order they were started, each once
      {1149, {2}},  // 3 fired late: next a period after it fired, not after it was due
      {1150, {2, 3}},
  };
  for (const Step& s : steps) {
    ticker.ticks.clear();
    queue.FireDue(s.now);
    EXPECT_EQ(ticker.ticks, s.fired) << "at " << s.now;
  }

  queue.SetTimer(ticker, 1, 10, 5000);  // restarted: new period and due time
  ticker.ticks.clear();
  queue.FireDue(4999);
  EXPECT_EQ(ticker.ticks, (std::vector<UINT>{2, 3}));
  EXPECT_EQ(queue.Timers().size(), 3u);
}

TEST(PostQueue, ATimerStoppedByAnEarlierHandlerDoesNotFire) {
  PostQueue queue;
  CTicker ticker;
  queue.SetTimer(ticker, 1, 10, 0);
  queue.SetTimer(ticker, 2, 10, 0);
  queue.SetTimer(ticker, 3, 10, 0);
  ticker.onTick = [&](UINT id) {
    if (id == 1) queue.KillTimer(ticker, 2);
  };
  queue.FireDue(0);
  EXPECT_EQ(ticker.ticks, (std::vector<UINT>{1, 3}));

  ticker.ticks.clear();
  ticker.onTick = [&](UINT) { queue.DropWindow(ticker); };
  queue.FireAll();
  EXPECT_EQ(ticker.ticks, (std::vector<UINT>{1}));
  EXPECT_TRUE(queue.Timers().empty());
}

}  // namespace
