#include "format/ChunkHeader.h"

#include <gtest/gtest.h>

TEST(ChunkName, Placeholder) {
  char path[kChunkPathBytes];
  MakeChunkName('a', 0, path);
  EXPECT_STREQ(path, "A:\\QV_START.ZKV");
}
