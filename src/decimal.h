// The double nearest to a decimal number given as a significand and a power of
// ten, for readers that split number text into digits and exponent themselves.
//
// It is never wrong: it answers only when the rounding is certain and declines
// otherwise, leaving the caller to a full conversion. It declines every
// exponent outside [-326, 308] and every result that is not a normal double
// (subnormal, zero or infinite). Beyond those it declines only decimals that
// come within 2^-74 units in the last place of a double, a midpoint or a
// quarter point between two without lying on one, which numbers of up to 19
// digits practically never do; those on one are read exactly.
#pragma once

#include <cstdint>
#include <optional>

// The double nearest to significand × 10^exponent, ties to even, when that is
// decided cheaply; std::nullopt when the caller must use a full conversion.
// A zero significand gives +0.0 whatever the exponent.
std::optional<double> nearest_double(uint64_t significand, int exponent);
