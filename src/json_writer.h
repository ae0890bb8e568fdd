// Writing vorn's JSON files: pretty-printed text, one member or element per
// line, two spaces of indentation per level, strings with the minimal
// escapes and doubles in their shortest round-trip form. Writing cannot fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text_sink.h"

namespace vorn {

namespace json {

// `value` as the writer writes a number: its shortest round-trip form, laid
// out by its exponent; finite values only.
std::string number_text(double value);

// What take_written_number holds a number's digits to.
enum class WrittenDigits {
  kLaidOut,   // laid out as the writer lays out digits, however many (up to 17)
  kShortest,  // and the shortest that read back as the number's value
};

// The number at `at` (before `end`), where it stands in plain notation
// exactly as Writer::number(double) lays one out: "-"?, the integer digits
// (up to 16, "0" alone below 1), ".", the fraction's digits (no zero last,
// but for the ".0" of a whole number; below 1, at most four zeros before
// the first other digit), up to 17 significant digits. With kShortest
// those digits are also the shortest that read back as its value: the
// number's text is then exactly number_text() of it. Its end, or null where
// it does not stand so (an exponent form among them; the text may still be
// a number). `value`, unless null, gets the double the text reads as.
//
// For the reader of a data file that stands as the writer wrote it: it
// checks and reads the number without converting it where it can, as
// converting and formatting a double cost several times more.
const char* take_written_number(const char* at, const char* end, WrittenDigits digits,
                                double* value);

class Writer {
 public:
  // Keeps the whole text for take().
  Writer() = default;
  // Hands the text to `sink` in pieces of about kPieceSize bytes as it grows
  // (the text of items() as a piece of its own), and the rest at finish(), so
  // that a large text is never held whole. Two buffers take turns, so that
  // each piece stays readable until the next is handed (TextSink).
  explicit Writer(TextSink sink) : sink_(std::move(sink)) {}
  static constexpr size_t kPieceSize = 256 * 1024;

  void begin_object() { begin('{', false); }
  void end_object() { end('}'); }
  void begin_array() { begin('[', true); }
  void end_array() { end(']'); }
  // Starts the next member of the open object; its value follows. The name is
  // one of the program's own, written as it is: it needs no escapes.
  void key(std::string_view name);

  void string(std::string_view text);
  void number(uint32_t value);
  // Shortest round-trip form; null when not finite.
  void number(double value);
  void null();

  // A long array written in parts, each part by its own writer: one made by
  // items_apart() writes the next items of an array open `depth` levels deep
  // in another writer, after earlier ones when `after_items`, in the room of
  // `buffer` (a text taken earlier, say); items() then takes its text as the
  // open array's next items. With a sink, the text is handed on as it is, and
  // is to stay readable until the next piece is handed or finish().
  static Writer items_apart(size_t depth, bool after_items, std::string buffer);
  void items(std::string_view text);

  std::string take() && {
    out_.resize(used_);
    return std::move(out_);
  }
  // Hands what the sink has not had yet to it, and then an empty piece, after
  // which nothing handed need stay readable: at the end, before the writer
  // goes, and before texts given to items() go. Without a sink, does nothing.
  void finish();

 private:
  struct Level {
    bool array;
    bool has_items;
  };
  void begin(char bracket, bool array);
  void end(char bracket);
  // Opens the line of the next item of the innermost container.
  void next_item() { commit(start_item(0)); }
  // Writes the start of the next item's line with `more` bytes of room after
  // it, and returns where the item goes.
  char* start_item(size_t more);
  void before_value();
  // Writes a line end and the indentation of `depth` levels, after a comma
  // when `after_item`, with `more` bytes of room after them; returns the end.
  char* line_start(bool after_item, size_t depth, size_t more);

  // At least `most` writable bytes at the end of the text; the caller writes
  // there and hands the end of what it wrote to commit(). The text is built
  // in place this way because appending many short pieces to a string costs
  // far more than the bytes they hold.
  char* room(size_t most) { return out_.size() - used_ >= most ? out_.data() + used_ : grow(most); }
  char* grow(size_t most);
  void commit(char* end) { used_ = static_cast<size_t>(end - out_.data()); }
  void put(char c) {
    *room(1) = c;
    ++used_;
  }
  // Hands the text so far to the sink, and goes on in the other buffer.
  void hand_on();

  std::string out_;  // its first used_ bytes are the text, the rest is room
  size_t used_ = 0;
  std::string handed_;  // with a sink: the buffer of the piece handed last
  std::vector<Level> levels_;
  TextSink sink_;
};

}  // namespace json

}  // namespace vorn
