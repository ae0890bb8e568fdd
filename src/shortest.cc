#include "shortest.h"

#include <array>
#include <bit>

// A double is c·2^q with c in [2^52, 2^53). The reals that read back as it (round to nearest,
// ties to even) lie within half an ulp, 2^(q-1), of it, the ends included when c is even; at a
// power of two the double below is nearer, so the lower end is only 2^(q-2) away.
//
// With 10^k <= width < 10^(k+1) for that interval's width, the shortest decimals in it follow:
// - at most one multiple of 10^(k+1) fits; any decimal with fewer digits would be one, so if one
//   fits it is the answer;
// - otherwise the shortest are multiples of 10^k. With s·10^k <= value < (s+1)·10^k, at least one
//   of these two fits (the interval holds the value and is at least 10^k wide, exactly so only
//   at q = 0, where s is the value itself), every other multiple is farther from the value, and s
//   and s+1 have as many digits (s+1 = 10^j would be a multiple of 10^(k+1)). The one that fits
//   wins, the nearer if both do, the even one on a tie.
//
// Over the covered range k <= 0 and n = -k <= 27, so 10^n = 5^n·2^n has an exact 64-bit
// significand, and value·10^n, the ulp scaled alike and everything derived from them are whole
// multiples of 2^-64 below 2^122: one 64×64-bit product and exact sums and comparisons decide, with
// no rounding to analyse.

namespace {

__extension__ typedef unsigned __int128 u128;

constexpr int kFractionBits = 52;
constexpr int kExponentBias = 1075;  // q = biased exponent - kExponentBias

constexpr int kMinQ = -89;  // kShortestDecimalLow = 2^52 · 2^-89
constexpr int kMaxQ = 1;    // kShortestDecimalHigh = 2^53 · 2^1, the first double with q = 2
constexpr int kMaxN = 27;   // 5^27 < 2^64 <= 5^28
static_assert(kShortestDecimalLow == 0x1p52 * 0x1p-89 && kShortestDecimalHigh == 0x1p53 * 0x1p1);
constexpr uint64_t kLowBits = std::bit_cast<uint64_t>(kShortestDecimalLow);
constexpr uint64_t kHighBits = std::bit_cast<uint64_t>(kShortestDecimalHigh);

// 10^n = significand · 2^binary_exponent exactly, with the significand's top bit set.
struct PowerOfTen {
  uint64_t significand;
  int binary_exponent;
};

constexpr std::array<PowerOfTen, kMaxN + 1> kPowersOfTen = [] {
  std::array<PowerOfTen, kMaxN + 1> powers{};
  for (int n = 0; n <= kMaxN; ++n) {
    uint64_t five = 1;
    for (int i = 0; i < n; ++i) five *= 5;
    int zeros = std::countl_zero(five);
    powers[n] = {five << zeros, n - zeros};
  }
  return powers;
}();

// floor(log10(width)) for width 2^q (`symmetric`) or 3/4·2^q, in fixed point: 315653 / 2^20 is
// log10(2) and 131008 / 2^20 is -log10(3/4), close enough over the covered q (checked below).
constexpr int width_decimal_exponent(int q, bool symmetric) {
  return (q * 315653 - (symmetric ? 0 : 131008)) >> 20;
}

// Where the product c·significand of value·10^n = c·significand·2^(q+binary_exponent) must be
// shifted to put its binary point at 2^64.
constexpr int point_shift(int q, int k) { return q + kPowersOfTen[-k].binary_exponent + 64; }

// Whether 10^k <= m/4 · 2^q < 10^(k+1), for k <= 0 and q <= 1, in integers.
constexpr bool brackets(int k, int m, int q) {
  u128 two_power = u128{1} << (2 - q);  // 10^k <= m·2^(q-2)  <=>  2^(2-q) <= m·10^-k
  u128 scaled = static_cast<u128>(m);
  for (int i = 0; i < -k; ++i) scaled *= 10;
  return two_power <= scaled && scaled < 10 * two_power;
}

constexpr bool exponents_hold() {
  for (int q = kMinQ; q <= kMaxQ; ++q) {
    for (bool symmetric : {true, false}) {
      int k = width_decimal_exponent(q, symmetric);
      if (k > 0 || k < -kMaxN || !brackets(k, symmetric ? 4 : 3, q)) return false;
      // c shifted stays below 2^64, and half an ulp, significand·2^(shift-1), is whole.
      if (point_shift(q, k) < 1 || point_shift(q, k) > 11) return false;
    }
  }
  for (const PowerOfTen& power : kPowersOfTen) {
    if (power.significand % 2 != 0) return false;  // a quarter ulp is whole
  }
  return true;
}
static_assert(exponents_hold());

uint64_t high(u128 x) { return static_cast<uint64_t>(x >> 64); }
uint64_t low(u128 x) { return static_cast<uint64_t>(x); }

}  // namespace

std::optional<Decimal> shortest_decimal(double value) {
  // Positive doubles order as their bits do; negative ones, infinities and NaNs lie beyond.
  uint64_t bits = std::bit_cast<uint64_t>(value);
  if (bits - kLowBits >= kHighBits - kLowBits) return std::nullopt;
  uint64_t fraction = bits & ((uint64_t{1} << kFractionBits) - 1);
  uint64_t c = fraction | uint64_t{1} << kFractionBits;
  int q = static_cast<int>(bits >> kFractionBits) - kExponentBias;
  bool symmetric = fraction != 0;
  int k = width_decimal_exponent(q, symmetric);
  uint64_t significand = kPowersOfTen[-k].significand;
  int shift = point_shift(q, k);

  // value / 10^k and the ends of the interval in units of 2^-64, an end one unit inside when it
  // does not read back as the value. The significand is even, so a quarter ulp is whole too.
  u128 scaled = u128{c << shift} * significand;
  u128 half_ulp = u128{significand} << (shift - 1);
  bool ends_out = c % 2 != 0;
  u128 lower = scaled - (symmetric ? half_ulp : half_ulp >> 1) + ends_out;
  u128 upper = scaled + half_ulp - ends_out;
  // Multiples of 10^k from `lowest` to `highest` fit, and s·10^k <= value < (s+1)·10^k.
  uint64_t lowest = high(lower) + (low(lower) != 0);
  uint64_t highest = high(upper);
  uint64_t s = high(scaled);

  // Selecting without branches: which way each comparison goes is as good as random.
  uint64_t tenths = s / 10;
  bool low_ten_fits = tenths * 10 >= lowest;
  bool by_tens = low_ten_fits | (tenths * 10 + 10 <= highest);
  constexpr uint64_t kHalf = uint64_t{1} << 63;
  uint64_t past_s = low(scaled);  // value - s·10^k
  bool s_nearer = (past_s < kHalf) | ((past_s == kHalf) & (s % 2 == 0));
  bool take_s = (s >= lowest) & ((s + 1 > highest) | s_nearer);
  // by_tens ? ... : ..., with masks, which g++ would otherwise compile to a branch.
  uint64_t tens_mask = 0 - uint64_t{by_tens};
  uint64_t digits = ((tenths + !low_ten_fits) & tens_mask) | ((s + !take_s) & ~tens_mask);
  Decimal decimal{digits, k + by_tens};
  // Only a multiple of 10^(k+1) can have more zeros to drop, and rarely does.
  while (decimal.digits % 10 == 0) {
    decimal.digits /= 10;
    ++decimal.exponent;
  }
  return decimal;
}
