// The configuration file's reader: every input reads, or fails with one
// positioned diagnostic; what reads writes out, reads back equal and writes
// the same bytes again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "config.h"

using namespace vorn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  Result<Config> config = Config::parse(input);
  if (!config) {
    check_json_diagnostic(input, config.error());
    return 0;
  }

  std::string written = config->to_json();
  Result<Config> reread = Config::parse(written);
  FUZZ_CHECK(reread.has_value(), reread ? written : reread.error().message() + "\n" + written);
  FUZZ_CHECK(*reread == *config, written);
  FUZZ_CHECK(reread->to_json() == written, written);
  return 0;
}
