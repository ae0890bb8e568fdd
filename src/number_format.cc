#include "number_format.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace vorn {

std::string format_fixed(double value, int decimals) {
  // A sign, the 309 integer digits of the largest double, the point; the
  // usual short result then fits the string without an allocation.
  constexpr size_t kMostDigits = 311;
  auto room = kMostDigits + static_cast<size_t>(decimals);
  char buffer[kMostDigits + 32];
  std::string large;
  char* start = buffer;
  if (room > sizeof buffer) {
    large.resize(room);
    start = large.data();
  }
  // Fixed notation with a precision prints the exact binary value correctly
  // rounded, ties to even.
  char* end = std::to_chars(start, start + room, value, std::chars_format::fixed, decimals).ptr;
  return std::string(start, end);
}

int64_t round_half_away(double value) {
  if (std::isnan(value)) return 0;
  // Not std::round, which some C runtimes get wrong (MinGW's rounds the
  // largest double below one half to 1). The fraction is exact: subtracting
  // the whole part of a double loses no bits.
  double rounded = std::trunc(value);
  if (std::fabs(value - rounded) >= 0.5) rounded += std::copysign(1.0, value);
  constexpr double kTwoTo63 = 0x1p63;
  if (rounded >= kTwoTo63) return std::numeric_limits<int64_t>::max();
  if (rounded < -kTwoTo63) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(rounded);
}

}  // namespace vorn
