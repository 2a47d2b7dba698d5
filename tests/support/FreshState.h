// A gtest fixture for tests that change what the program keeps between runs
// (run state, busy guard, main window, drive table, ...) without a rig: the
// state is reset before and after each test, failed or not.
//
//   class DesktopWindow : public FreshStateTest {};
//   TEST_F(DesktopWindow, Something) { ... }
#pragma once

#include <gtest/gtest.h>

#include "support/TempDrives.h"

class FreshStateTest : public ::testing::Test {
 protected:
  void SetUp() override { qvtest::ResetProgramState(); }
  void TearDown() override { qvtest::ResetProgramState(); }
};
