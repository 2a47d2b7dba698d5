// quorvane_scenario [--transcript] [--media-keep-no-quotas] FILE.scn...
// Runs each scenario on a fresh rig (--media-keep-no-quotas: as if every
// filesystem were FAT, which keeps none); exits 0 when all pass, 1 when one
// fails, 2 when a file cannot be read as a scenario.
#include <QApplication>
#include <cstring>
#include <iostream>

#include "resources/resource.h"
#include "scenario/Scenario.h"
#include "scenario/ScenarioRun.h"

int main(int argc, char** argv) {
  // The platform's icons and fonts want an application object; no display.
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  SetResourceIds(ProgramResourceIds());

  scenario::RunOptions options;
  int files = 0, result = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--transcript") == 0) {
      options.printTranscript = true;
      continue;
    }
    if (std::strcmp(argv[i], "--media-keep-no-quotas") == 0) {
      options.mediaKeepNoQuotas = true;
      continue;
    }
    ++files;
    scenario::Scenario s;
    std::string error;
    if (!scenario::ParseScenarioFile(argv[i], &s, &error)) {
      std::cout << "ERROR " << error << "\n";
      result = 2;
      continue;
    }
    if (!scenario::RunScenario(s, options, std::cout) && result == 0) result = 1;
  }
  if (files == 0) {
    std::cerr << "usage: quorvane_scenario [--transcript] [--media-keep-no-quotas] FILE.scn...\n";
    return 2;
  }
  return result;
}
