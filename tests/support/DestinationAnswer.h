// Answers for the destination dialog under the scripted host.
//
//   host.AnswerDialog(DestinationAnswer("C:", {"DATA", "OLD"}, true));
//
// picks drive C: in the drive list (1005), enters DATA and then OLD in the
// folder list (1006; ".." goes up a folder), clicks the checkbox
// "Prompt again on NEXT file." (1009) once, which flips g_bPromptEachFile,
// and presses OK: the dialog ends with IDOK and g_szDestPattern is
// "C:\DATA\OLD\*.*". With ok false it presses Cancel instead. Every step goes
// through the dialog's real handlers; a step the dialog refuses (an entry
// that is not listed, a click on a disabled control) shows in the transcript
// as "refused: ...".
#pragma once

#include <string>
#include <vector>

#include "support/ScriptedHost.h"

std::vector<DialogStep> DestinationAnswer(const std::string& drive,
                                          const std::vector<std::string>& folders = {},
                                          bool clickPrompt = false, bool ok = true);

// Cancel straight away: the dialog ends with IDCANCEL.
std::vector<DialogStep> DestinationCancel();
