#include "utf16.h"

#include "utf8.h"

namespace vorn {

namespace {

bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void append_utf16(std::wstring& out, char32_t code_point) {
  if (code_point < 0x10000) {
    out += static_cast<wchar_t>(code_point);
    return;
  }
  code_point -= 0x10000;
  out += static_cast<wchar_t>(0xD800 + (code_point >> 10));
  out += static_cast<wchar_t>(0xDC00 + (code_point & 0x3FF));
}

std::wstring decode(std::string_view text, bool& valid) {
  std::wstring out;
  out.reserve(text.size());
  valid = true;
  while (!text.empty()) {
    Utf8Step step = next_utf8(text);
    valid = valid && step.valid;
    append_utf16(out, step.code_point);
    text.remove_prefix(step.length);
  }
  return out;
}

}  // namespace

std::string from_utf16(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    auto unit = static_cast<char32_t>(static_cast<unsigned short>(text[i]));
    if (is_high_surrogate(unit) && i + 1 < text.size()) {
      auto next = static_cast<char32_t>(static_cast<unsigned short>(text[i + 1]));
      if (is_low_surrogate(next)) {
        append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        ++i;
        continue;
      }
    }
    // A lone surrogate comes out as the three bytes of its value.
    append_utf8(out, unit);
  }
  return out;
}

std::optional<std::wstring> to_utf16(std::string_view text) {
  bool valid = true;
  std::wstring out = decode(text, valid);
  if (!valid) return std::nullopt;
  return out;
}

std::wstring to_utf16_lossy(std::string_view text) {
  bool valid = true;
  return decode(text, valid);
}

}  // namespace vorn
