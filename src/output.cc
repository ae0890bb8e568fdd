#include "output.h"

#include <string>
#include <utility>

#include "console.h"

namespace vorn {

Status print(std::string_view text) {
  int error = write_stream(1, text);
  if (error == 0 || reader_gone(error)) return {};
  return std::unexpected(
      ErrorChain::context("Failed to write to standard output", os_error(error)));
}

Status print_saved(std::string_view text) {
  Status printed = print(text);
  if (printed) return printed;
  if (text.ends_with('\n')) text.remove_suffix(1);
  return std::unexpected(
      ErrorChain::context("Saved, but the report could not be written: " + std::string(text),
                          std::move(printed.error())));
}

void print_error(std::string_view text) { (void)write_stream(2, text); }

}  // namespace vorn
