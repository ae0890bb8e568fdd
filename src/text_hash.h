// A 64-bit hash of a text, taken in pieces: what binds a journal to the text
// it replaces and to the text it holds (journal.h). Not a defence against
// anyone who chooses texts to collide (the journal's owner is what is
// trusted); only a text that changed tells as another, at every size and
// on every system alike, so that a journal left by one build is read by
// another.
//
// Four lanes of 8-byte words, each word multiplied in and its lane rotated,
// so that the lanes run side by side (a 25 MB pool in a few milliseconds);
// the lanes, the bytes past the last whole stripe and the length then mixed
// down to one value.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorn {

class TextHash {
 public:
  // The same value whichever pieces the text is handed in.
  void add(std::string_view bytes);
  uint64_t value() const;

 private:
  static constexpr size_t kStripe = 32;

  void take_stripe(const char* stripe);

  std::array<uint64_t, 4> lanes_ = {0x243f6a8885a308d3, 0x13198a2e03707344, 0xa4093822299f31d0,
                                    0x082efa98ec4e6c89};
  std::array<char, kStripe> pending_{};
  size_t pending_size_ = 0;
  uint64_t length_ = 0;
};

// The hash of a text held whole.
uint64_t text_hash(std::string_view bytes);

}  // namespace vorn
