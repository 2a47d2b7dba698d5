// The identifier that ties the chunks of one set together.
#pragma once

#include <cstdint>

#include "platform/types/Types.h"

// The set identifier of a run started at `calendarSeconds`: the classic C
// library generator (state = state * 214013 + 2531011, result bits 16 to 30)
// seeded with the low 16 bits of the time, drawn once. 0 to 32767, never
// kNoSetId.
WORD DrawSetId(std::int64_t calendarSeconds);
