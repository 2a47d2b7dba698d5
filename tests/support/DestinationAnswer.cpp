/*
 * Builds dialog answers as plain lists of steps; nothing reaches the dialog until the scripted
 * host plays them in order.
 */
#include "support/DestinationAnswer.h"

#include "dialogs/DestinationDialog.h"

std::vector<DialogStep> DestinationAnswer(const std::string& drive,
                                          const std::vector<std::string>& folders, bool clickPrompt,
                                          bool ok) {
  std::vector<DialogStep> steps;
  steps.push_back(step::SelectEntry(kDestDriveListId, drive));
  // One level per step: OLD can be picked only after DATA has been entered.
  for (const std::string& folder : folders)
    steps.push_back(step::SelectEntry(kDestFolderListId, folder));
  // A click flips the box, so the outcome depends on its state before.
  if (clickPrompt) steps.push_back(step::Click(kDestPromptCheckId));
  steps.push_back(step::Click(ok ? IDOK : IDCANCEL));
  return steps;
}

std::vector<DialogStep> DestinationCancel() { return {step::Click(IDCANCEL)}; }
