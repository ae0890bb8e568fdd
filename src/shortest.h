// The shortest decimal that reads back as a double: the digits std::to_chars gives without a
// precision, at a fraction of its cost, for the magnitudes a data file holds. Every double in
// [kShortestDecimalLow, kShortestDecimalHigh), which holds [1e-5, 1e16), gets exactly the digits
// and exponent std::to_chars gives; everything else is declined, so a caller keeps its own way for
// those.
#pragma once

#include <cstdint>
#include <optional>

// A decimal `digits` × 10^`exponent`, digits without trailing zeros.
struct Decimal {
  uint64_t digits;
  int exponent;

  bool operator==(const Decimal&) const = default;
};

// The doubles shortest_decimal covers: kShortestDecimalLow <= value < kShortestDecimalHigh.
inline constexpr double kShortestDecimalLow = 0x1p-37;  // about 7.3e-12
inline constexpr double kShortestDecimalHigh = 0x1p54;  // about 1.8e16

// The shortest decimal that reads back as `value` (positive, finite), the one nearest to it when
// several are as short: the digits std::to_chars gives. std::nullopt outside the range this covers
// (zero, negative, infinite and NaN values included).
std::optional<Decimal> shortest_decimal(double value);
