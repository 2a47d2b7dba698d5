// Dialog units to pixels. A dialog's base units come from its font:
//   base width  = (advance of the 52 letters A-Z a-z / 26 + 1) / 2
//   base height = the font's line height
// (integer arithmetic). x pixels = x units * base width / 4, y pixels =
// y units * base height / 8, rounded to nearest.
#pragma once

struct DialogBaseUnits {
  int width;
  int height;
};

// The base units the scripted host uses: those of an 8-point sans serif on
// a 96 dpi screen.
constexpr DialogBaseUnits kScriptedBaseUnits = {6, 13};

constexpr DialogBaseUnits BaseUnitsFromMetrics(int advanceOfLetters, int lineHeight) {
  return DialogBaseUnits{(advanceOfLetters / 26 + 1) / 2, lineHeight};
}

// Rounds n / d to nearest, halves away from zero; d > 0.
constexpr int DivRoundNearest(long long n, long long d) {
  return static_cast<int>(n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d));
}

constexpr int DialogXToPixels(int units, DialogBaseUnits base) {
  return DivRoundNearest(1LL * units * base.width, 4);
}
constexpr int DialogYToPixels(int units, DialogBaseUnits base) {
  return DivRoundNearest(1LL * units * base.height, 8);
}
