#include "decimal.h"

#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdlib>

namespace {

__extension__ using uint128 = unsigned __int128;

// The exact path relies on each double operation rounding once, to double.
static_assert(FLT_EVAL_METHOD == 0);

// 10^22 is the largest power of ten a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Below kMinExponent even the largest significand gives less than the smallest
// normal double; above kMaxExponent every result overflows.
constexpr int kMinExponent = -326;
constexpr int kMaxExponent = 308;

// floor(q · log2 5) in fixed point; building the table checks it for every q.
constexpr int floor_log2_pow5(int q) { return (q * 152170) >> 16; }

// The first 128 bits of 5^q, truncated: 5^q = (high · 2^64 + low + f) ·
// 2^(floor_log2_pow5(q) - 127) with 0 <= f < 1, and f = 0 up to
// kLastExactPowerOfFive.
struct PowerOfFive {
  uint64_t high;
  uint64_t low;
};
constexpr int kLastExactPowerOfFive = 55;
static_assert(floor_log2_pow5(kLastExactPowerOfFive) < 128 &&
              floor_log2_pow5(kLastExactPowerOfFive + 1) >= 128);

// An unsigned integer in 32-bit words, least significant first, wide enough
// for 5^kMaxExponent · 2^kPowerScale and for the 2^kReciprocalScale that the
// negative powers divide.
using Wide = std::array<uint32_t, 28>;
constexpr int kPowerScale = 128;
constexpr int kReciprocalScale = 28 * 32 - 1;

constexpr int bit_length(const Wide& x) {
  for (int i = static_cast<int>(x.size()) - 1; i >= 0; --i) {
    if (x[i] != 0) return 32 * i + std::bit_width(x[i]);
  }
  return 0;
}

constexpr Wide times_five(Wide x) {
  uint64_t carry = 0;
  for (uint32_t& word : x) {
    uint64_t product = uint64_t{word} * 5 + carry;
    word = static_cast<uint32_t>(product);
    carry = product >> 32;
  }
  return x;
}

constexpr Wide divided_by_five(Wide x) {
  uint64_t remainder = 0;
  for (auto word = x.rbegin(); word != x.rend(); ++word) {
    uint64_t dividend = remainder << 32 | *word;
    *word = static_cast<uint32_t>(dividend / 5);
    remainder = dividend % 5;
  }
  return x;
}

// The 64 bits of x from bit `from` up.
constexpr uint64_t bits_from(const Wide& x, int from) {
  uint128 bits = 0;
  for (int i = 2; i >= 0; --i) {
    size_t word = static_cast<size_t>(from / 32 + i);
    bits = bits << 32 | (word < x.size() ? x[word] : 0);
  }
  return static_cast<uint64_t>(bits >> (from % 32));
}

// The entry for 5^q from x = 5^q · 2^scale, truncated. The build stops in
// std::abort if x is shorter than 128 bits or the entry's exponent is not
// floor_log2_pow5(q) - 127.
consteval PowerOfFive leading_bits(const Wide& x, int scale, int q) {
  int first_bit = bit_length(x) - 128;
  if (first_bit < 0 || first_bit - scale != floor_log2_pow5(q) - 127) std::abort();
  return {bits_from(x, first_bit + 64), bits_from(x, first_bit)};
}

consteval std::array<PowerOfFive, kMaxExponent - kMinExponent + 1> powers_of_five() {
  std::array<PowerOfFive, kMaxExponent - kMinExponent + 1> table{};
  Wide power{};
  power[kPowerScale / 32] = 1;
  for (int q = 0; q <= kMaxExponent; ++q, power = times_five(power)) {
    table[q - kMinExponent] = leading_bits(power, kPowerScale, q);
  }
  // floor(floor(a / 5) / 5) = floor(a / 25): dividing again and again keeps
  // floor(2^kReciprocalScale / 5^n) exact, and long enough for 128 bits.
  Wide reciprocal{};
  reciprocal.back() = uint32_t{1} << 31;
  for (int q = -1; q >= kMinExponent; --q) {
    reciprocal = divided_by_five(reciprocal);
    table[q - kMinExponent] = leading_bits(reciprocal, kReciprocalScale, q);
  }
  return table;
}

constexpr auto kPowersOfFive = powers_of_five();

// 5^n for every n with 5^n < 2^64.
constexpr auto kSmallPowersOfFive = [] {
  std::array<uint64_t, 28> powers{1};
  for (size_t n = 1; n < powers.size(); ++n) powers[n] = powers[n - 1] * 5;
  return powers;
}();

// significand · 10^exponent for the decimals that lie on a double or midway
// between two, which the truncated powers cannot tell from their neighbours.
// All have a negative exponent (with a nonnegative one the power is exact) and
// are v · 2^exponent with v = significand / 5^-exponent a whole number. Out of
// line, the common path saves fewer registers.
[[gnu::noinline]] std::optional<double> exact_decimal(uint64_t significand, int exponent) {
  if (exponent >= 0 || -exponent >= static_cast<int>(kSmallPowersOfFive.size())) {
    return std::nullopt;
  }
  // Both operands exact doubles: the one rounding is the right one.
  if (significand <= uint64_t{1} << 53 && exponent >= -22) {
    return static_cast<double>(significand) / kExactPowersOfTen[-exponent];
  }
  // Converting v rounds once; the power of two scales it exactly.
  uint64_t power = kSmallPowersOfFive[-exponent];
  if (significand % power != 0) return std::nullopt;
  return std::ldexp(static_cast<double>(significand / power), exponent);
}

}  // namespace

