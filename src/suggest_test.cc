/*
 * Checks the similarity against fractions worked out by hand, then the two pickers that rest on
 * it. The expected scores keep their separate terms, so a row shows how many characters matched.
 * The picker tests compare whole results, so a wrong order or an extra word fails too.
 */
#include "suggest.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace vorn {

TEST(SuggestTest, JaroSimilarity) {
  struct Case {
    std::string a, b;
    double similarity;
  };
  // For CRATE and TRACE the window is 5 / 2 - 1 = 1: R, A and E match in place, while C and T sit
  // 3 positions apart and stay unmatched, which leaves 3/5 for each word.
  std::vector<Case> cases = {
      {"", "", 1.0},
      {"", "init", 0.0},
      {"init", "", 0.0},
      {"init", "init", 1.0},
      {"ini", "info", (2.0 / 3 + 2.0 / 4 + 1) / 3},  // 0.72
      {"ini", "init", (1 + 3.0 / 4 + 1) / 3},        // 0.92
      {"lst", "list", (1 + 3.0 / 4 + 1) / 3},
      {"gtt", "gt", (2.0 / 3 + 1 + 1) / 3},
      {"GT", "gt", 0.0},                                // case matters
      {"MARTHA", "MARHTA", (1 + 1 + 5.0 / 6) / 3},      // one transposition
      {"CRATE", "TRACE", (3.0 / 5 + 3.0 / 5 + 1) / 3},  // outside the window
      {"ab", "ba", 0.0},                                // window of 0
      {"a", "a", 1.0},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9", 1.0},   // characters, not bytes
      {"\xC3\xA9t", "et", (1.0 / 2 + 1.0 / 2 + 1) / 3},  // é is one character
      {"\xFF", "\xEF\xBF\xBD", 1.0},                     // an invalid byte is U+FFFD
  };
  for (const Case& c : cases) {
    // Matching walks the first word and takes the first free partner in the second, so both
    // argument orders are tried. The tolerance absorbs rounding.
    EXPECT_NEAR(jaro_similarity(c.a, c.b), c.similarity, 1e-12) << c.a << " / " << c.b;
    EXPECT_NEAR(jaro_similarity(c.b, c.a), c.similarity, 1e-12) << c.b << " / " << c.a;
  }
}

constexpr std::array<std::string_view, 11> kWords = {"init",       "activate", "list", "whoami",
                                                     "deactivate", "delete",   "head", "add",
                                                     "vs",         "info",     "help"};

TEST(SuggestTest, SimilarWordsAscendingAndStable) {
  using Words = std::vector<std::string_view>;
  EXPECT_EQ(similar_words("lst", kWords), (Words{"list"}));
  // Here info scores 0.72, just above the threshold of 0.7, and init 0.92, so init comes last.
  EXPECT_EQ(similar_words("ini", kWords), (Words{"info", "init"}));
  EXPECT_EQ(similar_words("INIT", kWords), Words{});
  EXPECT_EQ(similar_words("remove", kWords), Words{});
  EXPECT_EQ(similar_words("", kWords), Words{});
  // Equal similarity keeps the order of the candidates.
  std::array<std::string_view, 3> ties = {"abcy", "abcd", "abcx"};
  EXPECT_EQ(similar_words("abcz", ties), (Words{"abcy", "abcd", "abcx"}));
}

TEST(SuggestTest, MostSimilarWordPrefersTheLaterOfEquals) {
  std::array<std::string_view, 3> results = {"gt", "lt", "eq"};
  EXPECT_EQ(most_similar_word("gtt", results), "gt");
  EXPECT_EQ(most_similar_word("GT", results), std::nullopt);
  // With at most 3 characters the window is 0, and tie shares no letter with a result at the same
  // position.
  EXPECT_EQ(most_similar_word("tie", results), std::nullopt);
  std::array<std::string_view, 3> ties = {"abcy", "abcd", "abcx"};
  EXPECT_EQ(most_similar_word("abcz", ties), "abcx");
  std::array<std::string_view, 2> flags = {"help", "version"};
  EXPECT_EQ(most_similar_word("hlp", flags), "help");
  // All 7 letters match and the swapped o and i make one transposition: (1 + 1 + 6/7) / 3 = 0.95.
  EXPECT_EQ(most_similar_word("versoin", flags), "version");
  EXPECT_EQ(most_similar_word("x", flags), std::nullopt);
}

}  // namespace vorn
