// The host's removable media as the tests see them: the tests' disk hook
// (support/DiskFaults.h), installed by every reset of the program's state,
// takes out and mounts nothing, so no test reaches the machine's bus, and
// keeps here what the program asked of it.
#pragma once

#include <string>
#include <vector>

namespace qvtest {

// The host folders of the media the program asked to take out since the
// last ForgetReleasedMedia, in order.
const std::vector<std::string>& ReleasedMedia();
void ForgetReleasedMedia();

// The hook's note of one request.
void NoteReleasedMedium(const char* folder);

}  // namespace qvtest
