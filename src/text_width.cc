#include "text_width.h"

#include <utf8proc.h>

#include "utf8.h"

namespace vorn {

namespace {

// The length of the colour sequence (ESC [ parameter bytes m) that starts
// `text`, or 0 when none does.
size_t colour_sequence_length(std::string_view text) {
  if (!text.starts_with("\x1b[")) return 0;
  size_t end = 2;
  while (end < text.size() && text[end] >= 0x30 && text[end] <= 0x3F) ++end;
  return end < text.size() && text[end] == 'm' ? end + 1 : 0;
}

}  // namespace

std::vector<std::string_view> split_cell_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(end + 1);
  }
  return lines;
}

size_t display_width(std::string_view line) {
  size_t width = 0;
  while (!line.empty()) {
    // Printable ASCII, the usual text, is one column a byte.
    if (line[0] >= 0x20 && line[0] < 0x7F) {
      ++width;
      line.remove_prefix(1);
      continue;
    }
    if (size_t skipped = colour_sequence_length(line)) {
      line.remove_prefix(skipped);
      continue;
    }
    Utf8Step step = next_utf8(line);  // U+FFFD for an invalid sequence
    width +=
        static_cast<size_t>(utf8proc_charwidth(static_cast<utf8proc_int32_t>(step.code_point)));
    line.remove_prefix(step.length);
  }
  return width;
}

}  // namespace vorn
