// Scanning text eight bytes at a time: the long plain runs of vorn's input
// (indentation, ASCII strings) are skipped a word per step instead of a byte.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vorn {

namespace word_scan {

constexpr uint64_t kOnes = 0x0101010101010101;
constexpr uint64_t kHighBits = 0x8080808080808080;

constexpr uint64_t repeat(unsigned char byte) { return kOnes * byte; }

// The eight bytes at `p`, the first in the lowest bits on every machine.
inline uint64_t load(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
  return word;
}

// The high bit of each byte of `word` below `bound` (at most 0x80). Exact
// for the lowest such byte; bytes above it may be marked too, so only the
// lowest mark is to be used.
constexpr uint64_t bytes_below(uint64_t word, unsigned char bound) {
  return (word - repeat(bound)) & ~word & kHighBits;
}

// The high bit of each byte of `word` equal to `byte`, as exact as bytes_below.
constexpr uint64_t bytes_equal(uint64_t word, unsigned char byte) {
  return bytes_below(word ^ repeat(byte), 1);
}

// The index of the first marked byte of a non-zero mark word.
constexpr unsigned first_marked(uint64_t marks) {
  return static_cast<unsigned>(std::countr_zero(marks)) / 8;
}

// Whether the `n` bytes at `a` and at `b` are equal. Member names are short,
// and two overlapping loads of a fixed size compare them without the call
// that memcmp of an unknown size costs; nothing outside the bytes is read.
inline bool equal_bytes(const char* a, const char* b, size_t n) {
  auto same = [&]<typename Word>(Word) {
    Word wa[2], wb[2];
    std::memcpy(&wa[0], a, sizeof(Word));
    std::memcpy(&wb[0], b, sizeof(Word));
    std::memcpy(&wa[1], a + n - sizeof(Word), sizeof(Word));
    std::memcpy(&wb[1], b + n - sizeof(Word), sizeof(Word));
    return wa[0] == wb[0] && wa[1] == wb[1];
  };
  if (n > 16) return std::memcmp(a, b, n) == 0;
  if (n >= 8) return same(uint64_t{});
  if (n >= 4) return same(uint32_t{});
  if (n >= 2) return same(uint16_t{});
  return n == 0 || *a == *b;
}

// The end of the plain run of a JSON string's bytes that starts at `pos` in
// `text`: the first closing quote, escape, control character (which must be
// escaped) or byte of a non-ASCII sequence (whose sequences are checked on
// the way), or the end of the text.
inline size_t string_run_end(std::string_view text, size_t pos) {
  for (; text.size() - pos >= 8; pos += 8) {
    uint64_t word = load(text.data() + pos);
    uint64_t stops = bytes_below(word, 0x20) | bytes_equal(word, '"') | bytes_equal(word, '\\') |
                     (word & kHighBits);
    if (stops) return pos + first_marked(stops);
  }
  auto ends_run = [](unsigned char c) { return c < 0x20 || c == '"' || c == '\\' || c >= 0x80; };
  while (pos < text.size() && !ends_run(static_cast<unsigned char>(text[pos]))) ++pos;
  return pos;
}

}  // namespace word_scan

}  // namespace vorn
