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
  // A reader whose cursor starts at `position` of the text (a record found
  // in it, say); positions in diagnostics still count from the start of the
  // text.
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

  // Where the cursor is: the number of bytes of the text read.
  size_t position() const { return pos_; }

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
  void skip_whitespace();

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
  // The '[' of an array.
  bool begin_array();
  // Before an array element: `more` says whether one follows.
  bool next_element(bool first, bool& more);
  // Before an object member: when `more`, reads its name and gives the index
  // of the record's member of that name, or the member count for any other.
  bool next_member(const Record& record, bool first, bool& more, size_t& index);
  bool read_colon();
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

template <typename ReadElement>
bool Reader::read_array(ReadElement&& read_element) {
  if (!begin_array()) return false;
  for (bool first = true;; first = false) {
    bool more;
    if (!next_element(first, more)) return false;
    if (!more) break;
    if (!read_element()) return false;
  }
  ++pos_;  // the ']' next_element stopped at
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
  for (bool first = true;; first = false) {
    bool more;
    size_t i;
    if (!next_member(record, first, more, i)) return false;
    if (!more) break;
    if (i == count) {
      if (!read_colon() || !skip_value()) return false;
      continue;
    }
    if (seen & (uint32_t{1} << i)) {
      return fail_in_object("duplicate field `" + std::string(record.members[i]) + "`");
    }
    if (!read_colon()) return false;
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
