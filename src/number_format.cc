#include "number_format.h"

#include <charconv>
#include <cmath>
#include <limits>

std::string format_fixed(double value, int decimals) {
  // A sign, the 309 integer digits of the largest double, the point.
  std::string text(311 + static_cast<size_t>(decimals), '\0');
  // Fixed notation with a precision prints the exact binary value correctly
  // rounded, ties to even.
  char* end = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed,
                            decimals)
                  .ptr;
  text.resize(static_cast<size_t>(end - text.data()));
  return text;
}

int64_t round_half_away(double value) {
  if (std::isnan(value)) return 0;
  double rounded = std::round(value);  // exact, halves away from zero
  constexpr double kTwoTo63 = 0x1p63;
  if (rounded >= kTwoTo63) return std::numeric_limits<int64_t>::max();
  if (rounded < -kTwoTo63) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(rounded);
}
