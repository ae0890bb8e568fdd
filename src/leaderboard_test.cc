#include "leaderboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "testing.h"

namespace vorn {

namespace {

// Selection reads just the rating; the id and the counts matter once a row is drawn or ids are
// compared.
Player player(std::string id, double rating, uint32_t wins = 0, uint32_t losses = 0,
              uint32_t ties = 0) {
  Player p;
  p.id = std::move(id);
  p.rating.rating = rating;
  p.wins = wins;
  p.losses = losses;
  p.ties = ties;
  return p;
}

std::vector<std::string> ids(const std::vector<const Player*>& players) {
  std::vector<std::string> result;
  for (const Player* p : players) result.push_back(p->id);
  return result;
}

// The final newline adds no empty entry, so a table with one single-line player gives five lines:
// top rule, titles, separator, player, bottom rule.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// A braced temporary pool is fine here: it lives until the call's full expression ends, and the
// result is a string that holds no pointer into it. With no count given, a pool of more than five
// players would be cut to five.
std::string render(const std::vector<Player>& pool, const TableStyle& style = {}) {
  return render_leaderboard(select_top(pool, std::nullopt), style);
}

// At one decimal the first rating rounds down to 1662.3 and the second up to 1337.7, so one table
// shows both directions.
const std::vector<Player> kTwoPlayers = {player("alice", 1662.3108, 1),
                                         player("bob", 1337.6892, 0, 1)};

TEST(LeaderboardTest, CountLimitsTheRows) {
  std::vector<Player> pool;
  // Ratings rise from 1500 to 1507 in pool order, so the expected order is the exact reverse and a
  // selection that left the pool unsorted would fail.
  for (int i = 0; i < 8; ++i) pool.push_back(player("p" + std::to_string(i), 1500.0 + i));
  struct Case {
    std::optional<uint64_t> count;
    std::vector<std::string> ids;
  };
  // A count above the pool size is clamped to it: 9 and the largest uint64 both give all 8. The
  // clamp happens in 64 bits, before the cast to size_t.
  std::vector<Case> cases = {
      {std::nullopt, {"p7", "p6", "p5", "p4", "p3"}},
      {0, {}},
      {1, {"p7"}},
      {8, {"p7", "p6", "p5", "p4", "p3", "p2", "p1", "p0"}},
      {9, {"p7", "p6", "p5", "p4", "p3", "p2", "p1", "p0"}},
      {std::numeric_limits<uint64_t>::max(), {"p7", "p6", "p5", "p4", "p3", "p2", "p1", "p0"}},
  };
  for (const Case& c : cases) {
    // 999 merely labels the case without a count in a failure message.
    EXPECT_EQ(ids(select_top(pool, c.count)), c.ids) << c.count.value_or(999);
  }
  EXPECT_EQ(ids(select_top(std::vector<Player>{}, 3)), std::vector<std::string>{});
}

TEST(LeaderboardTest, EqualRatingsKeepPoolOrder) {
  std::vector<Player> pool = {player("a", 1500), player("b", 1600), player("c", 1500),
                              player("d", 1400), player("e", 1500)};
  EXPECT_EQ(ids(select_top(pool, 10)), (std::vector<std::string>{"b", "a", "c", "e", "d"}));
  // With three rows kept, b, a and c fill the list; d at 1400 is lower than c, and e at 1500 only
  // equals c, so both are turned away.
  EXPECT_EQ(ids(select_top(pool, 3)), (std::vector<std::string>{"b", "a", "c"}));

  // Selecting only the top rows gives the same prefix as a full stable sort.
  std::vector<Player> many;
  // The ratings take five values, 1500 to 1504, with 40 players each, so nearly every cut falls
  // inside a group of ties.
  for (int i = 0; i < 200; ++i) many.push_back(player(std::to_string(i), 1500.0 + (i * 7) % 5));
  std::vector<const Player*> sorted;
  for (const Player& p : many) sorted.push_back(&p);
  std::ranges::stable_sort(sorted, std::greater<>{},
                           [](const Player* p) { return p->rating.rating; });
  // Counts up to 64 use the one-pass insertion and 199 and 200 the partition, so both paths meet
  // the same expectation. 41 takes the whole 1504 group and the first player of the 1503 group.
  // Comparing pointers checks the identity of each player, not just its rating.
  for (uint64_t count : {1, 3, 10, 41, 199, 200}) {
    std::vector<const Player*> expected(sorted.begin(), sorted.begin() + count);
    EXPECT_EQ(select_top(many, count), expected) << count;
  }
}

TEST(LeaderboardTest, NotANumberSortsLast) {
  // The sign of a NaN plays no part: neither NaN rates higher than the other, so pool order
  // decides between them, and even minus infinity comes before both.
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  std::vector<Player> pool = {player("nan1", nan),  player("mid", 1500),    player("top", inf),
                              player("nan2", -nan), player("bottom", -inf), player("high", 1600)};
  EXPECT_EQ(ids(select_top(pool, 10)),
            (std::vector<std::string>{"top", "high", "mid", "bottom", "nan1", "nan2"}));
  // The first player seen is a NaN and takes a place at once. It must still give way: nan1, then
  // mid before nan1, then top and mid, and at last top and high.
  EXPECT_EQ(ids(select_top(pool, 2)), (std::vector<std::string>{"top", "high"}));
}

TEST(LeaderboardTest, RendersTheBoxTable) {
  // Each rule is two fill characters wider than its column's text: 9 for "Player ID" gives 11, and
  // 6 for "1662.3" gives 8.
  EXPECT_EQ(render(kTwoPlayers),
            "┌───────────┬────────┬──────┬────────┬──────┐\n"
            "│ Player ID │ ELO    │ Wins │ Losses │ Ties │\n"
            "├───────────┼────────┼──────┼────────┼──────┤\n"
            "│ alice     │ 1662.3 │ 1    │ 0      │ 0    │\n"
            "├───────────┼────────┼──────┼────────┼──────┤\n"
            "│ bob       │ 1337.7 │ 0    │ 1      │ 0    │\n"
            "└───────────┴────────┴──────┴────────┴──────┘\n");
  // Without players the separator under the titles is still drawn, and the ELO column shrinks to
  // its title's 3 columns.
  const std::string title_only =
      "┌───────────┬─────┬──────┬────────┬──────┐\n"
      "│ Player ID │ ELO │ Wins │ Losses │ Ties │\n"
      "├───────────┼─────┼──────┼────────┼──────┤\n"
      "└───────────┴─────┴──────┴────────┴──────┘\n";
  EXPECT_EQ(render({}), title_only);
  EXPECT_EQ(render_leaderboard(select_top(kTwoPlayers, 0), {}), title_only);
}

TEST(LeaderboardTest, NumbersInFull) {
  std::vector<Player> pool = {player("x", -12.25, 4294967295u, 0, 4294967295u)};
  EXPECT_EQ(lines_of(render(pool))[3], "│ x         │ -12.2 │ 4294967295 │ 0      │ 4294967295 │");
}

// The column widths follow the display width of the ids.
TEST(LeaderboardTest, CellsAreMeasuredInTerminalColumns) {
  struct Case {
    std::string id;
    std::vector<std::string> title_and_rows;  // the text lines of the table
  };
  // These tails start with the space that follows the padded id cell, so any padding of the id
  // itself is spelled out in the cases.
  const std::string rest = " │ 1500.0 │ 0    │ 0      │ 0    │";
  const std::string blank = " │        │      │        │      │";
  const std::string title = " │ ELO    │ Wins │ Losses │ Ties │";
  // The column is at least 9 wide, for "Player ID". Five wide characters take 10 and so do the two
  // accented words, whose combining marks take none; five fullwidth letters and an x take 11. The
  // emoji takes 2, so its 8 columns get one space. Line breaks make a row taller, a final one adds
  // no line, and the colour sequences around "red" count as nothing, leaving 6 spaces of padding.
  std::vector<Case> cases = {
      {"\u4E2D\u6587\u540D\u5B57\u5199",
       {"│ Player ID " + title, "│ \u4E2D\u6587\u540D\u5B57\u5199" + rest}},
      {"cafe\u0301 na\u0308ive", {"│ Player ID " + title, "│ cafe\u0301 na\u0308ive" + rest}},
      {"\U0001F600 smile", {"│ Player ID" + title, "│ \U0001F600 smile " + rest}},
      {"\uFF21\uFF22\uFF23\uFF24\uFF25x",
       {"│ Player ID  " + title, "│ \uFF21\uFF22\uFF23\uFF24\uFF25x" + rest}},
      {"two\nlines", {"│ Player ID" + title, "│ two      " + rest, "│ lines    " + blank}},
      {"crlf\r\nend\n", {"│ Player ID" + title, "│ crlf     " + rest, "│ end      " + blank}},
      {"", {"│ Player ID" + title, "│          " + rest}},
      {"\x1b[31mred\x1b[0m", {"│ Player ID" + title, "│ \x1b[31mred\x1b[0m      " + rest}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = lines_of(render({player(c.id, 1500)}));
    std::vector<std::string> text_lines;
    for (const std::string& line : lines) {
      // Rules start with a corner or a left junction, so this keeps the text lines alone, however
      // many a tall row has.
      if (line.starts_with("│")) text_lines.push_back(line);
    }
    EXPECT_EQ(text_lines, c.title_and_rows) << testing::PrintToString(c.id);
  }
}

TEST(LeaderboardTest, WideIdWidensTheRules) {
  std::vector<std::string> lines =
      lines_of(render({player("\u4E2D\u6587\u540D\u5B57\u5199", 1500)}));
  ASSERT_EQ(lines.size(), 5u);
  // The id is 10 columns wide though it has five characters, so the first rule segment is 12 long.
  EXPECT_EQ(lines[0], "┌────────────┬────────┬──────┬────────┬──────┐");
  EXPECT_EQ(lines[4], "└────────────┴────────┴──────┴────────┴──────┘");
}

TEST(LeaderboardTest, StylesEveryCellButNotTheBorders) {
  const TableStyle ansi = table_style(*builtin_description("xterm"));
  ASSERT_EQ(ansi.title, "\x1b[34m");
  ASSERT_EQ(ansi.reset, "\x1b[0m");
  std::vector<std::string> lines = lines_of(render(kTwoPlayers, ansi));
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "┌───────────┬────────┬──────┬────────┬──────┐");
  // The title sequence follows the border's space and the reset follows the padding, so the blanks
  // after ELO are coloured while the bars are not.
  EXPECT_EQ(lines[1],
            "│ \x1b[34mPlayer ID\x1b[0m │ \x1b[34mELO   \x1b[0m │ \x1b[34mWins\x1b[0m │ "
            "\x1b[34mLosses\x1b[0m │ \x1b[34mTies\x1b[0m │");
  EXPECT_EQ(lines[2], "├───────────┼────────┼──────┼────────┼──────┤");
  // Data cells get no opening sequence but still end in the reset.
  EXPECT_EQ(lines[3],
            "│ alice    \x1b[0m │ 1662.3\x1b[0m │ 1   \x1b[0m │ 0     \x1b[0m │ 0   \x1b[0m │");

  // A blank line of a tall row is styled like any other.
  std::vector<std::string> tall = lines_of(render({player("a\nb", 1500)}, {"<", ">"}));
  EXPECT_EQ(tall[4], "│ b        > │       > │     > │       > │     > │");
}

TEST(LeaderboardTest, StyleFollowsTheDescription) {
  const std::string setaf = "\x1b[3%p1%dm", setab = "\x1b[4%p1%dm";
  struct Case {
    const char* what;
    Terminfo description;
    TableStyle style;
  };
  std::vector<Case> cases = {
      {"8 colours", {.colors = 8, .setaf = setaf, .setab = setab, .sgr0 = "R"}, {"\x1b[34m", "R"}},
      {"5 colours", {.colors = 5, .setaf = setaf, .setab = setab, .sgr0 = "R"}, {"\x1b[34m", "R"}},
      {"4 colours", {.colors = 4, .setaf = setaf, .setab = setab, .sgr0 = "R"}, {"", "R"}},
      {"no colour count", {.setaf = setaf, .setab = setab, .sgr0 = "R"}, {"", "R"}},
      {"no setab", {.colors = 8, .setaf = setaf, .sgr0 = "R"}, {"", "R"}},
      {"no setaf", {.colors = 8, .setab = setab, .sgr0 = "R"}, {"", "R"}},
      {"broken setaf", {.colors = 8, .setaf = "%s", .setab = setab, .sgr0 = "R"}, {"", "R"}},
      {"sgr for sgr0",
       {.colors = 8, .setaf = setaf, .setab = setab, .sgr = "\x1b[0%?%p1%t;7%;m", .op = "O"},
       {"\x1b[34m", "\x1b[0m"}},
      {"op for sgr0 and a broken sgr", {.sgr = "%p1%s", .op = "O"}, {"", "O"}},
      {"op alone", {.op = "O"}, {"", "O"}},
      {"no reset", {.colors = 8, .setaf = setaf, .setab = setab}, {"\x1b[34m", ""}},
  };
  for (const Case& c : cases) {
    TableStyle style = table_style(c.description);
    EXPECT_EQ(style.title, c.style.title) << c.what;
    EXPECT_EQ(style.reset, c.style.reset) << c.what;
  }

  auto xterm = parse_terminfo(test::read_whole_file("/lib/terminfo/x/xterm-256color"));
  ASSERT_TRUE(xterm);
  TableStyle style = table_style(*xterm);
  EXPECT_EQ(style.title, "\x1b[34m");
  EXPECT_EQ(style.reset, "\x1b(B\x1b[m");
}

}  // namespace

}  // namespace vorn
