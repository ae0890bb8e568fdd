// Scanning text eight bytes at a time: the long plain runs of vorn's input
// (indentation, ASCII strings) are skipped a word per step instead of a byte.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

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

}  // namespace word_scan
