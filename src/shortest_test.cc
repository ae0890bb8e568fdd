#include "shortest.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// The digits and exponent std::to_chars gives, read from its scientific form "d.ddde±XX".
Decimal to_chars_decimal(double value) {
  char text[64];
  const char* end =
      std::to_chars(text, text + sizeof text, value, std::chars_format::scientific).ptr;
  Decimal decimal{0, 0};
  int digit_count = 0;
  const char* p = text;
  for (; *p != 'e'; ++p) {
    if (*p == '.') continue;
    decimal.digits = decimal.digits * 10 + static_cast<uint64_t>(*p - '0');
    ++digit_count;
  }
  ++p;
  if (*p == '+') ++p;
  std::from_chars(p, end, decimal.exponent);
  decimal.exponent -= digit_count - 1;
  return decimal;
}

std::string show(double value) {
  char text[64];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr) + " (" +
         std::string(text,
                     std::to_chars(text, text + sizeof text, value, std::chars_format::hex).ptr) +
         ")";
}

bool covered(double value) { return value >= kShortestDecimalLow && value < kShortestDecimalHigh; }

// Empty when shortest_decimal agrees with std::to_chars on `value` or declines it outside the
// covered range; otherwise what went wrong.
std::string mismatch(double value) {
  std::optional<Decimal> got = shortest_decimal(value);
  if (!got) return covered(value) ? show(value) + " declined" : "";
  Decimal want = to_chars_decimal(value);
  if (*got == want) return "";
  return show(value) + ": " + std::to_string(got->digits) + "e" + std::to_string(got->exponent) +
         ", std::to_chars " + std::to_string(want.digits) + "e" + std::to_string(want.exponent);
}

double from_bits(uint64_t bits) { return std::bit_cast<double>(bits); }
uint64_t to_bits(double value) { return std::bit_cast<uint64_t>(value); }

TEST(ShortestDecimal, GivesTheShortestNearestDigits) {
  struct Case {
    double value;
    Decimal expected;
  };
  const Case cases[] = {
      {1543.1417800478118, {15431417800478118, -13}},
      {172.59606898098485, {17259606898098485, -14}},
      {0.06176805174810649, {6176805174810649, -17}},
      {0.1, {1, -1}},
      {1500.0, {15, 2}},
      {1.0, {1, 0}},
      {1e-5, {1, -5}},
      {1e15, {1, 15}},
      {9999999999999998.0, {9999999999999998, 0}},
      {0x1p53 + 2, {9007199254740994, 0}},
      {std::nextafter(1e16, 0.0), {9999999999999998, 0}},
      {1e16, {1, 16}},
      {kShortestDecimalLow, {7275957614183426, -27}},
      {std::nextafter(kShortestDecimalHigh, 0.0), {18014398509481982, 0}},
      // At a power of two the interval below is half as wide as above.
      {0x1p-20, {95367431640625, -20}},
      {0x1p40, {1099511627776, 0}},
      // Two shortest decimals equally near: the even one.
      {0x1p50 + 0.25, {11258999068426242, -1}},
      {0x1p50 + 0.75, {11258999068426248, -1}},
      {0x1p47 + 0.125, {14073748835532812, -2}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shortest_decimal(c.value), c.expected) << show(c.value);
    EXPECT_EQ(mismatch(c.value), "");
  }
}

TEST(ShortestDecimal, DeclinesWhatItDoesNotCover) {
  const double values[] = {0.0,
                           -0.0,
                           -1.0,
                           std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::denorm_min(),
                           std::nextafter(kShortestDecimalLow, 0.0),
                           kShortestDecimalHigh,
                           1e300};
  for (double value : values) EXPECT_EQ(shortest_decimal(value), std::nullopt) << show(value);
}

// Doubles of every kind in and around the covered range, each checked against std::to_chars.
TEST(ShortestDecimal, MatchesToChars) {
  std::mt19937_64 random(20240611);
  std::vector<double> values;

  // Uniform bit patterns: every binary exponent equally often, and a few beyond either bound.
  std::uniform_int_distribution<uint64_t> pattern(to_bits(0x1p-40), to_bits(0x1p57));
  for (int i = 0; i < 300'000; ++i) values.push_back(from_bits(pattern(random)));

  // Powers of ten and two with their neighbours a few ulps away and random ones further out. The
  // powers of two are the doubles whose fraction bits are all zero; both kinds hold the bounds of
  // the covered range and of [1e-5, 1e16).
  std::vector<double> powers;
  for (int p = -12; p <= 17; ++p) powers.push_back(std::pow(10.0, p));
  for (int p = -40; p <= 56; ++p) powers.push_back(std::ldexp(1.0, p));
  std::uniform_int_distribution<int64_t> far(-(int64_t{1} << 30), int64_t{1} << 30);
  for (double power : powers) {
    for (int64_t step = -4; step <= 4; ++step) values.push_back(from_bits(to_bits(power) + step));
    for (int i = 0; i < 200; ++i) values.push_back(from_bits(to_bits(power) + far(random)));
  }

  // Whole numbers of every length, and decimals with few digits such as 0.1 or 1500.
  std::uniform_int_distribution<int> bit_length(1, 54);
  for (int i = 0; i < 20'000; ++i) {
    int bits = bit_length(random);
    values.push_back(static_cast<double>(random() >> (64 - bits)));
  }
  const uint64_t few_digit_limits[] = {10, 100, 1'000, 10'000};
  std::uniform_int_distribution<int> exponent(-16, 16);
  for (int i = 0; i < 20'000; ++i) {
    std::string text = std::to_string(random() % few_digit_limits[random() % 4]) + "e" +
                       std::to_string(exponent(random));
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    values.push_back(value);
  }

  for (double value : values) ASSERT_EQ(mismatch(value), "");
}

}  // namespace
