#include "text_width.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn {

TEST(TextWidthTest, SplitsCellsIntoLines) {
  struct Case {
    std::string text;
    std::vector<std::string_view> lines;
  };
  std::vector<Case> cases = {
      {"", {}},
      {"alice", {"alice"}},
      {"a\nb", {"a", "b"}},
      {"a\n", {"a"}},        // a final line feed starts no line
      {"a\n\n", {"a", ""}},  // but a second one does
      {"\n", {""}},
      {"a\r\nb\r\n", {"a", "b"}},  // CR before LF is dropped
      {"a\rb\r", {"a\rb\r"}},      // other carriage returns stay
      {"a\r\r\nb", {"a\r", "b"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split_cell_lines(c.text), c.lines) << testing::PrintToString(c.text);
  }
}

TEST(TextWidthTest, CountsTerminalColumns) {
  struct Case {
    std::string line;
    size_t width;
  };
  std::vector<Case> cases = {
      {"", 0},
      {"Player ID", 9},
      {"\u4E2D\u6587\u540D\u5B57\u5199", 10},  // five CJK ideographs
      {"\uFF21\uFF22", 4},                     // fullwidth letters
      {"\u3000", 2},                           // ideographic space
      {"e\u0301", 1},                          // combining acute accent
      {"a\u0300\u0301\u0302", 1},              // stacked marks
      {"\U0001F600", 2},                       // emoji presentation
      {"\U0001F468\u200D\U0001F469", 4},       // a joiner counts zero, each emoji two
      {"\u2764", 1},                           // text presentation by default
      {"a\u200Bb", 2},                         // zero-width space
      {"\u00E9t\u00E9", 3},                    // precomposed letters
      {"\t", 0},                               // control characters take no column
      {"\x1b[34mELO\x1b[0m", 3},               // colour sequences count zero
      {"\x1b[38;5;200mx\x1b[m", 1},
      {"\x1b[34", 3},   // unterminated: the bracket and digits count
      {"\x1b[2Jx", 4},  // not a colour sequence
      {"a\xFFz", 3},    // an invalid byte shows as one U+FFFD
      {"\xE4\xB8", 1},  // so does a truncated sequence
  };
  for (const Case& c : cases) {
    EXPECT_EQ(display_width(c.line), c.width) << testing::PrintToString(c.line);
  }
}

}  // namespace vorn
