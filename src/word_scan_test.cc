#include "word_scan.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <random>

namespace vorn {

namespace {

using namespace word_scan;

TEST(WordScanTest, LoadPutsTheFirstByteLowest) {
  const char bytes[] = "\x01\x02\x03\x04\x05\x06\x07\x08\x09";
  EXPECT_EQ(load(bytes), 0x0807060504030201u);
  EXPECT_EQ(load(bytes + 1), 0x0908070605040302u);
  EXPECT_EQ(repeat(0x20), 0x2020202020202020u);
}

// The word of eight bytes, the first lowest, as load gives it.
uint64_t word_of(const std::array<unsigned char, 8>& bytes) {
  uint64_t word = 0;
  for (size_t i = 8; i-- > 0;) word = (word << 8) | bytes[i];
  return word;
}

std::optional<unsigned> first_where(const std::array<unsigned char, 8>& bytes, auto matches) {
  for (unsigned i = 0; i < 8; ++i) {
    if (matches(bytes[i])) return i;
  }
  return std::nullopt;
}

// Each check compares the lowest mark with a byte-by-byte search, on words
// made mostly of the values next to the bound (where a borrow or a lost high
// bit would show) and at the ends of the byte range.
TEST(WordScanTest, TheLowestMarkIsTheFirstMatchingByte) {
  std::mt19937 random(2027);
  for (int bound_value : {0x01, 0x20, 0x21, 0x5D, 0x80}) {
    // '"', '\\', ' ' and the ends of the byte range
    for (int byte_value : {0x22, 0x5C, 0x20, 0x00, 0x7F, 0x80, 0xFF}) {
      const auto bound = static_cast<unsigned char>(bound_value);
      const auto byte = static_cast<unsigned char>(byte_value);
      const unsigned char near[] = {0,
                                    1,
                                    static_cast<unsigned char>(bound - 1),
                                    bound,
                                    static_cast<unsigned char>(bound + 1),
                                    static_cast<unsigned char>(byte - 1),
                                    byte,
                                    static_cast<unsigned char>(byte + 1),
                                    0x7F,
                                    0x80,
                                    0xFF};
      for (int round = 0; round < 2000; ++round) {
        std::array<unsigned char, 8> bytes;
        for (unsigned char& b : bytes) {
          b = random() % 4 == 0 ? static_cast<unsigned char>(random())
                                : near[random() % std::size(near)];
        }
        uint64_t word = word_of(bytes);

        uint64_t below = bytes_below(word, bound);
        auto first_below = first_where(bytes, [&](unsigned char b) { return b < bound; });
        ASSERT_EQ(below != 0, first_below.has_value()) << std::hex << word << " below " << +bound;
        if (first_below) {
          ASSERT_EQ(first_marked(below), *first_below) << std::hex << word;
        }

        uint64_t equal = bytes_equal(word, byte);
        auto first_equal = first_where(bytes, [&](unsigned char b) { return b == byte; });
        ASSERT_EQ(equal != 0, first_equal.has_value()) << std::hex << word << " equal " << +byte;
        if (first_equal) {
          ASSERT_EQ(first_marked(equal), *first_equal) << std::hex << word;
        }
      }
    }
  }
}

TEST(WordScanTest, FirstMarkedCountsBytes) {
  for (unsigned i = 0; i < 8; ++i) {
    EXPECT_EQ(first_marked(uint64_t{0x80} << (8 * i)), i);
    EXPECT_EQ(first_marked(kHighBits << (8 * i)), i);  // later marks do not count
  }
}

// Every length the short paths cover and past them, a difference at every
// position, in buffers of exactly `n` bytes, so that a read outside them is
// seen by the address sanitizer build.
TEST(WordScanTest, EqualBytesComparesExactlyTheGivenBytes) {
  for (size_t n = 0; n <= 40; ++n) {
    auto a = std::make_unique<char[]>(n);
    auto b = std::make_unique<char[]>(n);
    for (size_t i = 0; i < n; ++i) a[i] = b[i] = static_cast<char>('a' + i % 26);
    EXPECT_TRUE(equal_bytes(a.get(), b.get(), n)) << n;
    for (size_t i = 0; i < n; ++i) {
      b[i] ^= 0x01;
      EXPECT_FALSE(equal_bytes(a.get(), b.get(), n)) << n << " differ at " << i;
      b[i] ^= static_cast<char>(0x81);  // the high bit alone
      EXPECT_FALSE(equal_bytes(a.get(), b.get(), n)) << n << " differ at " << i;
      b[i] = a[i];
    }
  }
}

}  // namespace

}  // namespace vorn
