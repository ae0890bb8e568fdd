#include "quote.h"

#include <gtest/gtest.h>

namespace vorn {

TEST(QuoteTest, EscapesWhatWouldNotShowPlainly) {
  struct Case {
    std::string text;
    std::string quoted;  // with single quotes escaped
  };
  std::vector<Case> cases = {
      {"/home/user/.vorn/config.json", "\"/home/user/.vorn/config.json\""},
      {"", "\"\""},
      {"tab\tcr\rlf\nnul" + std::string(1, '\0'), "\"tab\\tcr\\rlf\\nnul\\0\""},
      {"back\\slash \"double\" 'single'", "\"back\\\\slash \\\"double\\\" \\'single\\'\""},
      {"bell\x07 del\x7F", "\"bell\\u{7} del\\u{7f}\""},
      {"caf\u00e9 \u4e2d \U0001F600 \U0001F44D\U0001F3FB",
       "\"caf\u00e9 \u4e2d \U0001F600 \U0001F44D\U0001F3FB\""},
      {"e\u0301", "\"e\\u{301}\""},         // combining acute accent
      {"\u0301", "\"\\u{301}\""},           // ... also at the start
      {"nb\u00a0sp", "\"nb\\u{a0}sp\""},    // a separator other than the space
      {"zw\u200bsp", "\"zw\\u{200b}sp\""},  // a format character
      {"line\u2028sep", "\"line\\u{2028}sep\""},
      {"pua\ue000", "\"pua\\u{e000}\""},     // private use
      {"un\U0003FFFE", "\"un\\u{3fffe}\""},  // unassigned
      {"bad\xFF", "\"bad\\xFF\""},
      {"cut\xE2\x82", "\"cut\\xE2\\x82\""},  // a truncated sequence, byte by byte
      {"\xC0\xAF\x05", "\"\\xC0\\xAF\\u{5}\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quote_text(c.text, /*escape_single_quote=*/true), c.quoted)
        << testing::PrintToString(c.text);
  }
}

TEST(QuoteTest, SingleQuoteCanStayPlain) {
  EXPECT_EQ(quote_text("it's \"x\"", /*escape_single_quote=*/false), "\"it's \\\"x\\\"\"");
}

}  // namespace vorn
