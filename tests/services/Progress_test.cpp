/*
 * Pins the exact text FormatProgress writes, one table row for each case.
 */
#include <gtest/gtest.h>

#include "services/CopyServices.h"

// The percents fit done * 100 / (size + 1), rounded and held at 100: 10 of 10 gives 1000 / 11,
// shown as 91, while 8192 of 8192 gives 99.99, shown as 100. An empty file divides by 1 and shows
// 0.
TEST(ProgressLine, FormatTable) {
  struct Case {
    WORD disk, file, count;
    std::uint64_t done, size;
    const char* text;
  } cases[] = {
      {12, 3, 20, 1457664, 5000000, "Disk: 00012 File: 003 of 020 ( 29)"},
      {1, 1, 1, 0, 0, "Disk: 00001 File: 001 of 001 (  0)"},
      {1, 1, 1, 4096, 8192, "Disk: 00001 File: 001 of 001 ( 50)"},
      {1, 1, 1, 8192, 8192, "Disk: 00001 File: 001 of 001 (100)"},
      {1, 1, 2, 10, 10, "Disk: 00001 File: 001 of 002 ( 91)"},
      {1, 2, 2, 20, 20, "Disk: 00001 File: 002 of 002 ( 95)"},
      // Files beyond 4 GiB keep their true offsets.
      {3, 1, 1, 6000000000ull, 12000000000ull, "Disk: 00003 File: 001 of 001 ( 50)"},
      // A file that grew after the drop never shows more than 100.
      {1, 1, 1, 30000, 100, "Disk: 00001 File: 001 of 001 (100)"},
      {65534, 20, 20, 1, 1, "Disk: 65534 File: 020 of 020 ( 50)"},
  };
  for (const Case& c : cases) {
    char text[kProgressTextBytes];
    FormatProgress(text, c.disk, c.file, c.count, c.done, c.size);
    EXPECT_STREQ(text, c.text);
  }
}
