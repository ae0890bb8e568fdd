// The leaderboard's cell text: splitting into lines and display width. The
// lines rebuild the text (CR LF read as LF, a final LF starting no line),
// and widths stay within bounds and ignore colour sequences.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "text_width.h"

using namespace vorn;

namespace {

// The text the lines must rebuild when joined with LF.
std::string expected_joined(std::string_view text) {
  std::string joined;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    joined += text[i];
  }
  if (joined.ends_with('\n')) joined.pop_back();
  return joined;
}

void check_width(std::string_view line) {
  size_t width = display_width(line);
  FUZZ_CHECK(width <= 2 * line.size(), line);

  bool plain_ascii = true;
  for (char c : line) plain_ascii = plain_ascii && c >= 0x20 && c <= 0x7e;
  if (plain_ascii) FUZZ_CHECK(width == line.size(), line);

  if (line.find('\x1b') == std::string_view::npos) {
    std::string coloured = "\x1b[34m" + std::string(line) + "\x1b[0m";
    FUZZ_CHECK(display_width(coloured) == width, line);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto lines = split_cell_lines(text);
  FUZZ_CHECK(lines.empty() == text.empty(), text);

  std::string joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    FUZZ_CHECK(line.find('\n') == std::string_view::npos, line);
    if (i > 0) joined += '\n';
    joined += line;
    check_width(line);
  }
  FUZZ_CHECK(joined == expected_joined(text), joined);
  return 0;
}
