/*
 * Compares a name with a DOS pattern character by character, recursing at each '*'; the pattern
 * must use up the whole name.
 */
#include "platform/types/DosPatterns.h"

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; }

bool Match(const char* pattern, const char* name) {
  for (; *pattern; ++pattern, ++name) {
    if (*pattern == '*') {
      for (const char* rest = name;; ++rest) {
        if (Match(pattern + 1, rest)) return true;
        if (!*rest) return false;
      }
    }
    if (!*name) return false;
    if (*pattern != '?' && Upper(*pattern) != Upper(*name)) return false;
  }
  return !*name;
}

}  // namespace

bool MatchesDosPattern(const std::string& pattern, const char* name) {
  if (Match(pattern.c_str(), name)) return true;
  const std::size_t n = pattern.size();
  // A pattern "REPORT.*" is tried again as "REPORT", so the bare name matches too.
  return n >= 2 && pattern.compare(n - 2, 2, ".*") == 0 &&
         Match(pattern.substr(0, n - 2).c_str(), name);
}
