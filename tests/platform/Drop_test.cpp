// Drop handles: counting, copying, lengths and release.
#include "platform/window/Drop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// An index of 0xFFFF asks for the number of paths instead of a path. Live drops are compared with
// the count taken at the start, so drops left by other tests do not matter.
TEST(DropTest, CountsAndCopiesPathsInDropOrder) {
  int live = LiveDrops();
  HDROP drop = MakeDrop({"C:\\DATA\\SURVEY.DAT", "A:\\QV_START.ZKV"});
  EXPECT_EQ(LiveDrops(), live + 1);
  EXPECT_EQ(DragQueryFile(drop, 0xFFFF, nullptr, 0), 2u);
  char path[255];
  // Lengths leave out the terminating null: "A:\QV_START.ZKV" is 3 + 8 + 4 = 15 characters.
  EXPECT_EQ(DragQueryFile(drop, 1, path, 254), 15u);
  EXPECT_STREQ(path, "A:\\QV_START.ZKV");
  EXPECT_EQ(DragQueryFile(drop, 0, nullptr, 0), 18u);  // the length alone
  EXPECT_EQ(DragQueryFile(drop, 2, path, 254), 0u);    // no such file
  DragFinish(drop);
  EXPECT_EQ(LiveDrops(), live);
}

TEST(DropTest, APathThatDoesNotFitIsCutButReportsItsFullLength) {
  struct Case {
    std::size_t length;
    UINT size;
  } cases[] = {{253, 254}, {254, 254}, {300, 254}, {5, 1}};
  // The size counts the null, so 254 holds 253 characters: a path of 253 just fits, one of 254
  // loses its last character, and size 1 leaves room for the null alone.
  for (const Case& c : cases) {
    std::string longPath = "C:\\" + std::string(c.length - 3, 'X');
    HDROP drop = MakeDrop({longPath});
    char buffer[400];
    // The filler makes a stray write visible: buffer[c.size] is the first byte the call may not
    // touch.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(DragQueryFile(drop, 0, buffer, c.size), c.length);
    std::size_t copied = std::min<std::size_t>(c.length, c.size - 1);
    EXPECT_EQ(std::strlen(buffer), copied) << c.length;
    EXPECT_EQ(buffer[c.size], '#') << "wrote past " << c.size;
    DragFinish(drop);
  }
}

TEST(DropTest, AReportedLengthOverridesThePathsOwn) {
  HDROP drop = MakeDrop({"C:\\A", "C:\\B"});
  // Only the returned number changes; the four characters of the path are still copied whole.
  SetDropReportedLength(drop, 1, 255);
  char path[255];
  EXPECT_EQ(DragQueryFile(drop, 0, path, 254), 4u);
  EXPECT_EQ(DragQueryFile(drop, 1, path, 254), 255u);
  EXPECT_STREQ(path, "C:\\B");
  DragFinish(drop);
}

TEST(DropTest, ASecondReleaseIsCountedAndChangesNothing) {
  int live = LiveDrops();
  int invalid = InvalidDragFinishes();
  HDROP drop = MakeDrop({"C:\\A"});
  DragFinish(drop);
  DragFinish(drop);
  EXPECT_EQ(LiveDrops(), live);
  EXPECT_EQ(InvalidDragFinishes(), invalid + 1);
  EXPECT_EQ(DragQueryFile(drop, 0xFFFF, nullptr, 0), 0u);
}

}  // namespace
