// A gtest fixture around the bench (support/Bench.h): one fresh bench per
// test, and at the end of every test the checks that hold after any drop:
// no set-up problem, no script failure of the scripted host (an unanswered
// or wrongly answered box or dialog), every drop released exactly once and
// g_pActiveJob null.
//
//   class MyTest : public BenchTest {};
//   TEST_F(MyTest, Something) {
//     bench.MakeFile("C:\\DATA\\A.DAT", qvtest::SeededBytes(100, 1));
//     bench.Host().AnswerOk();
//     bench.Drop({"C:\\DATA\\A.DAT"});
//     EXPECT_EQ(bench.Transcript(), Lines({"box notice ...: ... -> OK"}));
//   }
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Bench.h"

class BenchTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const std::string& problem : bench.Problems()) ADD_FAILURE() << "bench: " << problem;
    for (const std::string& failure : bench.Host().Failures()) ADD_FAILURE() << "script: " << failure;
    EXPECT_EQ(bench.DropProblems(), "");
  }

  static std::vector<std::string> Lines(std::initializer_list<std::string> lines) { return lines; }

  qvtest::Bench bench;
};
