// ShowProgress formats only when the line can have changed; what it shows
// must still be exactly what formatting every block and comparing would show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/MainDialog.h"
#include "services/CopyServices.h"
#include "support/ScriptedHost.h"

namespace {

struct Step {
  WORD disk, file, count;
  std::uint64_t done, size;
};

// Format every step and show it when it differs from the last shown; the
// status line after each step, and the lines shown.
struct Seen {
  std::vector<std::string> statusAfterEach;
  std::vector<std::string> shown;
  bool operator==(const Seen&) const = default;
};

Seen Expected(const std::vector<Step>& steps) {
  Seen seen;
  std::string last;
  for (const Step& s : steps) {
    char text[kProgressTextBytes];
    FormatProgress(text, s.disk, s.file, s.count, s.done, s.size);
    if (last != text) {
      last = text;
      seen.shown.push_back("status: " + last);
    }
    seen.statusAfterEach.push_back(last);
  }
  return seen;
}

Seen Shown(const std::vector<Step>& steps) {
  ScriptedHost host{kStatusLineId};
  CMainDialog main;
  host.ClearTranscript();
  ProgressLine progress;
  Seen seen;
  for (const Step& s : steps) {
    ShowProgress(&main, progress, s.disk, s.file, s.count, s.done, s.size);
    seen.statusAfterEach.push_back(main.statusLine.WindowText());
  }
  seen.shown = host.Transcript();
  return seen;
}

}  // namespace

TEST(ProgressShown, SameLinesAsFormattingEveryBlock) {
  std::vector<std::vector<Step>> runs;

  // Size 255: the percent falls exactly halfway (12.5 at 32 bytes, 37.5 at
  // 96, ...), where the formatter rounds to even; and it passes 100 at the
  // end, where the line holds at 100.
  std::vector<Step> halves;
  for (std::uint64_t done = 0; done <= 300; ++done) halves.push_back({1, 1, 1, done, 255});
  runs.push_back(halves);
  // Downwards, a halfway percent follows one that rounded up.
  runs.push_back(std::vector<Step>(halves.rbegin(), halves.rend()));

  // Blocks of 4096 through a file spread over disks, then the next file: the
  // disk and file numbers change while the percent stays.
  std::vector<Step> blocks;
  const std::uint64_t size = 5000000;
  for (std::uint64_t done = 0; done <= size; done += 4096)
    blocks.push_back({static_cast<WORD>(1 + done / 1457356), 1, 2, done, size});
  blocks.push_back({4, 1, 2, size, size});
  blocks.push_back({4, 2, 2, 0, 10});
  blocks.push_back({4, 2, 2, 10, 10});
  blocks.push_back({4, 2, 3, 10, 10});  // only the count differs
  runs.push_back(blocks);

  // A file of 4096 bytes: the empty read after the whole block repeats the line.
  runs.push_back({{1, 1, 1, 4096, 4096}, {1, 1, 1, 4096, 4096}, {1, 1, 1, 0, 0}});

  for (const std::vector<Step>& steps : runs) {
    Seen shown = Shown(steps), expected = Expected(steps);
    EXPECT_EQ(shown.shown, expected.shown);
    EXPECT_EQ(shown.statusAfterEach, expected.statusAfterEach);
  }
}
