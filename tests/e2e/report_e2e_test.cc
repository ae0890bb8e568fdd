// The reports, head and info, end to end: the table and the statistics
// line, colours on a real terminal, and output into a closed pipe.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "harness.h"

namespace vorn {

namespace e2e {
namespace {

// Both strings are pasted into the file as they stand, so a test chooses the exact spelling of a
// number and writes an id with its JSON escapes already in place.
struct Stored {
  std::string id_json;  // the id as it is written in the file, escapes included
  std::string rating;   // the rating as it is written in the file
  uint32_t wins = 0, losses = 0, ties = 0;
};

const std::string kDataFile = ".vorn/projects/club/elo_data.json";

// Writes the pool as JSON indented by two spaces, with no newline at the end. An empty pool keeps
// its brackets on one line. The deviation and the volatility are the same for every player, so
// tests vary only the id, the counters and the rating.
std::string data_file(const std::vector<Stored>& players) {
  if (players.empty()) return "{\n  \"players\": []\n}";
  std::string text = "{\n  \"players\": [\n";
  for (size_t i = 0; i < players.size(); ++i) {
    const Stored& p = players[i];
    // Nothing is escaped here: the C++ literal "al\\nice" puts a backslash and an n into the file,
    // which a JSON reader turns into a line break.
    text += "    {\n      \"id\": \"" + p.id_json +
            "\",\n      \"wins\": " + std::to_string(p.wins) +
            ",\n      \"losses\": " + std::to_string(p.losses) +
            ",\n      \"ties\": " + std::to_string(p.ties) +
            ",\n      \"rating\": {\n        \"rating\": " + p.rating +
            ",\n        \"deviation\": 350.0,\n        \"volatility\": 0.06\n      }\n    }";
    // JSON allows no comma after the last element, so the last player gets only the newline.
    text += i + 1 < players.size() ? ",\n" : "\n";
  }
  return text + "  ]\n}";
}

// A sandbox whose active project "club" holds `players`.
class Club {
 public:
  // The text is kept in file_ as well as written out, since run() compares the file on disk with
  // it after the command.
  explicit Club(const std::vector<Stored>& players) : file_(data_file(players)) {
    sandbox_.write_file(".vorn/config.json", "{\n  \"active_project\": \"club\"\n}");
    sandbox_.write_file(kDataFile, file_);
  }

  // Runs the command and checks that it left the data file alone.
  Outcome run(Invocation invocation) const {
    // The comparison is an EXPECT, so a changed file fails the test but the outcome still reaches
    // the caller. The message reads args[0], so an invocation needs at least one argument. A test
    // that replaces the data file must run through sandbox() instead, because file_ keeps the
    // first text.
    Outcome outcome = sandbox_.run(invocation);
    EXPECT_EQ(sandbox_.read_file(kDataFile), file_) << "changed by " << invocation.args[0];
    return outcome;
  }
  Outcome run(std::vector<std::string> args) const { return run(Invocation{.args = args}); }

  const Sandbox& sandbox() const { return sandbox_; }

