/*
 * Checks nearest_double against a fixed table and, on random input, against std::from_chars
 * reading the same decimal as text. The random tests aim at different risks: arbitrary decimals,
 * printed doubles, and points midway between two doubles, where rounding is hardest. Declining
 * counts as agreement in the comparison, so the table and the last test are what hold the function
 * to giving answers. Each generator has a constant seed, so a build repeats the same cases on
 * every run.
 */
#include "decimal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <string_view>

namespace {

// Stands for significand · 10^exponent, the two arguments nearest_double takes.
struct Decimal {
  uint64_t significand;
  int exponent;
};

std::string decimal_text(Decimal decimal) {
  return std::to_string(decimal.significand) + "e" + std::to_string(decimal.exponent);
}

std::string shortest(double value) {
  char text[32];
  // to_chars writes no terminating null, so the string is built from the start and the returned
  // end.
  return {text, std::to_chars(text, text + sizeof text, value).ptr};
}

// Valid for n from 0 to 19; 10^20 no longer fits in 64 bits.
uint64_t power_of_ten(int n) { return n == 0 ? 1 : 10 * power_of_ten(n - 1); }

// Text as to_chars writes it, "ddd.ddd" or "d.ddde+xx", split into its
// digits and the power of ten that scales them.
Decimal split(std::string_view text) {
  Decimal decimal{0, 0};
  // Without an 'e' the find result is clamped to the text's length, which then marks the absence
  // of an exponent.
  size_t e = std::min(text.find('e'), text.size());
  bool fraction = false;
  for (char c : text.substr(0, e)) {
    if (c == '.') {
      fraction = true;
      continue;
    }
    // With 19 digits held, a twentieth could overflow 64 bits, so it is dropped and counted in the
    // exponent instead.
    if (decimal.significand >= power_of_ten(18)) {  // the zeros that end a long whole number
      ++decimal.exponent;
      continue;
    }
    decimal.significand = decimal.significand * 10 + static_cast<unsigned>(c - '0');
    // Each digit after the point lowers the exponent by one: "1.5e+16" gives 15 and -1 here, then
    // 15 and 15 once the written power is added.
    decimal.exponent -= fraction;
  }
  if (e == text.size()) return decimal;
  // from_chars accepts a minus sign but no plus, so only the plus is stepped over.
  size_t digits = e + (text[e + 1] == '+' ? 2 : 1);
  int power = 0;
  std::from_chars(text.data() + digits, text.data() + text.size(), power);
  decimal.exponent += power;
  return decimal;
}

Decimal printed(double value, int precision) {
  char text[48];
  // The precision counts digits after the point, so 16 prints 17 significant digits and 18 prints
  // 19, the most that split keeps.
  return split({text, std::to_chars(text, text + sizeof text, value, std::chars_format::scientific,
                                    precision)
                          .ptr});
}

// The reference reading: the standard library on the decimal's text.
::testing::AssertionResult agrees_with_from_chars(Decimal decimal, bool* declined = nullptr) {
  std::optional<double> got = nearest_double(decimal.significand, decimal.exponent);
  if (declined != nullptr) *declined = !got;
  // A declined decimal passes, so a caller that cares how often this happens must look at
  // declined.
  if (!got) return ::testing::AssertionSuccess();
  std::string text = decimal_text(decimal);
  double expected = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), expected);
  // from_chars reports overflow and underflow as errors, and nearest_double has to decline in
  // those cases.
  if (error != std::errc{}) {
    return ::testing::AssertionFailure() << text << " gave " << shortest(*got) << ", out of range";
  }
  // Comparing bits also tells +0.0 from -0.0, which == would treat as equal.
  if (std::bit_cast<uint64_t>(*got) != std::bit_cast<uint64_t>(expected)) {
    return ::testing::AssertionFailure()
           << text << " gave " << shortest(*got) << " instead of " << shortest(expected);
  }
  return ::testing::AssertionSuccess();
}

