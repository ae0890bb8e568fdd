// The compiled terminfo entry reader and the capability expander on arbitrary
// bytes. The input is read as an entry, which yields a description or none,
// never reading outside the entry (the sanitizer checks every access against
// the input's exact allocation); the capabilities it yields are expanded as
// the leaderboard expands them. The input is also expanded directly as one
// capability string, so the expander meets every byte sequence too.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "check.h"
#include "terminfo.h"

namespace {

constexpr std::array<int32_t, 1> kBlue = {4};
constexpr std::array<int32_t, 9> kNineZeros = {};

void expand(std::string_view capability, std::span<const int32_t> params) {
  std::optional<std::string> expanded = expand_capability(capability, params);
  if (capability.find('%') == std::string_view::npos) {
    FUZZ_CHECK(expanded && *expanded == capability, capability);
  }
}

void check_string(std::string_view entry, const std::optional<std::string>& capability) {
  if (!capability) return;
  FUZZ_CHECK(capability->find('\0') == std::string::npos, *capability);
  FUZZ_CHECK(entry.find(*capability) != std::string_view::npos, *capability);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (std::optional<Terminfo> description = parse_terminfo(input)) {
    FUZZ_CHECK(!description->colors || *description->colors >= 0, "negative colour count");
    for (const auto* capability : {&description->setaf, &description->setab, &description->sgr0,
                                   &description->sgr, &description->op}) {
      check_string(input, *capability);
    }
    if (description->setaf) expand(*description->setaf, kBlue);
    if (description->setab) expand(*description->setab, kBlue);
    if (description->sgr) expand(*description->sgr, kNineZeros);
    if (description->sgr0) expand(*description->sgr0, {});
    if (description->op) expand(*description->op, {});
  }

  expand(input, kBlue);
  expand(input, kNineZeros);
  return 0;
}
