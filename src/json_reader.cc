#include "json_reader.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

#include "json_writer.h"
#include "quote.h"
#include "utf8.h"
#include "word_scan.h"

namespace vorn {

namespace json {
namespace {

// The fixed fault descriptions; diagnostic() appends the line and column to them.
constexpr const char* kEofList = "EOF while parsing a list";
constexpr const char* kEofObject = "EOF while parsing an object";
constexpr const char* kEofString = "EOF while parsing a string";
constexpr const char* kEofValue = "EOF while parsing a value";
constexpr const char* kExpectedColon = "expected `:`";
constexpr const char* kExpectedListCommaOrEnd = "expected `,` or `]`";
constexpr const char* kExpectedObjectCommaOrEnd = "expected `,` or `}`";
constexpr const char* kExpectedIdent = "expected ident";
constexpr const char* kExpectedValue = "expected value";
constexpr const char* kInvalidEscape = "invalid escape";
constexpr const char* kInvalidNumber = "invalid number";
constexpr const char* kOutOfRange = "number out of range";
constexpr const char* kInvalidCodePoint = "invalid unicode code point";
constexpr const char* kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr const char* kEndOfHexEscape = "unexpected end of hex escape";
constexpr const char* kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr const char* kKeyMustBeString = "key must be a string";
constexpr const char* kTrailingComma = "trailing comma";
constexpr const char* kTrailingCharacters = "trailing characters";

bool is_whitespace(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
// Unlike std::isdigit, plain comparisons are defined for a negative char, so a non-ASCII byte may
// be passed in.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Gives -1 for a byte that is no hex digit, which read_hex4() tests for after converting all four.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// For a number that from_chars found out of range: whether it is too large,
// rather than too small. The scale of the first significant digit plus the
// exponent is positive exactly for the large ones.
bool exceeds_double(std::string_view number) {
  // The scale is the decimal place of the first nonzero digit: 123 has 3, 0.5 has 0 and 0.001 has
  // -2. So 1e400 gives 1 + 400 = 401, too large, and 0.001e-400 gives -2 - 400 = -402, too small.
  size_t i = number[0] == '-' ? 1 : 0;
  int64_t scale = 0;
  bool significant = false, fraction = false;
  for (; i < number.size() && (is_digit(number[i]) || number[i] == '.'); ++i) {
    if (number[i] == '.') {
      fraction = true;
    } else if (significant) {
      scale += fraction ? 0 : 1;
    } else if (number[i] != '0') {
      significant = true;
      // An integer digit starts the scale at 1 and each later one adds to it; in a fraction, the
      // zeros already passed have set it.
      scale = fraction ? scale : 1;
    } else if (fraction) {
      --scale;
    }
  }
  int64_t exponent = 0;
  bool negative = false;
  if (i < number.size()) {  // at 'e' or 'E'
    ++i;
    // Indexing without a bounds check relies on scan_number(), which has made sure that at least
    // one digit follows the exponent mark and its sign.
    if (number[i] == '+' || number[i] == '-') negative = number[i++] == '-';
    for (; i < number.size(); ++i) {
      // The cap keeps a very long exponent from overflowing; even a capped value times ten fits an
      // int64_t.
      exponent = std::min<int64_t>(exponent * 10 + (number[i] - '0'), 1 << 30);
    }
  }
  return scale + (negative ? -exponent : exponent) > 0;
}

}  // namespace

// ---- Positions and faults

void Reader::skip_whitespace() {
  while (!at_end() && is_whitespace(peek())) ++pos_;
}

// Returns false so that a caller can record a fault and fail in one return statement. A later call
// would overwrite the earlier fault.
bool Reader::fail_at(size_t offset, std::string description) {
  fault_ = std::move(description);
  fault_offset_ = offset;
  return false;
}

bool Reader::fail_missing_value() { return fail_ahead(kEofValue); }

bool Reader::fail_ahead(std::string description) {
  // Counting the offending byte makes the column 1-based: a fault at the byte with index 4 of a
  // single line gets offset 5 and column 5. At the end of the input there is no such byte, so the
  // offset stops at the text's size.
  return fail_at(std::min(pos_ + 1, text_.size()), std::move(description));
}

bool Reader::fail_in_object(std::string description) {
  // After a missing member the cursor is at the closing brace, which is stepped over. After a
  // duplicate name a colon normally comes next, so the fault lands just before it.
  skip_whitespace();
  if (!at_end() && peek() == '}') ++pos_;
  return fail_here(std::move(description));
}

std::string Reader::diagnostic() const {
  std::string_view before = text_.substr(0, fault_offset_);
  size_t line_start = before.rfind('\n');
  line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
  size_t line = 1 + std::count(before.begin(), before.begin() + line_start, '\n');
  return fault_ + " at line " + std::to_string(line) + " column " +
         std::to_string(fault_offset_ - line_start);
}

// The input must not be at its end, since peek() does not check; callers come here after
// peek_value(). A scalar is read in full, so the fault lands after it, and a malformed one reports
// its own fault instead. An array or object is not entered, so the fault lands before its bracket.
bool Reader::fail_invalid_type(std::string_view expected) {
  std::string found;
  switch (peek()) {
    case 'n':
      ++pos_;
      if (!read_ident("ull")) return false;
      found = "null";
      break;
    case 't':
      ++pos_;
      if (!read_ident("rue")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      ++pos_;
      if (!read_ident("alse")) return false;
      found = "boolean `false`";
      break;
    case '"': {
      ++pos_;
      std::string_view text;
      if (!read_string_body(text)) return false;
      // The view may point into scratch_, so it is quoted into `found` before anything else is
      // read.
      found = "string " + quote_text(text, /*escape_single_quote=*/false);
      break;
    }
    case '[':
      found = "sequence";
      break;
    case '{':
      found = "map";
      break;
    default: {
      if (peek() != '-' && !is_digit(peek())) return fail_ahead(kExpectedValue);
      Number number;
      if (!read_number(number)) return false;
      if (number.kind == Number::kFloat) {
        found = "floating point `";
        found += number_text(number.value);
        found += '`';
      } else {
        found = "integer `" + std::string(number.kind == Number::kNegative ? "-" : "") +
                std::to_string(number.magnitude) + "`";
      }
    }
  }
  return fail_here("invalid type: " + found + ", expected " + std::string(expected));
}

// ---- Structure

bool Reader::next_element(bool first, bool& more) {
  skip_whitespace();
  if (at_end()) return fail_ahead(kEofList);
  // With no element left, the cursor stays on the bracket for the caller to step over. The first
  // element needs no comma, so that case ends here too.
  more = peek() != ']';
  if (!more || first) return true;
  if (peek() != ',') return fail_ahead(kExpectedListCommaOrEnd);
  ++pos_;
  skip_whitespace();
  if (at_end()) return fail_ahead(kEofValue);
  // A bracket can be met here only after a comma, as in [1,]; the bracket of an empty array was
  // handled above.
  if (peek() == ']') return fail_ahead(kTrailingComma);
  return true;
}

bool Reader::next_member(const Record& record, bool first, bool& more, size_t& index) {
  skip_whitespace();
  if (at_end()) return fail_ahead(kEofObject);
  more = peek() != '}';
  if (!more) return true;
  if (!first) {
    if (peek() != ',') return fail_ahead(kExpectedObjectCommaOrEnd);
    ++pos_;
    skip_whitespace();
    if (at_end()) return fail_ahead(kEofValue);
  }
  if (peek() != '"') return fail_ahead(peek() == '}' ? kTrailingComma : kKeyMustBeString);
  ++pos_;

  std::span<const std::string_view> names = record.members;
  std::string_view key;
  if (!read_string_body(key)) return false;
  index = std::ranges::find(names, key) - names.begin();
  return true;
}

bool Reader::read_colon() {
  skip_whitespace();
  if (at_end()) return fail_ahead(kEofObject);
  if (peek() != ':') return fail_ahead(kExpectedColon);
  ++pos_;
  return true;
}

bool Reader::begin_array() {
  char next = 0;
  if (!peek_value(next)) return false;
  if (next != '[') return fail_invalid_type("a sequence");
  ++pos_;
  return true;
}

bool Reader::end_record_array() {
  skip_whitespace();
  if (at_end()) return fail_ahead(kEofList);
  if (peek() == ']') {
    ++pos_;
    return true;
  }
  // A comma means an element too many. For a record of two members, [1,2,3] is faulted at the 3,
  // column 6, rather than at the comma before it.
  if (peek() == ',') {
    ++pos_;
    skip_whitespace();
    if (!at_end() && peek() == ']') return fail_ahead(kTrailingComma);
  }
  return fail_ahead(kTrailingCharacters);
}

bool Reader::finish() {
  skip_whitespace();
  return at_end() || fail_ahead(kTrailingCharacters);
}

// ---- Scalars

bool Reader::read_ident(std::string_view rest) {
  // The caller has taken the first letter. A wrong byte is consumed before the fault, so the
  // column is that of the wrong byte. What follows the word is not looked at: in nullx the x is
  // left for the next step.
  for (char expected : rest) {
    if (at_end()) return fail_here(kEofValue);
    if (text_[pos_++] != expected) return fail_here(kExpectedIdent);
  }
  return true;
}

bool Reader::read_string(std::string_view& value) {
  char next = 0;
  if (!peek_value(next)) return false;
  if (next != '"') return fail_invalid_type("a string");
  ++pos_;
  return read_string_body(value);
}

bool Reader::read_optional_string(std::optional<std::string>& value) {
  skip_whitespace();
  // Only a leading n is treated as null. Everything else, the end of the input included, goes to
  // read_string(), which words the fault.
  if (!at_end() && peek() == 'n') {
    ++pos_;
    value.reset();
    return read_ident("ull");
  }
  std::string_view text;
  if (!read_string(text)) return false;
  // Makes an owned copy, since the view may point into scratch_.
  value.emplace(text);
  return true;
}

bool Reader::read_string_body(std::string_view& value) {
  size_t start = pos_;
  bool escaped = false;
  bool valid_utf8 = true;
  for (;;) {
    pos_ = word_scan::string_run_end(text_, pos_);
    if (at_end()) return fail_here(kEofString);
    char stop = text_[pos_];
    if (stop == '"') break;
    if (static_cast<unsigned char>(stop) >= 0x80) {
      // Escapes decode to whole sequences, so the value is valid UTF-8
      // exactly when every raw sequence is.
      Utf8Step step = next_utf8(text_.substr(pos_));
      valid_utf8 &= step.valid;
      pos_ += step.length;
      continue;
    }
    if (stop != '\\') {
      ++pos_;
      return fail_here(kControlCharacter);
    }
    if (!escaped) scratch_.clear();
    escaped = true;
    scratch_.append(text_, start, pos_ - start);
    ++pos_;
    if (!read_escape()) return false;
    start = pos_;
  }
  if (escaped) {
    scratch_.append(text_, start, pos_ - start);
    value = scratch_;
  } else {
    value = text_.substr(start, pos_ - start);
  }
  ++pos_;
  return valid_utf8 || fail_here(kInvalidCodePoint);
}

bool Reader::read_hex4(uint16_t& value) {
  if (text_.size() - pos_ < 4) {
    // Too few bytes count as an unfinished string, placed at the very end of the input.
    pos_ = text_.size();
    return fail_here(kEofString);
  }
  int digits[4];
  for (int i = 0; i < 4; ++i) digits[i] = hex_value(text_[pos_ + i]);
  // All four bytes are taken before they are judged, so a bad digit is reported after the group,
  // whichever digit it was.
  pos_ += 4;
  if (std::ranges::any_of(digits, [](int d) { return d < 0; })) return fail_here(kInvalidEscape);
  value = static_cast<uint16_t>(digits[0] << 12 | digits[1] << 8 | digits[2] << 4 | digits[3]);
  return true;
}

// After the backslash; appends the decoded character to scratch_.
bool Reader::read_escape() {
  if (at_end()) return fail_here(kEofString);
  char c = text_[pos_++];
  switch (c) {
    case '"':
    case '\\':
    case '/':
      scratch_ += c;
      return true;
    case 'b':
      scratch_ += '\b';
      return true;
    case 'f':
      scratch_ += '\f';
      return true;
    case 'n':
      scratch_ += '\n';
      return true;
    case 'r':
      scratch_ += '\r';
      return true;
    case 't':
      scratch_ += '\t';
      return true;
    case 'u':
      break;
    default:
      return fail_here(kInvalidEscape);
  }

  uint16_t unit;
  if (!read_hex4(unit)) return false;
  // A trailing surrogate cannot come first; the same description serves for a leading one whose
  // partner is out of range.
  if (unit >= 0xDC00 && unit <= 0xDFFF) return fail_here(kLoneSurrogate);
  if (unit < 0xD800 || unit > 0xDBFF) {
    append_utf8(scratch_, unit);
    return true;
  }
  // A leading surrogate must be followed by the escape of a trailing one.
  for (char expected : {'\\', 'u'}) {
    if (at_end()) return fail_here(kEofString);
    if (text_[pos_++] != expected) return fail_here(kEndOfHexEscape);
  }
  uint16_t trailing;
  if (!read_hex4(trailing)) return false;
  if (trailing < 0xDC00 || trailing > 0xDFFF) return fail_here(kLoneSurrogate);
  append_utf8(scratch_, 0x10000 + ((char32_t{unit} - 0xD800) << 10 | (trailing - 0xDC00)));
  return true;
}

// The cursor is at '-' or a digit. A number being read reports an input that
// ends inside it as a missing value, a skipped one as a bad number.
bool Reader::scan_number(bool keep, Number& number) {
  const char* eof = keep ? kEofValue : kInvalidNumber;
  size_t start = pos_;
  bool negative = peek() == '-';
  if (negative) ++pos_;

  if (at_end()) return fail_here(eof);
  char lead = text_[pos_++];
  uint64_t magnitude = 0;
  bool too_long = false;  // more than a uint64_t holds
  if (lead == '0') {
    // A leading zero must stand alone, so 01 fails at the 1.
    if (!at_end() && is_digit(peek())) return fail_ahead(kInvalidNumber);
  } else if (is_digit(lead)) {
    magnitude = lead - '0';
    for (; !at_end() && is_digit(peek()); ++pos_) {
      unsigned digit = peek() - '0';
      // Tests whether the next step would overflow without overflowing itself. After
      // 1844674407370955161 a 5 still fits, giving the largest uint64_t, but a 6 does not. Later
      // digits are still consumed, and the value is then taken from the text as a double.
      if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10) too_long = true;
      if (!too_long) magnitude = magnitude * 10 + digit;
    }
  } else {
    return fail_here(kInvalidNumber);
  }

  bool integer = true;
  // Zero stays zero under any exponent, so it must not be reported as out of range.
  bool significant = magnitude != 0 || too_long;
  if (!at_end() && peek() == '.') {
    ++pos_;
    integer = false;
    if (at_end()) return fail_ahead(eof);
    if (!is_digit(peek())) return fail_ahead(kInvalidNumber);
    for (; !at_end() && is_digit(peek()); ++pos_) significant |= peek() != '0';
  }
  if (!at_end() && (peek() == 'e' || peek() == 'E')) {
    ++pos_;
    integer = false;
    bool negative_exponent = false;
    if (!at_end() && (peek() == '+' || peek() == '-')) negative_exponent = text_[pos_++] == '-';
    if (at_end()) return fail_here(eof);
    if (!is_digit(text_[pos_++])) return fail_here(kInvalidNumber);
    // The exponent is accumulated only to notice when it leaves int32_t; from_chars reads the
    // digits from the text itself.
    int32_t exponent = text_[pos_ - 1] - '0';
    bool huge = false;
    for (; !at_end() && is_digit(peek()); ++pos_) {
      int digit = peek() - '0';
      if (huge) continue;
      if (exponent > (std::numeric_limits<int32_t>::max() - digit) / 10) {
        // Past any exponent from_chars can tell apart; only the sign of the
        // result's magnitude matters now.
        huge = true;
        // Fails at the digit that goes too far instead of reading on. With a negative exponent or
        // a zero value the remaining digits are consumed and the number is converted below.
        if (keep && significant && !negative_exponent) {
          ++pos_;
          return fail_here(kOutOfRange);
        }
        continue;
      }
      exponent = exponent * 10 + digit;
    }
  }
  // A skipped number is checked for form only, so 1e400 passes when skipped but is out of range
  // when read.
  if (!keep) return true;

  if (integer && !too_long) {
    if (!negative) {
      number = {Number::kUnsigned, magnitude, 0};
      return true;
    }
    // Integers go down to -2^63; anything lower becomes a double. So does -0, because an integer
    // could not keep its sign.
    if (magnitude != 0 && magnitude <= uint64_t{1} << 63) {
      number = {Number::kNegative, magnitude, 0};
      return true;
    }
  }
  // The scan has settled the syntax, so only the range can still go wrong in from_chars.
  std::string_view digits = text_.substr(start, pos_ - start);
  double value = 0;
  auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    if (exceeds_double(digits)) return fail_here(kOutOfRange);
    // Too small a number is no fault: 1e-400 reads as 0.0 and -1e-400 as -0.0.
    value = negative ? -0.0 : 0.0;
  }
  number = {Number::kFloat, 0, value};
  return true;
}

bool Reader::read_number(Number& number) { return scan_number(/*keep=*/true, number); }

// Accepts only numbers written as integers: 1.0 and -0 are kFloat and fail by type, while -1 and
// 4294967296 fail by value. `value` is set only on success.
bool Reader::read_u32(uint32_t& value) {
  char next = 0;
  if (!peek_value(next)) return false;
  if (next != '-' && !is_digit(next)) return fail_invalid_type("u32");
  Number number;
  if (!read_number(number)) return false;
  switch (number.kind) {
    case Number::kUnsigned:
      if (number.magnitude > std::numeric_limits<uint32_t>::max()) break;
      value = static_cast<uint32_t>(number.magnitude);
      return true;
    case Number::kNegative:
      break;
    case Number::kFloat: {
      return fail_here("invalid type: floating point `" + number_text(number.value) +
                       "`, expected u32");
    }
  }
  return fail_here("invalid value: integer `" +
                   std::string(number.kind == Number::kNegative ? "-" : "") +
                   std::to_string(number.magnitude) + "`, expected u32");
}

bool Reader::read_f64(double& value) {
  char next = 0;
  if (!peek_value(next)) return false;
  if (next != '-' && !is_digit(next)) return fail_invalid_type("f64");
  Number number;
  if (!read_number(number)) return false;
  switch (number.kind) {
    case Number::kUnsigned:
      // Above 2^53 the conversion may round: 9007199254740993 becomes 9007199254740992.
      value = static_cast<double>(number.magnitude);
      break;
    case Number::kNegative:
      value = -static_cast<double>(number.magnitude);
      break;
    case Number::kFloat:
      value = number.value;
  }
  return true;
}

// ---- Skipping

// Checks a whole value without keeping it. Nesting of any depth is tracked
// in open_, not on the call stack.
bool Reader::skip_value() {
  // Keeps its capacity between calls. The stack holds the opening bracket of each container not
  // yet closed, and the innermost is last.
  open_.clear();
  for (;;) {
    char next = 0;
    if (!peek_value(next)) return false;
    bool opened = false;
    switch (next) {
      case 'n':
        ++pos_;
        if (!read_ident("ull")) return false;
        break;
      case 't':
        ++pos_;
        if (!read_ident("rue")) return false;
        break;
      case 'f':
        ++pos_;
        if (!read_ident("alse")) return false;
        break;
      case '"':
        ++pos_;
        if (!skip_string_body()) return false;
        break;
      case '[':
      case '{':
        ++pos_;
        open_.push_back(next);
        opened = true;
        break;
      default: {
        if (next != '-' && !is_digit(next)) return fail_ahead(kExpectedValue);
        Number unused;
        if (!scan_number(/*keep=*/false, unused)) return false;
      }
    }
    // A scalar at the top level is the whole value. From here on, open_.back() is valid.
    if (open_.empty()) return true;

    // Close what ends here, then stop before the next element or member.
    bool after_item = !opened;
    // For [[],1] the inner bracket closes at once and becomes a finished item of the outer array,
    // so the comma is taken and the outer loop reads the 1. The last bracket then empties the
    // stack and ends the skip.
    for (;;) {
      skip_whitespace();
      bool array = open_.back() == '[';
      if (at_end()) return fail_ahead(array ? kEofList : kEofObject);
      char c = peek();
      // A comma is accepted only after an item, so in [,1] it is left where a value should start
      // and fails there.
      if (after_item && c == ',') {
        ++pos_;
        break;
      }
      if (c != (array ? ']' : '}')) {
        if (after_item) {
          return fail_ahead(array ? kExpectedListCommaOrEnd : kExpectedObjectCommaOrEnd);
        }
        // The container was just opened and is not empty, so its first item starts here.
        break;
      }
      ++pos_;
      open_.pop_back();
      if (open_.empty()) return true;
      after_item = true;
    }

    // The outer loop reads only values, so an object's name and colon are taken first. After a
    // comma a closing brace fails here as a key that is not a string, and a closing bracket fails
    // in the outer loop as an expected value; neither is called a trailing comma, as it is in
    // next_element() and next_member().
    if (open_.back() == '{') {
      skip_whitespace();
      if (at_end()) return fail_ahead(kEofObject);
      if (peek() != '"') return fail_ahead(kKeyMustBeString);
      ++pos_;
      if (!skip_string_body() || !read_colon()) return false;
    }
  }
}

// Unlike a string being read, a skipped one is not decoded: its \u escapes
// need only four hex digits, and a control character is reported at itself.
// Its UTF-8 is checked all the same.
bool Reader::skip_string_body() {
  bool valid_utf8 = true;
  for (;;) {
    pos_ = word_scan::string_run_end(text_, pos_);
    if (at_end()) return fail_here(kEofString);
    char stop = text_[pos_];
    if (stop == '"') {
      ++pos_;
      return valid_utf8 || fail_here(kInvalidCodePoint);
    }
    if (static_cast<unsigned char>(stop) >= 0x80) {
      Utf8Step step = next_utf8(text_.substr(pos_));
      valid_utf8 &= step.valid;
      pos_ += step.length;
      continue;
    }
    if (stop != '\\') return fail_here(kControlCharacter);
    ++pos_;
    if (at_end()) return fail_here(kEofString);
    char c = text_[pos_++];
    if (c == 'u') {
      uint16_t unused;
      if (!read_hex4(unused)) return false;
    } else if (!std::string_view("\"\\/bfnrt").contains(c)) {
      return fail_here(kInvalidEscape);
    }
  }
}

}  // namespace json

}  // namespace vorn
