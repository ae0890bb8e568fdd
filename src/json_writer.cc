#include "json_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

namespace vorn {

namespace json {
namespace {

// Copies the `n` bytes at `from` to `to` and returns their end there. Member
// names are short: two overlapping copies of a fixed size move them without
// the call that a copy of unknown size costs (writing a pool of 100 000
// players took 36 ms with std::copy, 32 ms so).
[[gnu::always_inline]] inline char* copy_bytes(char* to, const char* from, size_t n) {
  auto copy = [&]<typename Word>(Word) {
    Word head, tail;
    std::memcpy(&head, from, sizeof(Word));
    std::memcpy(&tail, from + n - sizeof(Word), sizeof(Word));
    std::memcpy(to, &head, sizeof(Word));
    std::memcpy(to + n - sizeof(Word), &tail, sizeof(Word));
  };
  if (n > 16) {
    std::memcpy(to, from, n);
  } else if (n >= 8) {
    copy(uint64_t{});
  } else if (n >= 4) {
    copy(uint32_t{});
  } else if (n >= 2) {
    copy(uint16_t{});
  } else if (n == 1) {
    *to = *from;
  }
  return to + n;
}

// Room enough for any double in its shortest form.
constexpr size_t kShortestRoom = 32;

// Writes `value` (finite) in its shortest round-trip form at `out` and
// returns the end. With d1...dn the shortest digits that read back as
// `value`, and value = 0.d1...dn * 10^p, the layout follows p: plain up to 16
// integer digits, a leading "0." down to four zeros after the point, an
// exponent beyond. The digits are those of std::to_chars, whose scientific
// form "d.ddde-XX" also tells p.
char* put_shortest(char* out, double value) {
  if (value == 0) {
    if (std::signbit(value)) *out++ = '-';
    return std::copy_n("0.0", 3, out);
  }
  char form[kShortestRoom];
  // std::to_chars's own shortest form, plain or scientific as is shorter, is
  // the written one when it is plain with a fraction: the digits with the
  // point in place (a rating after a game, 0.06). Whole numbers and
  // exponents are laid out from the scientific form below.
  const char* begin = form;
  const char* end = std::to_chars(form, form + sizeof form, value).ptr;
  if (std::find(begin, end, '.') != end && std::find(begin, end, 'e') == end) {
    return std::copy(begin, end, out);
  }
  end = std::to_chars(form, form + sizeof form, value, std::chars_format::scientific).ptr;
  const char* p = form;
  if (*p == '-') *out++ = *p++;
  const char* e = std::find(p, end, 'e');
  char digits[20];
  int count = 0;
  for (; p < e; ++p) {
    if (*p != '.') digits[count++] = *p;
  }
  int exponent = 0;
  std::from_chars(e + (e[1] == '+' ? 2 : 1), end, exponent);
  int point = exponent + 1;
  if (point >= 1 && point <= 16) {
    if (count <= point) {
      out = std::copy_n(digits, count, out);
      out = std::fill_n(out, point - count, '0');
      return std::copy_n(".0", 2, out);
    }
    out = std::copy_n(digits, point, out);
    *out++ = '.';
    return std::copy(digits + point, digits + count, out);
  }
  if (point >= -4 && point <= 0) {
    out = std::copy_n("0.", 2, out);
    out = std::fill_n(out, -point, '0');
    return std::copy_n(digits, count, out);
  }
  *out++ = digits[0];
  if (count > 1) {
    *out++ = '.';
    out = std::copy(digits + 1, digits + count, out);
  }
  *out++ = 'e';
  return std::to_chars(out, out + 8, exponent).ptr;
}

// The most bytes put_quoted writes for `text`.
size_t quoted_room(std::string_view text) { return 2 + 6 * text.size(); }

// Writes `text` as a JSON string at `out` and returns the end: only the
// quote, the backslash and the control characters are escaped.
char* put_quoted(char* out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  *out++ = '"';
  for (char byte : text) {
    unsigned char c = static_cast<unsigned char>(byte);
    if (c >= 0x20 && c != '"' && c != '\\') {
      *out++ = byte;
      continue;
    }
    *out++ = '\\';
    switch (c) {
      case '"':
      case '\\':
        *out++ = byte;
        break;
      case '\b':
        *out++ = 'b';
        break;
      case '\f':
        *out++ = 'f';
        break;
      case '\n':
        *out++ = 'n';
        break;
      case '\r':
        *out++ = 'r';
        break;
      case '\t':
        *out++ = 't';
        break;
      default:
        out = std::copy_n("u00", 3, out);
        *out++ = kHex[c >> 4];
        *out++ = kHex[c & 0xF];
    }
  }
  *out++ = '"';
  return out;
}

}  // namespace

std::string number_text(double value) {
  char text[kShortestRoom];
  return std::string(text, put_shortest(text, value));
}

char* Writer::grow(size_t most) {
  size_t size = std::max(used_ + most, out_.capacity());
  if (size > out_.capacity()) size = std::max(size, 2 * out_.capacity());
  out_.resize(used_);  // only the text moves when the buffer grows
  // The new bytes are room: they are written before anything reads them.
  out_.resize_and_overwrite(size, [](char*, size_t n) { return n; });
  return out_.data() + used_;
}

char* Writer::line_start(bool after_item, size_t depth, size_t more) {
  static constexpr char kLineStart[] =
      ",\n                                                              ";
  constexpr size_t kBlock = sizeof kLineStart - 1;
  const char* start = after_item ? kLineStart : kLineStart + 1;
  size_t length = (after_item ? 2 : 1) + 2 * depth;
  char* out = room(std::max(kBlock, length) + more);
  if (length < kBlock) {
    // The usual shallow line start is copied as a block of fixed size and
    // then cut to its length: a copy of variable length costs far more than
    // the few bytes it moves.
    std::memcpy(out, start, kBlock - 1);
    return out + length;
  }
  return std::fill_n(std::copy_n(start, after_item ? 2 : 1, out), 2 * depth, ' ');
}

char* Writer::start_item(size_t more) {
  if (sink_ && used_ >= kPieceSize) hand_on();
  Level& level = levels_.back();
  char* out = line_start(level.has_items, levels_.size(), more);
  level.has_items = true;
  return out;
}

void Writer::before_value() {
  if (!levels_.empty() && levels_.back().array) next_item();
}

void Writer::begin(char bracket, bool array) {
  before_value();
  put(bracket);
  levels_.push_back({array, false});
}

void Writer::end(char bracket) {
  bool has_items = levels_.back().has_items;
  levels_.pop_back();
  if (has_items) commit(line_start(false, levels_.size(), 0));
  put(bracket);
}

void Writer::key(std::string_view name) {
  char* out = start_item(name.size() + 4);
  *out++ = '"';
  out = copy_bytes(out, name.data(), name.size());
  commit(std::copy_n("\": ", 3, out));
}

void Writer::string(std::string_view text) {
  before_value();
  commit(put_quoted(room(quoted_room(text)), text));
}

void Writer::number(uint32_t value) {
  before_value();
  constexpr size_t kDigits = 10;
  char* out = room(kDigits);
  commit(std::to_chars(out, out + kDigits, value).ptr);
}

void Writer::number(double value) {
  if (!std::isfinite(value)) return null();
  before_value();
  commit(put_shortest(room(kShortestRoom), value));
}

Writer Writer::items_apart(size_t depth, bool after_items, std::string buffer) {
  Writer writer;
  writer.out_ = std::move(buffer);
  // Only the number of levels around the array and its items matter here.
  writer.levels_.assign(depth, Level{false, true});
  writer.levels_.back() = {true, after_items};
  return writer;
}

void Writer::items(std::string_view text) {
  if (text.empty()) return;
  levels_.back().has_items = true;
  if (sink_) {
    hand_on();
    sink_(text);
    return;
  }
  commit(std::copy(text.begin(), text.end(), room(text.size())));
}

void Writer::hand_on() {
  if (used_ == 0) return;
  sink_(std::string_view(out_.data(), used_));
  std::swap(out_, handed_);
  used_ = 0;
}

void Writer::finish() {
  if (!sink_) return;
  hand_on();
  sink_({});
}

void Writer::null() {
  before_value();
  commit(std::copy_n("null", 4, room(4)));
}

}  // namespace json

}  // namespace vorn
