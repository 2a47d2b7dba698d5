// The terminal the program tests type into: the wait for the program's end
// must report what the program itself returned, however it used its
// terminal, and give up only when its patience has run out.
#include "program/PtyProgram.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

struct WaitCase {
  const char* name;
  const char* script;  // for /bin/sh -c
  std::chrono::milliseconds patience;
  int exitCode;
  const char* lastOutput;  // printed before the end; "" for none
  std::chrono::milliseconds atLeast;
};

const WaitCase kCases[] = {
    // Its terminal closed, the program goes on: poll reports the hang-up at
    // once for ever, which must not count as time or as the end.
    {"closes its terminal, ends later", "exec 0<&- 1>&- 2>&-; sleep 1.5; exit 0",
     std::chrono::seconds(60), 0, "", std::chrono::milliseconds(1500)},
    // Output every 2 ms for about 3 s: each line wakes the wait, which must
    // not count as time either.
    {"prints all the time",
     "i=0; while [ $i -lt 1500 ]; do printf 'line %d\\r' $i; sleep 0.002; i=$((i+1)); done; "
     "printf 'last\\n'; exit 3",
     std::chrono::seconds(60), 3, "last", std::chrono::milliseconds(3000)},
    {"killed by a signal", "kill -TERM $$", std::chrono::seconds(60), 128 + 15, "",
     std::chrono::milliseconds(0)},
    {"runs past the patience", "printf 'waiting\\n'; exec sleep 60", std::chrono::milliseconds(500),
     128 + 9, "waiting", std::chrono::milliseconds(500)},
    // Output without a pause wakes the wait again and again as its deadline
    // nears: a fraction of a millisecond left is still time to wait.
    {"prints past the patience", "while :; do printf x; done", std::chrono::milliseconds(300),
     128 + 9, "x", std::chrono::milliseconds(300)},
};

TEST(PtyProgram, WaitReturnsWhatTheProgramEndedWith) {
  for (const WaitCase& c : kCases) {
    PtyProgram p;
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(p.Start("/bin/sh", {"-c", c.script}, {"PATH=/usr/bin:/bin"})) << c.name;
    auto waitStart = std::chrono::steady_clock::now();
    int code = p.Wait(c.patience);
    auto end = std::chrono::steady_clock::now();
    EXPECT_EQ(code, c.exitCode) << c.name << "\n" << p.Output();
    EXPECT_GE(end - start, c.atLeast) << c.name;
    // A program killed for its patience had all of it, counted from the
    // wait's own start.
    if (code == 128 + 9) {
      EXPECT_GE(end - waitStart, c.patience) << c.name;
    }
    EXPECT_NE(p.Output().find(c.lastOutput), std::string::npos) << c.name << "\n" << p.Output();
  }
}

}  // namespace
