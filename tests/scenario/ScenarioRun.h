// Running a scenario against the real program on the rig.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "scenario/Scenario.h"

namespace scenario {

struct RunOptions {
  bool printTranscript = false;    // print the transcript as a block to paste into the file
  bool mediaKeepNoQuotas = false;  // as "media keep-no-quotas" in every scenario
};

// Runs the scenario; returns 1 when everything expected came out, 0
// otherwise, with the reasons (and a difference of the transcript) written
// to `report`.
int RunScenario(const Scenario& scenario, const RunOptions& options, std::ostream& report);

// A line-by-line difference: lines of both as "  ", only expected "- ",
// only actual "+ ".
std::string DiffLines(const std::vector<std::string>& expected,
                      const std::vector<std::string>& actual);

}  // namespace scenario
