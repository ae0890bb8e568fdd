// UTF-8 decoding for the places that must judge raw bytes: arguments, file
// contents and paths shown in messages.
#pragma once

#include <string>
#include <string_view>

namespace vorn {

struct Utf8Step {
  char32_t code_point;  // U+FFFD when !valid
  size_t length;        // bytes consumed, at least 1 for a non-empty input
  bool valid;
};

// Decodes the sequence at the start of `text` (which must not be empty). An
// invalid sequence consumes its maximal subpart: the longest prefix that
// could begin a valid sequence, or one byte.
Utf8Step next_utf8(std::string_view text);

bool is_valid_utf8(std::string_view text);

// `text` with each invalid sequence (maximal subpart) replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view text);

void append_utf8(std::string& out, char32_t code_point);

}  // namespace vorn
