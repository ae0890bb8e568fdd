// vs, end to end: a hand-written pool in the active project, the printed
// lines, the exit status and the data file afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

namespace vorn {

namespace e2e {
namespace {

// Both paths are relative to the sandbox. The 'club' in the data path must match the active
// project that Club writes into the config file.
const char kConfig[] = ".vorn/config.json";
const char kData[] = ".vorn/projects/club/elo_data.json";

// One player as the data file holds it; the numbers are their JSON text.
struct Entry {
  // The id comes first and the other fields have defaults, so `{"alice"}` describes a new player
  // with no games.
  std::string id;
  unsigned wins = 0, losses = 0, ties = 0;
  // Kept as text so that expected files can be compared byte for byte, without the test formatting
  // any floating-point number itself.
  std::string rating = "1500.0", deviation = "350.0", volatility = "0.06";
};

// Builds the layout the program is expected to write: two blanks per level, an empty list on one
// line and no newline at the end. Tests use it both for the starting file and for the expected
// one, so a change here moves both.
std::string data_file(const std::vector<Entry>& players) {
  if (players.empty()) return "{\n  \"players\": []\n}";
  std::string text = "{\n  \"players\": [";
  for (size_t i = 0; i < players.size(); ++i) {
    const Entry& p = players[i];
    // The comma goes before each player but the first, which leaves none after the last.
    text += i == 0 ? "\n" : ",\n";
    text += "    {\n      \"id\": \"" + p.id + "\",\n      \"wins\": " + std::to_string(p.wins) +
            ",\n      \"losses\": " + std::to_string(p.losses) +
            ",\n      \"ties\": " + std::to_string(p.ties) +
            ",\n      \"rating\": {\n        \"rating\": " + p.rating +
            ",\n        \"deviation\": " + p.deviation +
            ",\n        \"volatility\": " + p.volatility + "\n      }\n    }";
  }
  return text + "\n  ]\n}";
}

// A sandbox whose active project "club" holds `players`.
struct Club {
  Sandbox sandbox;
  // Takes raw file content, for data that data_file cannot express, such as extra members or
  // ratings given as arrays.
  explicit Club(const std::string& data) {
    sandbox.write_file(kConfig, "{\n  \"active_project\": \"club\"\n}");
    sandbox.write_file(kData, data);
  }
  explicit Club(const std::vector<Entry>& players) : Club(data_file(players)) {}
  // Starts the binary anew on each call, so one game can affect the next only through the files in
  // the sandbox.
  Outcome vs(const std::string& id1, const std::string& result, const std::string& id2) const {
    return sandbox.run({"vs", id1, result, id2});
  }
  std::string data() const { return sandbox.read_file(kData); }
};

// The two new players after alice beat bob.
const Entry kWinner{
    "alice", 1, 0, 0, "1662.3108939062977", "290.3189637179804", "0.05999967537233814"};
// Mirrors the winner: two equal players move by the same 162.3108939062977 in opposite directions,
// and their deviation and volatility stay equal.
const Entry kLoser{
    "bob", 0, 1, 0, "1337.6891060937023", "290.3189637179804", "0.05999967537233814"};
const char kWinLines[] =
    "Game recorded!\n"
    "Player alice ELO: 1500.00 -> 1662.31 (\u0394162.31)\n"
    "Player bob ELO: 1500.00 -> 1337.69 (\u0394-162.31)\n";

// These refusals are answers, not errors: the message goes to standard output and the status is 0,
// unlike the failures in RefusedGamesWriteNothing.
TEST(GameE2E, RefusalsPrintAndChangeNothing) {
  const char kMissing[] = "Both players must exist before recording a game.\n";
  const char kSelf[] = "A player cannot play against themselves.\n";
  struct Case {
    std::vector<Entry> players;
    std::vector<std::string> game;
    const char* out;
  };
  const std::vector<Entry> one = {{"alice", 2, 1, 0, "1612.5", "80.25", "0.0581"}};
  // Existence is checked before identity: an unknown 'zed' against itself is reported as missing,
  // and only an existing player gets the other message. Ids are case-sensitive, so 'Alice' is not
  // 'alice'.
  const Case cases[] = {
      {{}, {"alice", "gt", "bob"}, kMissing},  {one, {"alice", "gt", "bob"}, kMissing},
      {one, {"bob", "lt", "alice"}, kMissing}, {one, {"Alice", "eq", "alice"}, kMissing},
      {one, {"zed", "gt", "zed"}, kMissing},   {one, {"alice", "eq", "alice"}, kSelf},
  };
  for (const Case& c : cases) {
    Club club(c.players);
    std::string before = club.data();
    Outcome outcome = club.vs(c.game[0], c.game[1], c.game[2]);
    EXPECT_EQ(outcome.out, c.out) << c.game[0] << " " << c.game[2];
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
    // Compared with the bytes read before the run, so even a rewrite in another layout would fail.
    EXPECT_EQ(club.data(), before);
  }
}

TEST(GameE2E, GamesBetweenNewPlayers) {
  const Entry alice_lost{"alice", 0, 1, 0, kLoser.rating, kLoser.deviation, kLoser.volatility};
  const Entry bob_won{"bob", 1, 0, 0, kWinner.rating, kWinner.deviation, kWinner.volatility};
  const Entry alice_tied{"alice", 0, 0, 1, "1500.0", "290.31896161384265", "0.05999896144314354"};
  const Entry bob_tied{"bob", 0, 0, 1, "1500.0", "290.31896161384265", "0.05999896144314354"};
  struct Case {
    const char* result;
    const char* out;
    std::vector<Entry> after;
  };
  const Case cases[] = {
      {"gt", kWinLines, {kWinner, kLoser}},
      {"lt",
       "Game recorded!\n"
       "Player alice ELO: 1500.00 -> 1337.69 (\u0394-162.31)\n"
       "Player bob ELO: 1500.00 -> 1662.31 (\u0394162.31)\n",
       {alice_lost, bob_won}},
      {"eq",
       "Game recorded!\n"
       "Player alice ELO: 1500.00 -> 1500.00 (\u03940.00)\n"
       "Player bob ELO: 1500.00 -> 1500.00 (\u03940.00)\n",
       {alice_tied, bob_tied}},
  };
  for (const Case& c : cases) {
    Club club(std::vector<Entry>{{"alice"}, {"bob"}});
    Outcome outcome = club.vs("alice", c.result, "bob");
    EXPECT_EQ(outcome.out, c.out) << c.result;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_TRUE(same_stored_text(club.data(), data_file(c.after))) << c.result;
  }
}

// The second game must start from 1662.31, not 1500. Carol gains 231.88 for beating a player rated
// above her, against 162.31 between equals.
TEST(GameE2E, NextGameStartsFromTheSavedRatings) {
  Club club(std::vector<Entry>{{"alice"}, {"bob"}, {"carol"}});
  EXPECT_EQ(club.vs("alice", "gt", "bob").out, kWinLines);
  Outcome outcome = club.vs("alice", "lt", "carol");
  EXPECT_EQ(outcome.out,
            "Game recorded!\n"
            "Player alice ELO: 1662.31 -> 1497.45 (\u0394-164.86)\n"
            "Player carol ELO: 1500.00 -> 1731.88 (\u0394231.88)\n");
  EXPECT_EQ(outcome.status, 0);
}

TEST(GameE2E, PoolOrderDoesNotMatterAndOthersKeepTheirValues) {
  const Entry carol{"carol", 7, 1, 3, "1720.25", "95.5", "0.059"};
  Club forward(std::vector<Entry>{{"alice"}, carol, {"bob"}});
  Club backward(std::vector<Entry>{{"bob"}, carol, {"alice"}});
  Outcome a = forward.vs("alice", "gt", "bob");
  Outcome b = backward.vs("alice", "gt", "bob");
  EXPECT_EQ(a.out, kWinLines);
  EXPECT_EQ(b.out, kWinLines);
  EXPECT_TRUE(same_stored_text(forward.data(), data_file({kWinner, carol, kLoser})));
  EXPECT_TRUE(same_stored_text(backward.data(), data_file({kLoser, carol, kWinner})));
}

// In the first row alice is rated 0.01 higher, so a tie costs her a tiny amount that prints as
// -0.00. In the second, equal players at -5000 move by the same 162.31 as at 1500.
TEST(GameE2E, PrintedNumbers) {
  struct Case {
    std::vector<Entry> players;
    const char* result;
    const char* out;
  };
  const Case cases[] = {
      // A fall of less than half a hundredth keeps its sign.
      {{{"alice", 0, 0, 0, "1500.01"}, {"bob"}},
       "eq",
       "Game recorded!\n"
       "Player alice ELO: 1500.01 -> 1500.01 (\u0394-0.00)\n"
       "Player bob ELO: 1500.00 -> 1500.00 (\u03940.00)\n"},
      // Nothing bounds a rating, and ids are printed as they are.
      {{{"Zo\u00eb", 0, 0, 0, "-5000.0"}, {"b b", 0, 0, 0, "-5000.0"}},
       "gt",
       "Game recorded!\n"
       "Player Zo\u00eb ELO: -5000.00 -> -4837.69 (\u0394162.31)\n"
       "Player b b ELO: -5000.00 -> -5162.31 (\u0394-162.31)\n"},
  };
  for (const Case& c : cases) {
    Club club(c.players);
    Outcome outcome = club.vs(c.players[0].id, c.result, c.players[1].id);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.status, 0);
  }
}

// Games the pool cannot take fail without touching the file, which still
// holds a member that any write would drop.
TEST(GameE2E, RefusedGamesWriteNothing) {
  // The result differs from the program's own layout, also by its final newline, so an unwanted
  // rewrite cannot go unnoticed.
  auto pool = [](const std::string& alice, const std::string& bob) {
    return "{\n  \"players\": [\n    " + alice + ",\n    " + bob + "\n  ],\n  \"note\": 1\n}\n";
  };
  auto player = [](const char* id, const char* counters, const char* rating) {
    return std::string("{\"id\": \"") + id + "\", " + counters + ", \"rating\": " + rating + "}";
  };
  const char kZero[] = "\"wins\": 0, \"losses\": 0, \"ties\": 0";
  // Rating, deviation and volatility as an array. The program reads this form too, although it
  // writes an object with named members.
  const char kNew[] = "[1500.0, 350.0, 0.06]";
  struct Case {
    std::string data;
    const char* result;
    const char* cause;
  };
  // 4294967295 is 2^32 - 1, the most a 32-bit unsigned counter holds. The first row fills the
  // counter of the first player and the second that of the second, so a check on one side alone
  // would not pass.
  const Case cases[] = {
      {pool(player("alice", "\"wins\": 4294967295, \"losses\": 0, \"ties\": 0", kNew),
            player("bob", kZero, kNew)),
       "gt", "The wins counter of player 'alice' is at its maximum of 4294967295"},
      {pool(player("alice", kZero, kNew),
            player("bob", "\"wins\": 0, \"losses\": 0, \"ties\": 4294967295", kNew)),
       "eq", "The ties counter of player 'bob' is at its maximum of 4294967295"},
      {pool(player("alice", kZero, "[1500.0, 1e300, 0.06]"),
            player("bob", kZero, "[1500.0, 1e300, 0.06]")),
       "gt", "The volatility iteration did not converge"},
      // The winner's new rating overflows.
      {pool(player("alice", kZero, "[1.7976931348623157e308, 350.0, 0.06]"),
            player("bob", kZero, "[1.7976931348623157e308, 350.0, 0.06]")),
       "gt", "The rating calculation gives a value that is not finite"},
  };
  for (const Case& c : cases) {
    Club club(c.data);
    Outcome outcome = club.vs("alice", c.result, "bob");
    EXPECT_EQ(outcome.out, "");
    // The general message comes first, and the specific cause follows under its own heading,
    // indented by four blanks.
    EXPECT_EQ(outcome.err,
              std::string("Error: Failed to record the game\n\nCaused by:\n    ") + c.cause + "\n");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(club.data(), c.data);
  }
}

}  // namespace
}  // namespace e2e

}  // namespace vorn
