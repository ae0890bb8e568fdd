// How much room text takes in a table cell: the lines a cell's text is split
// into, and the terminal columns one line occupies.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace vorn {

// The lines of `text`: split at each line feed, a carriage return just before
// a line feed dropped, a final line feed starting no further line. Empty text
// has no lines at all.
std::vector<std::string_view> split_cell_lines(std::string_view text);

// Terminal columns under the Unicode East Asian Width rules: wide and
// fullwidth characters count two; combining marks, other zero-width
// characters and control characters count zero; the rest count one. A colour
// sequence (ESC [ parameters m) counts zero, and each invalid UTF-8 sequence
// counts as one U+FFFD.
size_t display_width(std::string_view line);

}  // namespace vorn
