// Terminal descriptions for the leaderboard's colours: reading a compiled
// terminfo entry, the built-in ANSI description for well-known terminal
// names, and turning capabilities into the bytes the terminal is sent:
// parameters expanded, padding dropped.
//
// All of it is pure: bytes and names in, values out. Finding the entry of
// the terminal on the file system is terminfo_search.h. A malformed entry
// never fails anything: it only leaves no description, so no colour.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorn {

// The capabilities of a description that the leaderboard can use; each is
// absent when the description lacks (or cancels) it.
struct Terminfo {
  std::optional<int32_t> colors;
  std::optional<std::string> setaf;  // set foreground colour, parameterised
  std::optional<std::string> setab;  // set background colour, parameterised
  std::optional<std::string> sgr0;   // turn off all attributes
  std::optional<std::string> sgr;    // set attributes, nine parameters
  std::optional<std::string> op;     // original colour pair

  friend bool operator==(const Terminfo&, const Terminfo&) = default;
};

// Larger files are not compiled entries (the compiler writes none this big).
inline constexpr size_t kMaxEntrySize = 32768;

// Reads a compiled entry, in the legacy format (16-bit numbers) or the
// extended-number format (32-bit numbers). Every count, offset and string is
// checked against the bytes; nullopt when the header or a table is not valid.
// A trailing extended-capability section is ignored.
std::optional<Terminfo> parse_terminfo(std::string_view file_bytes);

// The built-in ANSI description (8 colours) for a name that equals or begins
// with one of the well-known terminal names, else nullopt.
std::optional<Terminfo> builtin_description(std::string_view name);

// `capability` with its padding removed. Padding is "$<", a number of
// milliseconds (digits with at most one '.' among them, at least one digit),
// any of '*' and '/', then ">": a delay for the output routine, never text.
// Removal goes on until none is left, so none is formed by removing another
// either. Everything else, a '$' that starts no padding included, is kept.
std::string without_padding(std::string_view capability);

// `capability` with its % sequences carried out, %p1 being params[0] (up to
// nine parameters; missing ones are 0), then without its padding, which the
// expansion may have produced. Only numbers are passed, so the string
// operations %s and %l fail, as do malformed sequences, popping an empty
// stack, and widths or precisions over 1024.
std::optional<std::string> expand_capability(std::string_view capability,
                                             std::span<const int32_t> params);

}  // namespace vorn
