// Reading vorn's JSON files: a cursor over the bytes of one document that
// the record readers (config, elo_data) drive with typed steps. It makes one
// pass, builds no tree, views strings in the input unless they hold escapes,
// and skips unwanted values of any depth without recursion. It accepts only
// UTF-8: the strings it reads or skips must be UTF-8 and everything else is
// ASCII, so a document that reads is valid UTF-8 throughout. The first fault
// stops it; diagnostic() then gives the fixed description of the fault
// followed by " at line L column C", C being the byte of that line (from 1)
// at which the fault was detected, or 0 when the input ended right at a
// line's start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "word_scan.h"

namespace vorn {

namespace json {

// A record as Reader::read_record takes it: given either as an object, whose
// members may come in any order but at most once each (members of other
// names are checked and skipped), or as an array of all its member values in
// declared order.
struct Record {
  std::string_view type_name;                 // as messages name it
  std::span<const std::string_view> members;  // declared order, at most 32; plain ASCII
  bool members_optional = false;              // else a missing member fails
};

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}
  // A reader whose cursor starts at `position`, where another reader of the
  // same text stopped or will stop; positions in diagnostics still count
  // from the start of the text.
  Reader(std::string_view text, size_t position) : text_(text), pos_(position) {}

  // Each step skips whitespace, reads one value and returns false once the
  // document turns out wrong; diagnostic() then tells why and where.

  // A string; the view points into the input or, when the string holds
  // escapes, into a buffer that the next step may overwrite.
  bool read_string(std::string_view& value);
  // A string, or null for none.
  bool read_optional_string(std::optional<std::string>& value);
  bool read_u32(uint32_t& value);
  // Any number; an integer becomes the nearest double.
  bool read_f64(double& value);

  // An array; read_element() reads each element at the cursor.
  template <typename ReadElement>
  bool read_array(ReadElement&& read_element);

  // An array read in parts, each part by its own reader: begin_array()
  // reads the '['; read_elements() then reads elements from the cursor,
  // which is right after the '[' (`first`) or at a ',' before an element,
  // until the end of one is at or past `limit`, or up to and with the ']'
  // (`ended`).
  bool begin_array();
  template <typename ReadElement>
  bool read_elements(bool first, size_t limit, bool& ended, ReadElement&& read_element);
  size_t position() const { return pos_; }
  void seek(size_t position) { pos_ = position; }

  // A record; read_member(i) reads the value of member i at the cursor.
  template <typename ReadMember>
  bool read_record(const Record& record, ReadMember&& read_member);

  // Only whitespace may follow the document.
  bool finish();

  // The recorded fault: "{description} at line {line} column {column}".
  std::string diagnostic() const;

 private:
  struct Number {
    enum Kind { kUnsigned, kNegative, kFloat } kind = kUnsigned;
    uint64_t magnitude = 0;  // of an integer that fits
    double value = 0;        // kFloat only
  };

  bool at_end() const { return pos_ == text_.size(); }
  char peek() const { return text_[pos_]; }
  // Most calls meet no whitespace at all: those return here, inline.
  void skip_whitespace() {
    if (at_end() || static_cast<unsigned char>(peek()) > ' ') return;
    skip_whitespace_run();
  }
  void skip_whitespace_run();

  // Records the fault at `offset`, the number of bytes read before it.
  bool fail_at(size_t offset, std::string description);
  // Detected after the last byte read.
  bool fail_here(std::string description) { return fail_at(pos_, std::move(description)); }
  // Detected at the next byte, which is not read.
  bool fail_ahead(std::string description);
  // A fault of the record as a whole, placed past the object's closing brace
  // if that follows.
  bool fail_in_object(std::string description);
  // The value at the cursor is not of the wanted type: reads it and fails
  // naming what it was.
  bool fail_invalid_type(std::string_view expected);
  static std::string record_name(const Record& record) {
    return "struct " + std::string(record.type_name);
  }

  // Skips whitespace and looks at the next byte; fails at the end.
  bool peek_value(char& next) {
    skip_whitespace();
    if (at_end()) return fail_missing_value();
    next = peek();
    return true;
  }
  // The input ends where a value should start.
  bool fail_missing_value();
  // The separators of the layout the Writer produces, one item per line, go
  // by these fast paths: each takes its separator whole when the input has
  // exactly the written form there, and otherwise takes nothing and leaves
  // the general steps to read the input and place any fault.
  // `,` (none before the first member), line end, indentation, `"name": `.
  bool take_written_member(std::string_view name, bool first);
  // `,` (none before the first element), line end, indentation, with the
  // element's first byte next.
  bool take_written_element(bool first);
  // Line end and indentation before the record's closing brace.
  bool take_written_record_end();
  // Past a ',' (when `comma`), a line end and its indentation at the cursor;
  // null when the input differs or the indentation runs within a word of the
  // end.
  const char* skip_written_line_break(bool comma) const;
  // Before an array element: `more` says whether one follows.
  bool next_element(bool first, bool& more);
  // Before an object member: when `more`, reads its name and gives the index
  // of the record's member of that name, or the member count for any other.
  // The member `likely` to come next is tried first, on the raw bytes.
  bool next_member(const Record& record, size_t likely, bool first, bool& more, size_t& index);
  // The usual ':' right after the name, and a space after it, go inline.
  bool read_colon() {
    if (text_.size() - pos_ < 2 || peek() != ':') return read_spaced_colon();
    pos_ += text_[pos_ + 1] == ' ' ? 2 : 1;
    return true;
  }
  bool read_spaced_colon();
  // After the last member of a record given as an array.
  bool end_record_array();

