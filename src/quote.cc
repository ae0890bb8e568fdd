/*
 * Builds the quoted form in one pass, taking one UTF-8 step at a time off the front of the text.
 * Bytes of an invalid step are escaped singly; a valid code point is matched against the short
 * escapes first, and what remains is copied or written as hex according to its Unicode properties.
 */
#include "quote.h"

#include <utf8proc.h>

#include "utf8.h"

namespace vorn {

namespace {

constexpr char kLowerHex[] = "0123456789abcdef";
constexpr char kUpperHex[] = "0123456789ABCDEF";

// Not printable: controls, format characters, surrogates, private use,
// unassigned code points and every separator but the plain space.
bool is_printable(char32_t cp) {
  // Settles ASCII without a table lookup; 7F itself goes on to the lookup, which classes it as a
  // control.
  if (cp < 0x7F) return cp >= 0x20;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
      return false;
    default:
      return true;
  }
}

// Characters that extend the grapheme before them (Grapheme_Extend). The
// grapheme-break class Extend also holds the emoji skin-tone modifiers,
// which are not combining characters.
bool is_combining(char32_t cp) {
  // No code point below U+0300 extends a grapheme, so common Latin text skips the lookup.
  if (cp < 0x300) return false;
  if (cp >= 0x1F3FB && cp <= 0x1F3FF) return false;
  return utf8proc_get_property(static_cast<utf8proc_int32_t>(cp))->boundclass ==
         UTF8PROC_BOUNDCLASS_EXTEND;
}

// Fills the buffer from its end, lowest digit first: 0x301 stores 1, 0, 3 and reads "301". Eight
// places hold any 32-bit value, and the do-while gives zero its one digit.
void append_hex(std::string& out, uint32_t value, const char* digits) {
  char buffer[8];
  char* end = buffer + sizeof buffer;
  char* start = end;
  do {
    *--start = digits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  out.append(start, end);
}

}  // namespace

std::string quote_text(std::string_view text, bool escape_single_quote) {
  std::string out = "\"";
  while (!text.empty()) {
    Utf8Step step = next_utf8(text);
    std::string_view bytes = text.substr(0, step.length);
    text.remove_prefix(step.length);
    if (!step.valid) {
      for (char byte : bytes) {
        out += "\\x";
        if (static_cast<unsigned char>(byte) < 0x10) out += '0';
        // Without the cast, a signed char FF would widen to FFFFFFFF and print eight digits.
        append_hex(out, static_cast<unsigned char>(byte), kUpperHex);
      }
      continue;
    }
    switch (char32_t cp = step.code_point) {
      case U'\0':
        out += "\\0";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\\':
      case U'"':
        out += '\\';
        out += static_cast<char>(cp);
        break;
      case U'\'':
        if (escape_single_quote) out += '\\';
        out += '\'';
        break;
      default:
        // Combining marks pass is_printable, so they need their own test; left plain, one would
        // attach to the character or quote before it.
        if (is_combining(cp) || !is_printable(cp)) {
          out += "\\u{";
          append_hex(out, cp, kLowerHex);
          out += '}';
        } else {
          out += bytes;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace vorn