std::optional<double> nearest_double(uint64_t significand, int exponent) {
  if (significand == 0) return 0.0;
  if (exponent < kMinExponent || exponent > kMaxExponent) return std::nullopt;

  // significand · 10^exponent = w · 2^-shift · (T + f) · 2^(e + exponent), with
  // w the significand moved up to bit 63 and (T + f) · 2^e the power of five.
  // The product P = w · T, all 192 bits of it, lies in [2^190, 2^192) and at
  // most w < 2^64 below the exact w · (T + f), on it when f = 0.
  const PowerOfFive& power = kPowersOfFive[exponent - kMinExponent];
  int shift = std::countl_zero(significand);
  uint64_t w = significand << shift;
  uint128 low_product = uint128{w} * power.low;
  uint128 upper = uint128{w} * power.high + (low_product >> 64);
  uint64_t high = static_cast<uint64_t>(upper >> 64);  // P's bits 128 to 191
  uint64_t middle = static_cast<uint64_t>(upper);      // 64 to 127
  uint64_t lowest = static_cast<uint64_t>(low_product);

  // P's leading one is bit 63 or 62 of high: 53 bits from it, then the half
  // bit, then the rest, of which high holds at least the lowest 9 bits.
  int top = static_cast<int>(high >> 63);
  uint64_t with_half = high >> (9 + top);
  bool exact = 0 <= exponent && exponent <= kLastExactPowerOfFive;
  // Doubles and the midpoints between them fall on multiples of 2^137 in P.
  // Unless P's bits 64 to 136 are all ones, adding less than 2^64 cannot reach
  // the next one, so the exact product rounds as P does, and it is never a
  // tie, lying strictly above P. The decimals on a double or a midpoint land
  // there.
  if (!exact && (high & 0x1ff) == 0x1ff && middle == ~uint64_t{0}) {
    return exact_decimal(significand, exponent);
  }
  // The power of two of P's leading one, 190 + top, once scaled.
  int binary_exponent = floor_log2_pow5(exponent) + exponent + 63 + top - shift;
  if (binary_exponent < -1022) return std::nullopt;  // subnormal rounding differs

  bool tie = exact && (high & ((uint64_t{1} << (9 + top)) - 1)) == 0 && middle == 0 && lowest == 0;
  // Up when past the half, or on it and the mantissa is odd.
  uint64_t mantissa = (with_half >> 1) + (with_half & ((with_half >> 1) | !tie) & 1);
  // The mantissa's leading one adds to the exponent field, twice when
  // rounding reached 2^53.
  uint64_t bits = (uint64_t(binary_exponent + 1022) << 52) + mantissa;
  if (bits >= uint64_t{0x7ff} << 52) return std::nullopt;  // overflow
  return std::bit_cast<double>(bits);
}
