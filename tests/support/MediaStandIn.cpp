/*
 * One shared list takes each noted folder in call order, a null one as an empty string.
 */
#include "support/MediaStandIn.h"

namespace qvtest {

namespace {
std::vector<std::string> g_released;
}  // namespace

const std::vector<std::string>& ReleasedMedia() { return g_released; }

void ForgetReleasedMedia() { g_released.clear(); }

void NoteReleasedMedium(const char* folder) { g_released.push_back(folder ? folder : ""); }

}  // namespace qvtest