  bool read_ident(std::string_view rest);
  // The string whose opening quote was just read.
  bool read_string_body(std::string_view& value);
  bool read_escape();
  bool read_hex4(uint16_t& value);
  // A number starting at the cursor; a skipped one is checked but not kept.
  bool scan_number(bool keep, Number& number);
  bool read_number(Number& number);

  bool skip_value();
  bool skip_string_body();

  std::string_view text_;
  size_t pos_ = 0;
  std::string scratch_;     // decoded strings that held escapes
  std::vector<char> open_;  // containers open while skipping a value
  std::string fault_;
  size_t fault_offset_ = 0;
};

// The member fast path runs for nearly every member of a data file: it is
// inline, with what it calls.
inline const char* Reader::skip_written_line_break(bool comma) const {
  using namespace word_scan;
  const char* p = text_.data() + pos_;
  const char* end = text_.data() + text_.size();
  if (end - p < 2) return nullptr;
  if (comma && *p++ != ',') return nullptr;
  if (*p++ != '\n') return nullptr;
  for (; end - p >= 8; p += 8) {
    if (uint64_t others = load(p) ^ repeat(' ')) return p + first_marked(others);
  }
  return nullptr;
}

inline bool Reader::take_written_member(std::string_view name, bool first) {
  const char* p = skip_written_line_break(!first);
  size_t n = name.size();
  if (!p || static_cast<size_t>(text_.data() + text_.size() - p) < n + 4) return false;
  if (p[0] != '"' || !word_scan::equal_bytes(p + 1, name.data(), n) || p[n + 1] != '"' ||
      p[n + 2] != ':' || p[n + 3] != ' ') {
    return false;
  }
  pos_ = static_cast<size_t>(p + n + 4 - text_.data());
  return true;
}

template <typename ReadElement>
bool Reader::read_array(ReadElement&& read_element) {
  bool ended;
  return begin_array() && read_elements(true, std::string_view::npos, ended, read_element);
}

template <typename ReadElement>
bool Reader::read_elements(bool first, size_t limit, bool& ended, ReadElement&& read_element) {
  for (;; first = false) {
    bool more = true;
    if (!take_written_element(first) && !next_element(first, more)) return false;
    if (!more) break;
    if (!read_element()) return false;
    if (pos_ >= limit) {
      ended = false;
      return true;
    }
  }
  ++pos_;  // the ']' next_element stopped at
  ended = true;
  return true;
}

template <typename ReadMember>
bool Reader::read_record(const Record& record, ReadMember&& read_member) {
  char next = 0;
  if (!peek_value(next)) return false;
  size_t count = record.members.size();
  if (next == '[') {
    ++pos_;
    for (size_t i = 0; i < count; ++i) {
      bool more;
      if (!next_element(i == 0, more)) return false;
      if (!more) {
        ++pos_;  // the ']' the fault is placed after
        return fail_here("invalid length " + std::to_string(i) + ", expected " +
                         record_name(record) + " with " + std::to_string(count) +
                         (count == 1 ? " element" : " elements"));
      }
      if (!read_member(i)) return false;
    }
    return end_record_array();
  }
  if (next != '{') return fail_invalid_type(record_name(record));
  ++pos_;

  uint32_t seen = 0;
  size_t likely = 0;  // members mostly come in declared order
  for (bool first = true;; first = false) {
    // The member expected next is taken at once when it stands in the written
    // layout; a duplicate is left to the general steps, which place it after
    // its name.
    size_t i = likely;
    bool written = likely < count && !(seen & (uint32_t{1} << likely)) &&
                   take_written_member(record.members[likely], first);
    if (!written) {
      if (likely == count && !first && take_written_record_end()) break;
      bool more;
      if (!next_member(record, likely, first, more, i)) return false;
      if (!more) break;
      if (i == count) {
        likely = count;
        if (!read_colon() || !skip_value()) return false;
        continue;
      }
      if (seen & (uint32_t{1} << i)) {
        return fail_in_object("duplicate field `" + std::string(record.members[i]) + "`");
      }
      if (!read_colon()) return false;
    }
    likely = i + 1;
    seen |= uint32_t{1} << i;
    if (!read_member(i)) return false;
  }
  if (!record.members_optional) {
    for (size_t i = 0; i < count; ++i) {
      if (!(seen & (uint32_t{1} << i))) {
        return fail_in_object("missing field `" + std::string(record.members[i]) + "`");
      }
    }
  }
  ++pos_;  // the '}' next_member stopped at
  return true;
}

}  // namespace json

}  // namespace vorn
