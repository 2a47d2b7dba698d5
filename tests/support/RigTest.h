// A gtest fixture around the rig (support/Rig.h): one fresh rig per
// test, and at the end of every test the checks that hold after any drop:
// no set-up problem, no script failure of the scripted host (an unanswered
// or wrongly answered box or dialog), every drop released exactly once and
// g_pActiveJob null.
//
//   class MyTest : public RigTest {};
//   TEST_F(MyTest, Something) {
//     rig.MakeFile("C:\\DATA\\A.DAT", qvtest::SeededBytes(100, 1));
//     rig.Host().AnswerOk();
//     rig.Drop({"C:\\DATA\\A.DAT"});
//     EXPECT_EQ(rig.Transcript(), Lines({"box notice ...: ... -> OK"}));
//   }
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Rig.h"

class RigTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const std::string& problem : rig.Problems()) ADD_FAILURE() << "rig: " << problem;
    for (const std::string& failure : rig.Host().Failures()) ADD_FAILURE() << "script: " << failure;
    EXPECT_EQ(rig.DropProblems(), "");
  }

  static std::vector<std::string> Lines(std::initializer_list<std::string> lines) { return lines; }

  qvtest::Rig rig;
};
