#include "split/SetId.h"

// A generator of its own for the one draw, so that no other use of a random
// generator in the program can change a set's identifier.
WORD DrawSetId(std::int64_t calendarSeconds) {
  std::uint32_t state = static_cast<std::uint32_t>(calendarSeconds) & 0xFFFFu;
  state = state * 214013u + 2531011u;
  return static_cast<WORD>((state >> 16) & 0x7FFFu);
}
