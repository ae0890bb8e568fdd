// The compiled terminfo entry reader and the capability expander on arbitrary
// bytes. The input is read as an entry, which yields a description or none,
// never reading outside the entry (the sanitizer checks every access against
// the input's exact allocation); the capabilities it yields are expanded as
// the leaderboard expands them. The input is also expanded directly as one
// capability string, so the expander meets every byte sequence too, and has
// its padding removed directly. Nothing expanded still holds padding, and
// removal takes away what removing one padding at a time would, no more.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "check.h"
#include "terminfo.h"

using namespace vorn;

namespace {

constexpr std::array<int32_t, 1> kBlue = {4};
constexpr std::array<int32_t, 9> kNineZeros = {};

struct Span {
  size_t start, size;
};

// The first padding in `text`: "$<", digits with at most one '.' among them
// (one digit at least), any of '*' and '/', then ">".
std::optional<Span> find_padding(std::string_view text) {
  for (size_t start = text.find("$<"); start != std::string_view::npos;
       start = text.find("$<", start + 1)) {
    size_t at = start + 2;
    bool digit_seen = false;
    bool point_seen = false;
    for (; at < text.size(); ++at) {
      if (text[at] >= '0' && text[at] <= '9') {
        digit_seen = true;
      } else if (text[at] == '.' && !point_seen) {
        point_seen = true;
      } else {
        break;
      }
    }
    while (at < text.size() && (text[at] == '*' || text[at] == '/')) ++at;
    if (digit_seen && at < text.size() && text[at] == '>') return Span{start, at + 1 - start};
  }
  return std::nullopt;
}

// Paddings never overlap, so removing them in any order, one at a time,
// ends with the same text.
std::string removed_one_by_one(std::string_view text) {
  std::string kept(text);
  while (std::optional<Span> padding = find_padding(kept))
    kept.erase(padding->start, padding->size);
  return kept;
}

void remove_padding(std::string_view capability) {
  FUZZ_CHECK(without_padding(capability) == removed_one_by_one(capability), capability);
}

void expand(std::string_view capability, std::span<const int32_t> params) {
  std::optional<std::string> expanded = expand_capability(capability, params);
  if (expanded) FUZZ_CHECK(!find_padding(*expanded), *expanded);
  if (capability.find('%') == std::string_view::npos) {
    FUZZ_CHECK(expanded && *expanded == without_padding(capability), capability);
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
    // The leaderboard sends these two as stored, but for their padding.
    if (description->sgr0) remove_padding(*description->sgr0);
    if (description->op) remove_padding(*description->op);
  }

  expand(input, kBlue);
  expand(input, kNineZeros);
  remove_padding(input);
  return 0;
}
