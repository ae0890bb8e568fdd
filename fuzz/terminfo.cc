// The compiled terminfo entry reader on arbitrary bytes: it yields a
// description or none, and never reads outside the entry (the sanitizer
// checks every access against the input's exact allocation).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "terminfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view entry(reinterpret_cast<const char*>(data), size);
  auto description = parse_terminfo(entry);
  (void)description;
  return 0;
}
