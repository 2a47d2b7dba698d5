// The set identifier comes from the classic C library generator seeded with
// the low 16 bits of the calendar time.
#include "split/SetId.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(SetIdTest, FirstDrawOfTheClassicGenerator) {
  struct Case {
    std::int64_t seconds;
    WORD setId;
  };
  // Seeds 0 and 1 give the generator's well-known first numbers 38 and 41;
  // only the low 16 bits of the time seed it.
  const Case cases[] = {
      {0, 38}, {1, 41}, {0x10001, 41}, {0x7FFF0000, 38}, {0xFFFF, 17440}, {1700000000, 4903},
  };
  for (const Case& c : cases) EXPECT_EQ(DrawSetId(c.seconds), c.setId) << c.seconds;
}
