/*
 * Checks the UTF-8 helpers against hand-written byte strings: a verdict on whole strings, the
 * number of replacement characters that broken input turns into, and the bytes written for code
 * points of one to four bytes.
 */
#include "utf8.h"

#include <gtest/gtest.h>

namespace vorn {

TEST(Utf8Test, Validity) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  // U+FFFF counts as valid, being a noncharacter but well formed, and so does U+10FFFF, the last
  // code point. C0 AF and E0 80 AF fail because they spell '/' in more bytes than it needs.
  std::vector<Case> cases = {
      {"", true},
      {"plain", true},
      {"\xC3\xA9", true},
      {"\xE4\xB8\xAD", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xEF\xBF\xBF", true},
      {"\xF4\x8F\xBF\xBF", true},
      {"\x80", false},
      {"\xC0\xAF", false},
      {"\xC3", false},
      {"\xE0\x80\xAF", false},
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"a\xFF", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

TEST(Utf8Test, LossyReplacesEachMaximalSubpart) {
  EXPECT_EQ(to_utf8_lossy("a\xF0\x9F\x98z"), "a\uFFFDz");          // one truncated sequence
  EXPECT_EQ(to_utf8_lossy("\xC0\xAF"), "\uFFFD\uFFFD");            // two bad bytes
  EXPECT_EQ(to_utf8_lossy("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD");  // surrogates decode nothing
  EXPECT_EQ(to_utf8_lossy("g\xFFt"), "g\uFFFDt");
}

TEST(Utf8Test, EncodesEveryLength) {
  std::string out;
  for (char32_t cp : {U'A', U'\u00E9', U'\u4E2D', U'\U0001F600'}) append_utf8(out, cp);
  EXPECT_EQ(out, "A\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
}

}  // namespace vorn
