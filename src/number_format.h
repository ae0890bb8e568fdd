// Numbers as the user sees them, rounded from the exact value of a double.
#pragma once

#include <cstdint>
#include <string>

namespace vorn {

// Fixed-point with `decimals` (>= 0) digits, exact ties to even, never an
// exponent, however large the value; a negative value keeps its "-" even when
// it rounds to zero ("-0.00").
std::string format_fixed(double value, int decimals);

// The nearest whole number, halves away from zero, saturated to int64; NaN
// gives 0.
int64_t round_half_away(double value);

}  // namespace vorn