 private:
  Sandbox sandbox_;
  std::string file_;
};

const std::vector<Stored> kTwoPlayers = {{"alice", "1662.3108", 1, 0, 0},
                                         {"bob", "1337.6892", 0, 1, 0}};

// The ratings 1662.3108 and 1337.6892 show as 1662.3 and 1337.7. Each column is as wide as its
// widest cell plus a space on either side: six characters of rating make a rule of eight.
const std::string kTwoPlayerTable =
    "┌───────────┬────────┬──────┬────────┬──────┐\n"
    "│ Player ID │ ELO    │ Wins │ Losses │ Ties │\n"
    "├───────────┼────────┼──────┼────────┼──────┤\n"
    "│ alice     │ 1662.3 │ 1    │ 0      │ 0    │\n"
    "├───────────┼────────┼──────┼────────┼──────┤\n"
    "│ bob       │ 1337.7 │ 0    │ 1      │ 0    │\n"
    "└───────────┴────────┴──────┴────────┴──────┘\n";

// With no ratings to hold, the ELO column shrinks to its title: three characters and two spaces, a
// rule of five.
const std::string kTitleOnlyTable =
    "┌───────────┬─────┬──────┬────────┬──────┐\n"
    "│ Player ID │ ELO │ Wins │ Losses │ Ties │\n"
    "├───────────┼─────┼──────┼────────┼──────┤\n"
    "└───────────┴─────┴──────┴────────┴──────┘\n";

// Success means an empty error stream as well as status 0, so a stray warning fails the test too.
void expect_success(const Outcome& outcome, const std::string& out) {
  EXPECT_EQ(outcome.out, out);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.status, 0);
}

TEST(HeadE2E, PrintsTheTable) { expect_success(Club(kTwoPlayers).run({"head"}), kTwoPlayerTable); }

TEST(HeadE2E, TitleOnlyWithoutRows) {
  expect_success(Club({}).run({"head"}), kTitleOnlyTable);
  // A count of zero is valid and gives the same table as a pool without players.
  expect_success(Club(kTwoPlayers).run({"head", "0"}), kTitleOnlyTable);
}

// The id column of the rows, best first.
std::vector<std::string> listed_ids(const std::string& table) {
  // Works on plain tables whose lines all end in a newline, since the next line starts one past
  // the newline found. Colour sequences would become part of the ids.
  std::vector<std::string> ids;
  size_t line_start = 0;
  for (int line = 0; line_start < table.size(); ++line) {
    size_t end = table.find('\n', line_start);
    std::string text = table.substr(line_start, end - line_start);
    line_start = end + 1;
    if (line < 3 || !text.starts_with("│ ")) continue;
    // The bar takes three bytes in UTF-8, so the prefix is four bytes long although it shows as
    // two characters; its size is taken from the literal for that reason.
    text = text.substr(std::string("│ ").size());
    // The id ends at the first space, which is there even for the widest id. Ids with spaces in
    // them would be cut short, and a second line of a multi-line id would count as a row of its
    // own.
    ids.push_back(text.substr(0, text.find(' ')));
  }
  return ids;
}

TEST(HeadE2E, CountAndOrder) {
  // Never-played players share 1500 and keep the order of addition.
  std::vector<Stored> eight = {{"n1", "1500.0"},   {"low", "1400.5"}, {"n2", "1500.0"},
                               {"top", "1720.25"}, {"n3", "1500.0"},  {"n4", "1500.0"},
                               {"high", "1600.0"}, {"n5", "1500.0"}};
  Club club(eight);
  using Ids = std::vector<std::string>;
  struct Case {
    std::vector<std::string> args;
    Ids ids;
  };
  // Without a count, head lists five of the eight. The last count is the largest 64-bit unsigned
  // value: it must list the whole pool, with no overflow when it is compared with the number of
  // players.
  std::vector<Case> cases = {
      {{"head"}, {"top", "high", "n1", "n2", "n3"}},
      {{"head", "2"}, {"top", "high"}},
      {{"head", "8"}, {"top", "high", "n1", "n2", "n3", "n4", "n5", "low"}},
      {{"head", "18446744073709551615"}, {"top", "high", "n1", "n2", "n3", "n4", "n5", "low"}},
  };
  for (const Case& c : cases) {
    Outcome outcome = club.run(c.args);
    EXPECT_EQ(listed_ids(outcome.out), c.ids) << c.args.back();
    EXPECT_EQ(outcome.status, 0);
  }
}

// A data file of megabytes is read in parts where several CPUs can run: the
// table, the statistics line and the error report are those of any file.
TEST(ReportE2E, LargePoolsReadAsSmallOnes) {
  // An entry takes about 195 bytes, so 24,000 of them make well over four megabytes.
  std::vector<Stored> many;
  for (int i = 0; i < 24'000; ++i) many.push_back({"p" + std::to_string(i), "1500.0", 1, 2, 3});
  // The only better rating stands far into the file, so the right first row needs the later
  // entries too. The four rows after it are tied at 1500 and must come from the very beginning, in
  // file order.
  many[15'000] = {"top", "1600.0", 9, 0, 0};
  Club club(many);
  EXPECT_EQ(listed_ids(club.run({"head"}).out),
            (std::vector<std::string>{"top", "p0", "p1", "p2", "p3"}));
  // p23999 is the last entry, so a reader that dropped the tail would not find it.
  expect_success(club.run({"info", "p23999"}),
                 "Player: p23999 | ELO: 1500 | Wins: 1 | Losses: 2 | Ties: 3\n");

  // A counter of -7 in a late part, reported after its last digit.
  many[20'000].wins = 7;
  // The other players have 1 or 9 wins, so the search can only hit player 20,000. Eight characters
  // come before the digit, which makes `number` the offset of the 7 itself.
  std::string text = data_file(many);
  size_t number = text.find("\"wins\": 7") + 8;
  text.insert(number, "-");
  // After the insertion, -7 fills the offsets number and number + 1, so this is the offset just
  // past the last digit.
  size_t after = number + 2;
  club.sandbox().write_file(kDataFile, text);
  // Runs through the sandbox, as the file no longer matches the text that Club::run compares it
  // with.
  Outcome outcome = club.sandbox().run({"head"});
  // The expected position is worked out from the text. The line is one more than the newlines
  // before `after`: two opening lines and eleven lines per player put it at 220005. The column
  // counts the characters from the line's start through the 7: six spaces, eight for the key and
  // two for the number make 16. Positions must be those of the whole file, not of the part in
  // which the number was read.
  EXPECT_EQ(outcome.err,
            "Error: Failed to parse Elo data file\n\nCaused by:\n    invalid value: integer `-7`, "
            "expected u32 at line " +
                std::to_string(1 + std::count(text.begin(), text.begin() + after, '\n')) +
                " column " + std::to_string(after - (text.rfind('\n', after) + 1)) + "\n");
  EXPECT_EQ(outcome.status, 1);
}

TEST(HeadE2E, RoundsToOneDecimalHalfToEven) {
  Club club(
      {{"a", "1500.0"}, {"b", "1500.25"}, {"c", "1500.75"}, {"d", "1662.35"}, {"e", "-3.05"}});
  expect_success(club.run({"head"}),
                 "┌───────────┬────────┬──────┬────────┬──────┐\n"
                 "│ Player ID │ ELO    │ Wins │ Losses │ Ties │\n"
                 "├───────────┼────────┼──────┼────────┼──────┤\n"
                 "│ d         │ 1662.3 │ 0    │ 0      │ 0    │\n"
                 "├───────────┼────────┼──────┼────────┼──────┤\n"
                 "│ c         │ 1500.8 │ 0    │ 0      │ 0    │\n"
                 "├───────────┼────────┼──────┼────────┼──────┤\n"
                 "│ b         │ 1500.2 │ 0    │ 0      │ 0    │\n"
                 "├───────────┼────────┼──────┼────────┼──────┤\n"
                 "│ a         │ 1500.0 │ 0    │ 0      │ 0    │\n"
                 "├───────────┼────────┼──────┼────────┼──────┤\n"
                 "│ e         │ -3.0   │ 0    │ 0      │ 0    │\n"
                 "└───────────┴────────┴──────┴────────┴──────┘\n");
}

// Widths are counted in terminal columns, not bytes: the five Chinese characters take 15 bytes but
// 10 columns, one more than the title. The largest 32-bit counter widens the Wins column in the
// same way. A line break inside an id makes the row two lines high, with the other cells blank on
// the second line.
TEST(HeadE2E, WideAndMultiLineIds) {
  Club club({{"\u4E2D\u6587\u540D\u5B57\u5199", "1600.0", 4294967295u}, {"two\\nlines", "1500.0"}});
  expect_success(club.run({"head"}),
                 "┌────────────┬────────┬────────────┬────────┬──────┐\n"
                 "│ Player ID  │ ELO    │ Wins       │ Losses │ Ties │\n"
                 "├────────────┼────────┼────────────┼────────┼──────┤\n"
                 "│ \u4E2D\u6587\u540D\u5B57\u5199 │ 1600.0 │ 4294967295 │ 0      │ 0    │\n"
                 "├────────────┼────────┼────────────┼────────┼──────┤\n"
                 "│ two        │ 1500.0 │ 0          │ 0      │ 0    │\n"
                 "│ lines      │        │            │        │      │\n"
                 "└────────────┴────────┴────────────┴────────┴──────┘\n");
}

// The two-player table with `title` before each title cell and `reset`
// after every cell.
std::string styled_table(const std::string& title, const std::string& reset) {
  // The padding spaces stand between the title sequence and the reset, so callers pass text
  // already filled up to the column width. The space next to each bar stays outside the styling.
  auto cell = [&](bool is_title, const std::string& padded) {
    return " " + (is_title ? title : "") + padded + reset + " │";
  };
  auto row = [&](bool is_title, std::vector<std::string> padded) {
    std::string line = "│";
    for (const std::string& text : padded) line += cell(is_title, text);
    return line + "\n";
  };
  return "┌───────────┬────────┬──────┬────────┬──────┐\n" +
         row(true, {"Player ID", "ELO   ", "Wins", "Losses", "Ties"}) +
         "├───────────┼────────┼──────┼────────┼──────┤\n" +
         row(false, {"alice    ", "1662.3", "1   ", "0     ", "0   "}) +
         "├───────────┼────────┼──────┼────────┼──────┤\n" +
         row(false, {"bob      ", "1337.7", "0   ", "1     ", "0   "}) +
         "└───────────┴────────┴──────┴────────┴──────┘\n";
}

TEST(PosixHeadE2E, ColoursFollowTheTerminalDescription) {
  Club club(kTwoPlayers);
  test::TestTerminfoDatabase terminfo;
  std::filesystem::create_directory(terminfo.at("x"));
  std::ofstream(terminfo.at("x/xterm-bad")) << "not a compiled entry";
  club.sandbox().make_dir("empty");
  const std::string& compiled = terminfo.path();
  const std::string empty = club.sandbox().path("empty");
  using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;
  struct Case {
    const char* what;
    Env env;
    std::string out;
  };
  std::vector<Case> cases = {
      {"system entry", {{"TERM", "xterm-256color"}}, styled_table("\x1b[34m", "\x1b(B\x1b[m")},
      {"NO_COLOR, which governs help screens and usage errors only",
       {{"TERM", "xterm-256color"}, {"NO_COLOR", "1"}},
       styled_table("\x1b[34m", "\x1b(B\x1b[m")},
      {"built-in description",
       {{"TERM", "xterm-nosuch"}, {"TERMINFO_DIRS", empty}},
       styled_table("\x1b[34m", "\x1b[0m")},
      {"built-in under mintty",
       {{"MSYSCON", "mintty.exe"}, {"TERMINFO_DIRS", empty}},
       styled_table("\x1b[34m", "\x1b[0m")},
      {"8 colours",
       {{"TERM", "vorn-8"}, {"TERMINFO", compiled}},
       styled_table("\x1b[34m", "\x1b[0m")},
      {"4 colours", {{"TERM", "vorn-4"}, {"TERMINFO", compiled}}, styled_table("", "\x1b[0m")},
      {"sgr for a missing sgr0",
       {{"TERM", "vorn-nosgr0"}, {"TERMINFO_DIRS", empty + ":" + compiled}},
       styled_table("\x1b[34m", "\x1b[0m")},
      {"op for a missing sgr0 and sgr",
       {{"TERM", "vorn-op"}, {"TERMINFO", compiled}},
       styled_table("\x1b[34m", "\x1b[39;49m")},
      {"no reset",
       {{"TERM", "vorn-plain"}, {"TERMINFO", compiled}},
       styled_table("\x1b[38;5;4m", "")},
      {"unknown terminal", {{"TERM", "vorn-nosuch"}, {"TERMINFO", compiled}}, kTwoPlayerTable},
      {"malformed entry", {{"TERM", "xterm-bad"}, {"TERMINFO", compiled}}, kTwoPlayerTable},
      {"TERM unset", {{"MSYSCON", "cmd.exe"}}, kTwoPlayerTable},
  };
  for (const Case& c : cases) {
    Outcome outcome = club.run(Invocation{.args = {"head"}, .env = c.env, .tty = Tty::kStdout});
    EXPECT_EQ(outcome.out, c.out) << c.what;
    EXPECT_EQ(outcome.err, "") << c.what;
    EXPECT_EQ(outcome.status, 0) << c.what;
  }
}

// Padding ("$<5>" and the like) is a delay for the output routine, not text
// for the terminal. A "$" that starts no padding is text all the same.
constexpr const char* kPaddedEntries =
    "vorn-pad|padding in setaf, sgr0 and op,\n"
    "\tcolors#8, setaf=\\E[3%p1%dm$<5>, setab=\\E[4%p1%dm$<5>,\n"
    "\tsgr0=$<1.5*>\\E[0m$, op=\\E[39;49m$<2/>,\n"
    "vorn-pad-sgr|padding in sgr,\n"
    "\tsgr=\\E[0%?%p1%t;7%;m$<2/>, sgr0@, use=vorn-pad,\n"
    "vorn-pad-op|padding in op,\n"
    "\tsgr0@, use=vorn-pad,\n"
    "vorn-pad-made|padding made by the expansion,\n"
    "\tcolors#8, setaf=\\E[3%p1%dm$<%p1%d>, setab=\\E[4%p1%dm, sgr0=\\E[0m,\n";

TEST(PosixHeadE2E, PaddingIsNotWritten) {
  Club club(kTwoPlayers);
  club.sandbox().make_dir("terminfo");
  const std::string compiled = club.sandbox().path("terminfo");
  ASSERT_TRUE(test::compile_terminfo(compiled, kPaddedEntries));
  using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;
  struct Case {
    Env env;
    std::string out;
  };
  // The system's vt100 and vt102 have no colours and "\E[m^O$<2>" for sgr0.
  std::vector<Case> cases = {
      {{{"TERM", "vt100"}}, styled_table("", "\x1b[m\x0f")},
      {{{"TERM", "vt102"}}, styled_table("", "\x1b[m\x0f")},
      {{{"TERM", "vorn-pad"}, {"TERMINFO", compiled}}, styled_table("\x1b[34m", "\x1b[0m$")},
      {{{"TERM", "vorn-pad-sgr"}, {"TERMINFO", compiled}}, styled_table("\x1b[34m", "\x1b[0m")},
      {{{"TERM", "vorn-pad-op"}, {"TERMINFO", compiled}}, styled_table("\x1b[34m", "\x1b[39;49m")},
      {{{"TERM", "vorn-pad-made"}, {"TERMINFO", compiled}}, styled_table("\x1b[34m", "\x1b[0m")},
  };
  for (const Case& c : cases) {
    Outcome outcome = club.run(Invocation{.args = {"head"}, .env = c.env, .tty = Tty::kStdout});
    EXPECT_EQ(outcome.out, c.out) << *c.env[0].second;
    EXPECT_EQ(outcome.err, "") << *c.env[0].second;
    EXPECT_EQ(outcome.status, 0) << *c.env[0].second;
  }
}

// Standard output alone decides: a colour terminal on standard error changes nothing, even with
// TERM naming one.
TEST(HeadE2E, NoColourOffATerminal) {
  Club club(kTwoPlayers);
  for (Tty tty : {Tty::kNone, Tty::kStderr}) {
    expect_success(
        club.run(Invocation{.args = {"head"}, .env = {{"TERM", "xterm-256color"}}, .tty = tty}),
        kTwoPlayerTable);
  }
}

TEST(ReportE2E, ClosedPipeIsQuiet) {
  Club club(kTwoPlayers);
  // The first element spells out its type because the type of the whole braced list is deduced
  // from it.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"head"}, {"head", "1"}, {"info", "alice"}, {"info", "nobody"}}) {
    // A reader that has gone away is no failure for these commands, whether the player exists or
    // not.
    Outcome outcome = club.run(Invocation{.args = args, .stdout_closed = true});
    EXPECT_EQ(outcome.err, "") << args[0];
    EXPECT_EQ(outcome.status, 0) << args[0];
  }
}

TEST(InfoE2E, RoundsHalfAwayFromZero) {
  struct Case {
    std::string rating;
    std::string shown;
  };
  std::vector<Case> cases = {{"1662.3108", "1662"}, {"1337.6892", "1338"}, {"1500.0", "1500"},
                             {"1500.5", "1501"},    {"1499.5", "1500"},    {"1500.49", "1500"},
                             {"-0.5", "-1"},        {"-0.4", "0"}};
  for (const Case& c : cases) {
    expect_success(Club({{"alice", c.rating, 1}}).run({"info", "alice"}),
                   "Player: alice | ELO: " + c.shown + " | Wins: 1 | Losses: 0 | Ties: 0\n");
  }
}

// Ids match byte for byte: another case or a trailing space is another player, and the empty id is
// looked up like any other. The counters of the first player are the largest 32-bit values.
TEST(InfoE2E, FindsByExactId) {
  Club club({{"alice", "1500.0", 4294967295u, 4294967295u, 4294967295u},
             {"al\\nice", "1400.0", 0, 2, 1},
             {"alice", "1300.0"}});  // a hand-made duplicate: the first one counts
  struct Case {
    std::string id;
    std::string out;
  };
  // The second id holds a real line break. It must match the escaped form in the file, and it is
  // printed unescaped.
  std::vector<Case> cases = {
      {"alice",
       "Player: alice | ELO: 1500 | Wins: 4294967295 | Losses: 4294967295 | Ties: 4294967295\n"},
      {"al\nice", "Player: al\nice | ELO: 1400 | Wins: 0 | Losses: 2 | Ties: 1\n"},
      {"Alice", "Player with ID 'Alice' not found.\n"},
      {"alice ", "Player with ID 'alice ' not found.\n"},
      {"", "Player with ID '' not found.\n"},
  };
  // An unknown player is a normal answer, on standard output with status 0.
  for (const Case& c : cases) expect_success(club.run({"info", c.id}), c.out);
  expect_success(Club({}).run({"info", "alice"}), "Player with ID 'alice' not found.\n");
}

}  // namespace
}  // namespace e2e

}  // namespace vorn
