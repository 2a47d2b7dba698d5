// The host's removable media service as the tests see it: no test reaches
// the machine's bus. ResetProgramState puts this stand-in in; it takes out
// and mounts nothing and keeps what the program asked of it.
#pragma once

#include <string>
#include <vector>

namespace qvtest {

// Installs the stand-in and forgets what was asked before.
void UseMediaStandIn();

// The host folders of the media the program asked to take out since the
// stand-in was installed, in order.
const std::vector<std::string>& ReleasedMedia();

}  // namespace qvtest