TEST(NearestDoubleTest, EdgeCases) {
  struct Case {
    uint64_t significand;
    int exponent;
    std::optional<double> nearest;  // nullopt: must decline
  };
  constexpr uint64_t k2To53 = uint64_t{1} << 53;
  constexpr double kMax = std::numeric_limits<double>::max();
  constexpr double kMinNormal = std::numeric_limits<double>::min();
  const Case cases[] = {
      {0, 0, 0.0},
      {0, -400, 0.0},
      {0, 400, 0.0},
      {1, 0, 1.0},
      {5, -1, 0.5},
      {15000, -1, 1500.0},
      {22517998136852485, -1, 2251799813685248.5},  // on a double, with more than 53 bits
      {90071992547409930, -1, 9007199254740992.0},  // a tie, with more than 53 bits
      {k2To53 - 1, 0, 9007199254740991.0},
      {k2To53, 0, 9007199254740992.0},
      {9007199254740993, 0, 9007199254740992.0},  // ties to even, down
      {9007199254740995, 0, 9007199254740996.0},  // ties to even, up
      {1, 22, 1e22},
      {1, 23, 1e23},  // a tie between two doubles
      {9999999999999999999u, 0, 1e19},
      {9999999999999999999u, -19, 1.0},
      {std::numeric_limits<uint64_t>::max(), 0, 18446744073709551616.0},
      {15431417800478118, -13, 1543.1417800478118},
      {6176805174810649, -17, 0.06176805174810649},
      {1, 308, 1e308},
      {17976931348623157, 292, kMax},
      {17976931348623158, 292, kMax},  // just under the midpoint to 2^1024
      {17976931348623159, 292, std::nullopt},
      {1, 309, std::nullopt},
      {22250738585072014, -324, kMinNormal},
      {22250738585072011, -324, std::nullopt},  // subnormal
      {1, -308, std::nullopt},
      {1, -307, 1e-307},
      {std::numeric_limits<uint64_t>::max(), -326, 1.8446744073709552e-307},
      {std::numeric_limits<uint64_t>::max(), -327, std::nullopt},
      {1, -400, std::nullopt},
      {1, std::numeric_limits<int>::min(), std::nullopt},
      {1, std::numeric_limits<int>::max(), std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<double> got = nearest_double(c.significand, c.exponent);
    std::string text = decimal_text({c.significand, c.exponent});
    // ASSERT stops the test on a mismatch, so the dereference of c.nearest below is reached only
    // when both hold a value.
    ASSERT_EQ(got.has_value(), c.nearest.has_value()) << text;
    if (got) {
      EXPECT_EQ(std::bit_cast<uint64_t>(*got), std::bit_cast<uint64_t>(*c.nearest))
          << text << " gave " << shortest(*got);
    }
  }
}

TEST(NearestDoubleTest, AgreesOnRandomDecimals) {
  std::mt19937_64 random(1);
  std::uniform_int_distribution<int> digits(1, 19);
  // Reaches past both ends of the accepted range [-326, 308], so the early refusals are exercised
  // too.
  std::uniform_int_distribution<int> exponents(-345, 330);
  for (int i = 0; i < 200'000; ++i) {
    // The digit count is drawn first to give short significands an equal share; drawn directly
    // from the whole range, about nine in ten would have 19 digits.
    int n = digits(random);
    uint64_t significand =
        std::uniform_int_distribution<uint64_t>(power_of_ten(n - 1), power_of_ten(n) - 1)(random);
    ASSERT_TRUE(agrees_with_from_chars({significand, exponents(random)}));
  }
}

// Random normal doubles written shortest and with 17, 18 and 19 digits, and
// the 19-digit decimals nearest the midpoint to the next double.
TEST(NearestDoubleTest, AgreesOnPrintedDoubles) {
  std::mt19937_64 random(2);
  // Biased exponents 0 and 2047 are left out, as they encode zero and subnormals, and infinities
  // and NaNs.
  std::uniform_int_distribution<uint64_t> biased_exponents(1, 2046);
  for (int i = 0; i < 40'000; ++i) {
    // The shift leaves 52 random mantissa bits and the sign stays clear, which split needs because
    // it handles no minus sign.
    uint64_t bits = biased_exponents(random) << 52 | (random() >> 12);
    double value = std::bit_cast<double>(bits);
    // Either form identifies its double uniquely, so an answer must equal value itself, not merely
    // agree with from_chars.
    Decimal round_trips[] = {split(shortest(value)), printed(value, 16)};
    for (Decimal decimal : round_trips) {
      std::optional<double> got = nearest_double(decimal.significand, decimal.exponent);
      if (got) {
        ASSERT_EQ(*got, value) << decimal_text(decimal);
      }
    }
    for (int precision : {16, 17, 18})
      ASSERT_TRUE(agrees_with_from_chars(printed(value, precision)));

    Decimal low = printed(value, 18);
    Decimal high = printed(std::nextafter(value, INFINITY), 18);
    // The significands can be subtracted only when they share a scale, which fails where the two
    // doubles straddle a power of ten.
    if (high.exponent != low.exponent) continue;
    // Halving the difference avoids the sum of two 19-digit numbers, which can exceed 64 bits.
    uint64_t middle = low.significand + (high.significand - low.significand) / 2;
    for (uint64_t near : {middle - 1, middle, middle + 1}) {
      ASSERT_TRUE(agrees_with_from_chars({near, low.exponent}));
    }
  }
}

// Midpoints between adjacent doubles that 19 digits write exactly: n · 2^j
// with n odd and of 54 bits, n = u · 5^a so that the decimal is
// u · 2^(j-a) · 10^a or u · 5^(a-j) · 10^j; and their neighbours.
TEST(NearestDoubleTest, AgreesOnExactMidpoints) {
  __extension__ using uint128 = unsigned __int128;
  std::mt19937_64 random(3);
  for (int i = 0; i < 40'000; ++i) {
    // 23 is the largest useful a: 5^23 is still below 2^54, while 5^24 is above it and leaves no
    // u.
    int a = std::uniform_int_distribution<int>(0, 23)(random);
    uint64_t power = 1;
    for (int k = 0; k < a; ++k) power *= 5;
    // u · power in [2^53, 2^54).
    uint64_t u = std::uniform_int_distribution<uint64_t>(((uint64_t{1} << 53) + power - 1) / power,
                                                         ((uint64_t{1} << 54) - 1) / power)(random);
    // An odd u times an odd power of five makes n odd, and so a midpoint. Raising an even u by one
    // can push n to 2^54 or beyond, which the next line filters out.
    u |= 1;
    if (u * power >= uint64_t{1} << 54) continue;
    int j = std::uniform_int_distribution<int>(a - 4, a + 10)(random);
    uint128 significand = u;
    // At most one of these loops runs. With a = 2 and j = 5, u · 25 · 2^5 becomes 8u · 10^2; with
    // a = 5 and j = 3, u · 5^5 · 2^3 becomes 25u · 10^3.
    for (int k = a; k < j; ++k) significand *= 2;
    for (int k = j; k < a; ++k) significand *= 5;
    if (significand >= power_of_ten(19)) continue;
    uint64_t midpoint = static_cast<uint64_t>(significand);
    for (uint64_t near : {midpoint - 1, midpoint, midpoint + 1}) {
      // The smaller of a and j counts the factors of ten taken out, and is negative when j is.
      ASSERT_TRUE(agrees_with_from_chars({near, std::min(a, j)}));
    }
  }
}

TEST(NearestDoubleTest, RarelyDeclinesSeventeenDigits) {
  std::mt19937_64 random(4);
  std::uniform_int_distribution<uint64_t> significands(power_of_ten(16), power_of_ten(17) - 1);
  std::uniform_int_distribution<int> exponents(-25, 5);
  constexpr int kCount = 100'000;
  int declines = 0;
  for (int i = 0; i < kCount; ++i) {
    bool declined = false;
    ASSERT_TRUE(agrees_with_from_chars({significands(random), exponents(random)}, &declined));
    declines += declined;
  }
  // Among them the decimals on a double or a midpoint, about 0.8 %, which
  // the product alone cannot tell.
  EXPECT_LT(declines, kCount / 1000);
}

}  // namespace
