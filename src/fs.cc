#include "fs.h"

namespace fs {
bool exists(const std::string&) { return false; }
std::expected<std::string, ReadError> read_text(const std::string&) {
  return std::unexpected(ReadError{true, ErrorChain("not implemented: read_text")});
}
std::expected<void, WriteError> replace_file(const std::string&, std::string_view) {
  return std::unexpected(WriteError{true, ErrorChain("not implemented: replace_file")});
}
Status create_directories(const std::string&) { return fail("not implemented"); }
}  // namespace fs
