#include "utf8.h"

namespace vorn {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

// The text must not be empty, as the first byte is read unchecked.
Utf8Step next_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  unsigned char lead = bytes[0];
  if (lead < 0x80) return {lead, 1, true};

  size_t length;
  char32_t code_point;
  // The allowed range of the second byte excludes overlong forms, surrogates
  // and code points past U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0F;
    // E0 80 to E0 9F would encode values below U+0800, which fit in two bytes; ED A0 and up would
    // be surrogates.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {kReplacement, 1, false};
  }

  for (size_t i = 1; i < length; ++i) {
    bool in_range = i < text.size() && is_continuation(bytes[i]) &&
                    (i != 1 || (bytes[i] >= low && bytes[i] <= high));
    // Only the i bytes accepted so far are consumed, so the offending byte is read afresh: E4 41
    // gives one U+FFFD, then "A".
    if (!in_range) return {kReplacement, i, false};
    // E4 B8 AD goes from 4 to 0x138 to 0x4E2D.
    code_point = (code_point << 6) | (bytes[i] & 0x3F);
  }
  return {code_point, length, true};
}

bool is_valid_utf8(std::string_view text) {
  while (!text.empty()) {
    Utf8Step step = next_utf8(text);
    if (!step.valid) return false;
    text.remove_prefix(step.length);
  }
  return true;
}

std::string to_utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    Utf8Step step = next_utf8(text);
    if (step.valid) {
      out.append(text.substr(0, step.length));
    } else {
      // The result can outgrow the reserved size, since one bad byte becomes three.
      append_utf8(out, kReplacement);
    }
    text.remove_prefix(step.length);
  }
  return out;
}

// The caller must pass a valid code point, as only its size is looked at. U+20AC takes the third
// branch: E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace vorn
