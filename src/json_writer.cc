#include "json_writer.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

#include "word_scan.h"

namespace vorn {

namespace json {
namespace {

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
  const char* end =
      std::to_chars(form, form + sizeof form, value, std::chars_format::scientific).ptr;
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

// ---- Numbers that stand as the writer writes them

__extension__ typedef unsigned __int128 Uint128;
__extension__ typedef __int128 Int128;

constexpr uint64_t kPowersOfTen[] = {1,
                                     10,
                                     100,
                                     1000,
                                     10000,
                                     100000,
                                     1000000,
                                     10000000,
                                     100000000,
                                     1000000000,
                                     10000000000,
                                     100000000000,
                                     1000000000000,
                                     10000000000000,
                                     100000000000000,
                                     1000000000000000,
                                     10000000000000000,
                                     100000000000000000,
                                     1000000000000000000,
                                     10000000000000000000u};
// Exact as doubles up to 10^22.
constexpr double kDoublePowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
// The nearest doubles, within half a unit.
constexpr double kNegativePowersOfTen[] = {1e0,   1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,
                                           1e-7,  1e-8,  1e-9,  1e-10, 1e-11, 1e-12, 1e-13,
                                           1e-14, 1e-15, 1e-16, 1e-17, 1e-18, 1e-19};
constexpr uint64_t kHiddenBit = uint64_t{1} << 52;

// The high bit of each byte of `word` that is not an ASCII digit; exact for
// the first such byte (word_scan's marks).
constexpr uint64_t non_digits(uint64_t word) {
  uint64_t offset = word - word_scan::repeat('0');
  return (offset | (offset + word_scan::repeat(0x80 - 10))) & word_scan::kHighBits;
}

// The value of the eight ASCII digits of `word`, the first in its lowest byte.
constexpr uint64_t eight_digits_value(uint64_t word) {
  word -= word_scan::repeat('0');
  word = word * 10 + (word >> 8);  // each pair of digits in a byte
  constexpr uint64_t kPairs = 0x000000FF000000FF;
  return (((word & kPairs) * (100 + (uint64_t{1000000} << 32))) +
          (((word >> 16) & kPairs) * (1 + (uint64_t{10000} << 32)))) >>
         32;
}

// The value of the first `n` (up to 7) bytes of `word`, ASCII digits: moved
// to the top of the word, zero digits before them.
constexpr uint64_t leading_digits_value(uint64_t word, size_t n) {
  return eight_digits_value((word << 1 << (8 * (8 - n) - 1)) | word_scan::repeat('0') >> (8 * n));
}

// A run of ASCII digits: their number (up to 24, more counted as 24) and
// their value, which is exact where it is below 2^64.
struct DigitRun {
  size_t count = 0;
  uint64_t value = 0;
};

// Up to three words, loaded at once where the text holds them.
[[gnu::always_inline]] inline DigitRun take_digits(const char* p, const char* end) {
  uint64_t words[3];
  if (end - p >= 24) {
    for (int i = 0; i < 3; ++i) words[i] = word_scan::load(p + 8 * i);
  } else {
    char bytes[24] = {};
    std::memcpy(bytes, p, static_cast<size_t>(end - p));
    for (int i = 0; i < 3; ++i) words[i] = word_scan::load(bytes + 8 * i);
  }
  if (uint64_t marks = non_digits(words[0])) {
    size_t n = word_scan::first_marked(marks);
    return {n, leading_digits_value(words[0], n)};
  }
  uint64_t first = eight_digits_value(words[0]);
  if (uint64_t marks = non_digits(words[1])) {
    size_t n = word_scan::first_marked(marks);
    return {8 + n, first * kPowersOfTen[n] + leading_digits_value(words[1], n)};
  }
  uint64_t value = first * 100000000 + eight_digits_value(words[1]);
  uint64_t marks = non_digits(words[2]);
  if (!marks) return {24, 0};
  size_t n = word_scan::first_marked(marks);
  return {16 + n, value * kPowersOfTen[n] + leading_digits_value(words[2], n)};
}

// The double nearest to a decimal of 16 or 17 significant digits: the
// mantissa in [2^52, 2^53) and its scale, value = mantissa * 2^-shift, with
// the distance of the decimal from it: |digits * 2^shift - mantissa * 10^k|.
struct NearestDouble {
  uint64_t mantissa;
  int shift;
  Uint128 distance;
};

// The double an estimate of digits / 10^k gives: its mantissa within two
// units of the nearest double's, in the same binade. Null where that cannot
// be told so simply (a scale past 128-bit products, a mantissa by a power of
// two).
struct Estimate {
  uint64_t mantissa;
  int shift;  // value = mantissa * 2^-shift
};
std::optional<Estimate> estimate(uint64_t digits, int k) {
  if (k < 0 || k > 19) return std::nullopt;
  // The digits, the power and the product are each rounded once.
  double estimate = static_cast<double>(digits) * kNegativePowersOfTen[k];
  uint64_t bits = std::bit_cast<uint64_t>(estimate);
  uint64_t mantissa = (bits & (kHiddenBit - 1)) | kHiddenBit;
  int shift = 1075 - static_cast<int>(bits >> 52);
  if (shift < 1 || shift > 69 || mantissa < kHiddenBit + 4 || mantissa > 2 * kHiddenBit - 5) {
    return std::nullopt;
  }
  return Estimate{mantissa, shift};
}

// Whether the last digit of digits / 10^k is worth more than a unit in the
// last place of the double nearest it (10^-k > 2^-shift): then no other
// decimal of as many digits or fewer lies within the half units around that
// double, and the digits are the shortest. (It is why decimals of up to 15
// digits always are.)
bool outweighs_last_place(const Estimate& x, int k) {
  return x.shift >= 64 || (uint64_t{1} << x.shift) > kPowersOfTen[k];
}

// The nearest double, from the estimate moved to the mantissa that rounding
// gives; null for a decimal halfway between two doubles.
std::optional<NearestDouble> nearest_double(uint64_t digits, int k, const Estimate& estimate) {
  uint64_t mantissa = estimate.mantissa;
  int shift = estimate.shift;
  // digits * 2^shift - mantissa * 10^k, both below 2^126, moved by whole
  // units to within half a unit: the estimate's mantissa moves as far.
  Int128 unit = static_cast<Int128>(kPowersOfTen[k]);
  Int128 off = static_cast<Int128>(Uint128{digits} << shift) -
               static_cast<Int128>(Uint128{mantissa} * kPowersOfTen[k]);
  int step = (2 * off > unit) + (2 * off > 3 * unit) - (2 * off < -unit) - (2 * off < -3 * unit);
  mantissa += static_cast<uint64_t>(step);
  off -= step * unit;
  if (2 * off >= unit || 2 * off <= -unit) return std::nullopt;
  return NearestDouble{mantissa, shift, static_cast<Uint128>(off < 0 ? -off : off)};
}

// Whether `digits` / 10^k, of 16 or 17 significant digits, are the shortest
// digits that read back as `x`, the double nearest them, as std::to_chars
// gives them: no decimal of fewer digits lies within the interval of reals
// that round to `x`, and of those with as many digits they lie closest to
// `x`. Null where a decimal falls on an edge of either.
std::optional<bool> are_shortest_digits(uint64_t digits, int k, const NearestDouble& x) {
  Uint128 half_digit = Uint128{1} << (x.shift - 1);  // in the units of `distance`
  if (x.distance > half_digit) return false;
  if (x.distance == half_digit) return std::nullopt;
  // The interval is contiguous and holds the decimal, so it holds one of
  // fewer digits only if it holds the nearest multiple of ten units below it
  // or above it: |t * 2^(shift+1) - 2 * mantissa * 10^k| <= 10^k.
  uint64_t unit = kPowersOfTen[k];
  Uint128 twice_x = Uint128{2 * x.mantissa} * unit;
  uint64_t below = digits - digits % 10;
  for (uint64_t t : {below, below + 10}) {
    Uint128 scaled = Uint128{t} << (x.shift + 1);
    Uint128 distance = scaled > twice_x ? scaled - twice_x : twice_x - scaled;
    if (distance < unit) return false;
    if (distance == unit) return std::nullopt;
  }
  return true;
}

}  // namespace

std::string number_text(double value) {
  char text[kShortestRoom];
  return std::string(text, put_shortest(text, value));
}

const char* take_written_number(const char* at, const char* end, WrittenDigits check,
                                double* value) {
  const char* p = at;
  bool negative = p != end && *p == '-';
  p += negative;
  DigitRun whole = take_digits(p, end);
  if (whole.count == 0 || whole.count > 16 || (whole.count > 1 && *p == '0')) return nullptr;
  const char* point = p + whole.count;
  if (point == end || *point != '.') return nullptr;
  const char* fraction = point + 1;
  DigitRun part = take_digits(fraction, end);
  const char* stop = fraction + part.count;
  if (part.count == 0 || part.count > 21 || (stop != end && (*stop == 'e' || *stop == 'E'))) {
    return nullptr;
  }
  bool whole_number = part.count == 1 && *fraction == '0';
  if (!whole_number && stop[-1] == '0') return nullptr;

  // The value is digits / 10^k, of `count` significant digits.
  uint64_t digits;
  int k;
  size_t count;
  if (whole.value == 0) {
    if (whole_number) {
      if (value) *value = negative ? -0.0 : 0.0;
      return stop;
    }
    size_t zeros = 0;
    while (zeros < 5 && fraction[zeros] == '0') ++zeros;
    count = part.count - zeros;
    if (zeros > 4 || count > 17) return nullptr;
    digits = part.value;  // below 10^17 with the zeros before it
    k = static_cast<int>(part.count);
  } else if (whole_number) {
    size_t zeros = 0;
    while (p[whole.count - 1 - zeros] == '0') ++zeros;
    count = whole.count - zeros;
    // Below 10^16, and even where it is above 2^53: an exact double.
    digits = whole.value;
    k = 0;
  } else {
    count = whole.count + part.count;
    if (count > 17) return nullptr;
    digits = whole.value * kPowersOfTen[part.count] + part.value;
    k = static_cast<int>(part.count);
  }
  if (!value && (check == WrittenDigits::kLaidOut || count <= 15)) return stop;

  double read;
  std::optional<bool> taken;  // whether the digits are as `check` wants them, where told so
  if (count <= 15) {
    // Decimals of up to 15 significant digits read as doubles that no other
    // of so few digits reads as: they are the shortest. Both factors are
    // exact doubles, so one rounding gives the nearest.
    read = static_cast<double>(digits) / kDoublePowersOfTen[k];
    taken = true;
  } else if (std::optional<Estimate> near = estimate(digits, k)) {
    if (!value && outweighs_last_place(*near, k)) return stop;
    if (std::optional<NearestDouble> x = nearest_double(digits, k, *near)) {
      read = std::bit_cast<double>(static_cast<uint64_t>(1075 - x->shift) << 52 |
                                   (x->mantissa - kHiddenBit));
      taken = check == WrittenDigits::kLaidOut ? true : are_shortest_digits(digits, k, *x);
    }
  }
  if (!taken) {
    // The few that cannot be told so: read, and compared with the text the
    // writer writes for them.
    std::from_chars(p, stop, read);
    char text[kShortestRoom];
    taken = check == WrittenDigits::kLaidOut ||
            std::string_view(text, put_shortest(text, read)) == std::string_view(p, stop);
  }
  if (!*taken) return nullptr;
  if (value) *value = negative ? -read : read;
  return stop;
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
  char* out = room((after_item ? 2 : 1) + 2 * depth + more);
  if (after_item) *out++ = ',';
  *out++ = '\n';
  return std::fill_n(out, 2 * depth, ' ');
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
  out = std::copy(name.begin(), name.end(), out);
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
