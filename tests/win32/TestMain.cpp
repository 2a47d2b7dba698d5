// The Windows test program's entry: the hosts get the program's resource
// numbers, as the program's start gives them.
#include <gtest/gtest.h>

#include "resources/resource.h"

int main(int argc, char** argv) {
  SetResourceIds(ProgramResourceIds());
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
