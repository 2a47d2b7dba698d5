// DOS wildcard patterns, the same on every system the program runs on.
#pragma once

#include <string>

// Whether `name` matches `pattern`: '*' any run of characters, '?' one
// character, ASCII case not counting; as DOS, a pattern ending in ".*" also
// takes names without an extension, so "*.*" matches every name.
bool MatchesDosPattern(const std::string& pattern, const char* name);
