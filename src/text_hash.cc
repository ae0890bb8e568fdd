#include "text_hash.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vorn {

namespace {

constexpr uint64_t kMultiplier = 0x9e3779b97f4a7c15;
constexpr uint64_t kLaneMultiplier = 0xc2b2ae3d27d4eb4f;

// The word at `bytes`, read as little-endian on every system.
uint64_t word_at(const char* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
  return word;
}

uint64_t mix_in(uint64_t lane, uint64_t word) {
  return std::rotl(lane + word * kLaneMultiplier, 31) * kMultiplier;
}

// Every bit of the result depends on every bit of `value`.
uint64_t avalanche(uint64_t value) {
  value ^= value >> 33;
  value *= 0xff51afd7ed558ccd;
  value ^= value >> 33;
  value *= 0xc4ceb9fe1a85ec53;
  value ^= value >> 33;
  return value;
}

}  // namespace

void TextHash::take_stripe(const char* stripe) {
  for (size_t lane = 0; lane < lanes_.size(); ++lane) {
    lanes_[lane] = mix_in(lanes_[lane], word_at(stripe + 8 * lane));
  }
}

void TextHash::add(std::string_view bytes) {
  if (bytes.empty()) return;  // whose data may be null, which memcpy never takes
  length_ += bytes.size();
  if (pending_size_ > 0) {
    size_t taken = std::min(bytes.size(), kStripe - pending_size_);
    std::memcpy(pending_.data() + pending_size_, bytes.data(), taken);
    pending_size_ += taken;
    bytes.remove_prefix(taken);
    if (pending_size_ < kStripe) return;
    take_stripe(pending_.data());
    pending_size_ = 0;
  }
  for (; bytes.size() >= kStripe; bytes.remove_prefix(kStripe)) take_stripe(bytes.data());
  std::memcpy(pending_.data(), bytes.data(), bytes.size());
  pending_size_ = bytes.size();
}

uint64_t TextHash::value() const {
  uint64_t value = length_ * kMultiplier;
  for (size_t lane = 0; lane < lanes_.size(); ++lane) {
    value = mix_in(value ^ std::rotl(lanes_[lane], static_cast<int>(7 * lane + 1)), lane + 1);
  }
  // The bytes past the last whole stripe, as words padded with zeros (the
  // length, mixed in above, tells a padding zero from a text's own).
  std::array<char, kStripe> tail{};
  std::memcpy(tail.data(), pending_.data(), pending_size_);
  for (size_t at = 0; at < pending_size_; at += 8) value = mix_in(value, word_at(tail.data() + at));
  return avalanche(value);
}

uint64_t text_hash(std::string_view bytes) {
  TextHash hash;
  hash.add(bytes);
  return hash.value();
}

}  // namespace vorn
