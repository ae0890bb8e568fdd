// Property checks shared by the fuzz targets. A failed check prints what was
// expected and aborts, so libFuzzer saves the input as a reproducer.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "error_chain.h"

[[noreturn]] inline void fuzz_failure(const char* what, std::string_view detail) {
  std::fprintf(stderr, "property violated: %s\n  detail: %.*s\n", what,
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

#define FUZZ_CHECK(condition, detail)                     \
  do {                                                    \
    if (!(condition)) fuzz_failure(#condition, (detail)); \
  } while (0)

namespace fuzz_detail {

inline bool starts_with_any(std::string_view text, std::initializer_list<std::string_view> list) {
  for (std::string_view prefix : list) {
    if (text.starts_with(prefix)) return true;
  }
  return false;
}

// Reads the decimal number that ends `text`, removing it; false when none.
inline bool take_trailing_number(std::string_view& text, size_t& number) {
  size_t digits = 0;
  while (digits < text.size() && digits < 19 && text[text.size() - 1 - digits] >= '0' &&
         text[text.size() - 1 - digits] <= '9') {
    ++digits;
  }
  if (digits == 0) return false;
  number = 0;
  for (char c : text.substr(text.size() - digits)) number = number * 10 + size_t(c - '0');
  text.remove_suffix(digits);
  return true;
}

}  // namespace fuzz_detail

// A failed JSON read is one message and no causes: a description the reader
// is known to give, then " at line L column C", where line L exists in
// `input` and C lies within it (0 standing before its first byte).
inline void check_json_diagnostic(std::string_view input, const vorn::ErrorChain& error) {
  const std::string& message = error.message();
  FUZZ_CHECK(error.causes().empty(), message);

  std::string_view rest = message;
  size_t line = 0, column = 0;
  FUZZ_CHECK(fuzz_detail::take_trailing_number(rest, column), message);
  FUZZ_CHECK(rest.ends_with(" column "), message);
  rest.remove_suffix(std::string_view(" column ").size());
  FUZZ_CHECK(fuzz_detail::take_trailing_number(rest, line), message);
  FUZZ_CHECK(rest.ends_with(" at line "), message);
  rest.remove_suffix(std::string_view(" at line ").size());

  std::string_view description = rest;
  static constexpr std::string_view kFixed[] = {
      "EOF while parsing a list",
      "EOF while parsing an object",
      "EOF while parsing a string",
      "EOF while parsing a value",
      "expected `:`",
      "expected `,` or `]`",
      "expected `,` or `}`",
      "expected ident",
      "expected value",
      "expected `\"`",
      "invalid escape",
      "invalid number",
      "number out of range",
      "invalid unicode code point",
      "lone leading surrogate in hex escape",
      "unexpected end of hex escape",
      "control character (\\u0000-\\u001F) found while parsing a string",
      "key must be a string",
      "trailing comma",
      "trailing characters",
  };
  bool known = false;
  for (std::string_view fixed : kFixed) known = known || description == fixed;
  known = known || fuzz_detail::starts_with_any(
                       description, {"invalid type: ", "invalid value: ", "invalid length ",
                                     "duplicate field `", "missing field `"});
  FUZZ_CHECK(known, message);

  // Find line `line` (counted from 1, split at LF) and check the column.
  FUZZ_CHECK(line >= 1, message);
  size_t start = 0;
  for (size_t n = 1; n < line; ++n) {
    size_t end = input.find('\n', start);
    FUZZ_CHECK(end != std::string_view::npos, message);
    start = end + 1;
  }
  size_t end = input.find('\n', start);
  bool last_line = end == std::string_view::npos;
  size_t length = (last_line ? input.size() : end) - start;
  // The line feed that ends a line is a byte of it, so a fault met there is
  // at column length + 1.
  FUZZ_CHECK(column <= (last_line ? length : length + 1), message);
}
