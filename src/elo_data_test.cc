#include "elo_data.h"
#include "json_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <tuple>
#include <vector>

#include "leaderboard.h"
#include "utf8.h"

namespace vorn {

namespace {

// The exact text of a pool with one fresh player. It ends at the closing brace without a newline,
// and the damaged-file test relies on that ending when it inserts a member two bytes before the
// end.
constexpr const char* kAliceFile =
    "{\n"
    "  \"players\": [\n"
    "    {\n"
    "      \"id\": \"alice\",\n"
    "      \"wins\": 0,\n"
    "      \"losses\": 0,\n"
    "      \"ties\": 0,\n"
    "      \"rating\": {\n"
    "        \"rating\": 1500.0,\n"
    "        \"deviation\": 350.0,\n"
    "        \"volatility\": 0.06\n"
    "      }\n"
    "    }\n"
    "  ]\n"
    "}";

// Leaves the counters at zero and the rating at its default, which must be 1500, 350 and 0.06 for
// the result to match kAliceFile.
Player new_player(std::string id) {
  Player player;
  player.id = std::move(id);
  return player;
}

TEST(EloDataTest, WritesTheEmptyPool) {
  std::string text = to_json(EloSystem{});
  // An empty array stays on one line: 2 bytes for the brace and newline, 15 for the indented
  // member, 2 for the newline and closing brace, 19 in all.
  EXPECT_EQ(text, "{\n  \"players\": []\n}");
  EXPECT_EQ(text.size(), 19u);
}

TEST(EloDataTest, WritesPlayersInOrder) {
  EXPECT_EQ(to_json(EloSystem{{new_player("alice")}}), kAliceFile);

  // The id mixes a quote, a backslash, a tab and a control byte, which must be escaped, with
  // U+00E9, which must be written as it is. The wins sit at the largest 32-bit value, and 0.1 +
  // 0.2 needs 17 digits, 0.30000000000000004, to read back as the same double.
  Player bob{"b\"o\\b\t\x01\u00e9", 4294967295u, 2, 3, {1623.4567890123458, 1e-6, 0.1 + 0.2}};
  EXPECT_EQ(to_json(EloSystem{{new_player("a"), bob}}),
            "{\n"
            "  \"players\": [\n"
            "    {\n"
            "      \"id\": \"a\",\n"
            "      \"wins\": 0,\n"
            "      \"losses\": 0,\n"
            "      \"ties\": 0,\n"
            "      \"rating\": {\n"
            "        \"rating\": 1500.0,\n"
            "        \"deviation\": 350.0,\n"
            "        \"volatility\": 0.06\n"
            "      }\n"
            "    },\n"
            "    {\n"
            "      \"id\": \"b\\\"o\\\\b\\t\\u0001\u00e9\",\n"
            "      \"wins\": 4294967295,\n"
            "      \"losses\": 2,\n"
            "      \"ties\": 3,\n"
            "      \"rating\": {\n"
            "        \"rating\": 1623.4567890123458,\n"
            "        \"deviation\": 1e-6,\n"
            "        \"volatility\": 0.30000000000000004\n"
            "      }\n"
            "    }\n"
            "  ]\n"
            "}");
}

TEST(EloDataTest, AddingAPlayerTwiceWritesTheSameFile) {
  EloSystem pool;
  pool.add_player("alice");
  EXPECT_EQ(to_json(pool), kAliceFile);
  pool.add_player("alice");
  EXPECT_EQ(to_json(pool), kAliceFile);
}

TEST(EloDataTest, ReadsWhatTheFilesHold) {
  EXPECT_EQ(parse_elo_data(kAliceFile).value(), EloSystem{{new_player("alice")}});
  // Whitespace after the value is accepted, carriage return and tab included; anything else there
  // is refused as trailing characters.
  EXPECT_EQ(parse_elo_data(std::string(kAliceFile) + "\n\n \r\n\t").value(),
            EloSystem{{new_player("alice")}});
  // The raw string passes the escape on to the reader, so member names must be unescaped before
  // they are compared.
  EXPECT_EQ(parse_elo_data(R"({"pl\u0061yers": []})").value(), EloSystem{});
  // A record may also be an array of its members in declared order. Here the outer array is the
  // pool and the inner one its players.
  EXPECT_EQ(parse_elo_data("[[]]").value(), EloSystem{});

  Player expected{"a", 1, 2, 3, {1500.0, 350.0, 0.06}};
  // From the outside in, the brackets are the pool, its players, one player and, last, the rating.
  // Whole numbers such as 1500 are accepted where a double is expected.
  EXPECT_EQ(parse_elo_data(R"([[["a", 1, 2, 3, [1500, 350, 0.06]]]])").value(),
            EloSystem{{expected}});
  // Members in any order, unknown ones skipped and gone after the next write.
  auto pool = parse_elo_data(
      R"({"extra": {"deep": [1, "two"]}, "players": [{"rating": {"volatility": 0.06,)"
      R"( "deviation": 350, "note": null, "rating": 1500}, "ties": 3, "losses": 2,)"
      R"( "id": "a", "wins": 1, "nickname": "x"}]})");
  ASSERT_TRUE(pool.has_value()) << pool.error().message();
  EXPECT_EQ(*pool, EloSystem{{expected}});
  EXPECT_EQ(std::bit_cast<uint64_t>(pool->players[0].rating.deviation),
            std::bit_cast<uint64_t>(350.0));
  EXPECT_EQ(to_json(*pool), to_json(EloSystem{{expected}}));
}

TEST(EloDataTest, RefusesWhatDoesNotFit) {
  struct Case {
    std::string text;
    std::string diagnostic;
  };
  // Columns count the bytes of the line read when the fault is found. For wins of -1, 29 bytes
  // come before the number and it is 2 long, so column 31. A map in place of the players array is
  // refused before its brace is consumed, so column 11 and not 12.
  std::vector<Case> cases = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{}", "missing field `players` at line 1 column 2"},
      {"null", "invalid type: null, expected struct EloSystem at line 1 column 4"},
      {"[]", "invalid length 0, expected struct EloSystem with 1 element at line 1 column 2"},
      {"[[], 1]", "trailing characters at line 1 column 6"},
      {"{\"players\":[]}\n x", "trailing characters at line 2 column 2"},
      {R"({"players": [], "players": []})", "duplicate field `players` at line 1 column 25"},
      {R"({"players":{}})", "invalid type: map, expected a sequence at line 1 column 11"},
      {R"({"players":[1]})",
       "invalid type: integer `1`, expected struct Player at line 1 column 13"},
      {R"({"players":[[]]})",
       "invalid length 0, expected struct Player with 5 elements at line 1 column 14"},
      {R"({"players":[{"id":"a"}]})", "missing field `wins` at line 1 column 22"},
      {R"({"players":[{"id":"a","wins":0,"losses":0,"rating":[1,2,3]}]})",
       "missing field `ties` at line 1 column 59"},
      {R"({"players":[{"id":"a","wins":0,"wins":1}]})",
       "duplicate field `wins` at line 1 column 37"},
      {R"({"players":[{"id":"a","wins":1.0}]})",
       "invalid type: floating point `1.0`, expected u32 at line 1 column 32"},
      {R"({"players":[{"id":"a","wins":-1}]})",
       "invalid value: integer `-1`, expected u32 at line 1 column 31"},
      {R"({"players":[{"id":"a","wins":4294967296}]})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 39"},
      {R"({"players":[{"id":5}]})",
       "invalid type: integer `5`, expected a string at line 1 column 19"},
      {R"({"players":[["a",1,2,3,[1,2]]]})",
       "invalid length 2, expected struct Rating with 3 elements at line 1 column 28"},
      {R"({"players":[["a",1,2,3,[1,2,3],4]]})", "trailing characters at line 1 column 32"},
      {R"({"players":[["a",1,2,3,[1,2,3],]]})", "trailing comma at line 1 column 32"},
      {R"({"players":[["a",1,2,3,"x"]]})",
       "invalid type: string \"x\", expected struct Rating at line 1 column 26"},
      {R"({"players":[["a",1,2,3,[null,2,3]]]})",
       "invalid type: null, expected f64 at line 1 column 28"},
      {R"({"players":[["a",1,2,3,["1",2,3]]]})",
       "invalid type: string \"1\", expected f64 at line 1 column 27"},
      {R"({"players":[["a",1,2,3,{}]]})", "missing field `rating` at line 1 column 25"},
      {R"({"players":[["a",1,2,3,{"rating":1,"volatility":1}]]})",
       "missing field `deviation` at line 1 column 50"},
  };
  for (const Case& c : cases) {
    auto pool = parse_elo_data(c.text);
    ASSERT_FALSE(pool.has_value()) << c.text;
    // The whole message is compared, so a change of wording fails here as surely as a wrong
    // position.
    EXPECT_EQ(pool.error().message(), c.diagnostic) << c.text;
  }
}

// `text` with the first `from` replaced by `to`.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Mistakes a hand-edited file plausibly holds, each of which a reader that
// compared names or separators a little too loosely would take for the real
// thing: a member name one letter off (last, inner or first letter, one
// short, one long, another case), a ';', '.' or ':' where a ',' belongs, and
// a bracket closed by a brace or the other way round. Each is met both in
// the layout the writer produces (which the reader takes by its fast paths)
// and in a compact one (which it reads step by step).
TEST(EloDataTest, NearMissesAreNotTakenForTheRealThing) {
  const std::string kTwoPlayers =
      replaced(kAliceFile, "    }\n  ]",
               "    },\n    {\n      \"id\": \"bob\",\n      \"wins\": 0,\n      \"losses\": 0,\n"
               "      \"ties\": 0,\n      \"rating\": {\n        \"rating\": 1500.0,\n"
               "        \"deviation\": 350.0,\n        \"volatility\": 0.06\n      }\n    }\n  ]");
  ASSERT_EQ(parse_elo_data(kTwoPlayers).value().players.size(), 2u);
  const std::string kCompact = R"({"players":[{"id":"a","wins":0,"losses":0,"ties":0,)"
                               R"("rating":{"rating":1,"deviation":2,"volatility":3}}]})";
  ASSERT_TRUE(parse_elo_data(kCompact).has_value());
  const std::string kArrays = R"({"players":[["a",0,0,0,[1,2,3]],["b",0,0,0,[1,2,3]]]})";
  ASSERT_EQ(parse_elo_data(kArrays).value().players.size(), 2u);

  struct Case {
    const std::string& base;
    std::string_view from;
    std::string_view to;
    std::string diagnostic;
  };
  const Case cases[] = {
      // Names one letter off, in the written layout.
      {kAliceFile, "\"players\"", "\"playerX\"", "missing field `players` at line 15 column 1"},
      {kAliceFile, "\"id\"", "\"iX\"", "missing field `id` at line 13 column 5"},
      {kAliceFile, "\"id\"", "\"Xd\"", "missing field `id` at line 13 column 5"},
      {kAliceFile, "\"wins\"", "\"winX\"", "missing field `wins` at line 13 column 5"},
      {kAliceFile, "\"losses\"", "\"losseX\"", "missing field `losses` at line 13 column 5"},
      {kAliceFile, "\"losses\"", "\"loXses\"", "missing field `losses` at line 13 column 5"},
      {kAliceFile, "\"ties\"", "\"tieX\"", "missing field `ties` at line 13 column 5"},
      {kAliceFile, "\"rating\": {", "\"ratinX\": {", "missing field `rating` at line 13 column 5"},
      {kAliceFile, "\"rating\": 1500", "\"ratinX\": 1500",
       "missing field `rating` at line 12 column 7"},
      {kAliceFile, "\"deviation\"", "\"deviatioX\"",
       "missing field `deviation` at line 12 column 7"},
      {kAliceFile, "\"deviation\"", "\"devXation\"",
       "missing field `deviation` at line 12 column 7"},
      {kAliceFile, "\"deviation\"", "\"Deviation\"",
       "missing field `deviation` at line 12 column 7"},
      {kAliceFile, "\"deviation\"", "\"deviatio\"",
       "missing field `deviation` at line 12 column 7"},
      {kAliceFile, "\"deviation\"", "\"deviationX\"",
       "missing field `deviation` at line 12 column 7"},
      {kAliceFile, "\"volatility\"", "\"volatilitX\"",
       "missing field `volatility` at line 12 column 7"},
      {kAliceFile, "\"volatility\"", "\"volaXility\"",
       "missing field `volatility` at line 12 column 7"},
      // The same, read step by step.
      {kCompact, "\"players\"", "\"playerX\"", "missing field `players` at line 1 column 104"},
      {kCompact, "\"id\"", "\"iX\"", "missing field `id` at line 1 column 102"},
      {kCompact, "\"wins\"", "\"winX\"", "missing field `wins` at line 1 column 102"},
      {kCompact, "\"losses\"", "\"losseX\"", "missing field `losses` at line 1 column 102"},
      {kCompact, "\"ties\"", "\"tieX\"", "missing field `ties` at line 1 column 102"},
      {kCompact, "\"rating\":{", "\"ratinX\":{", "missing field `rating` at line 1 column 102"},
      {kCompact, "\"rating\":1", "\"ratinX\":1", "missing field `rating` at line 1 column 101"},
      {kCompact, "\"deviation\"", "\"deviatioX\"",
       "missing field `deviation` at line 1 column 101"},
      {kCompact, "\"volatility\"", "\"volatilitX\"",
       "missing field `volatility` at line 1 column 101"},
      // Another separator for the ',' between members and between elements.
      {kAliceFile, "\"alice\",", "\"alice\";", "expected `,` or `}` at line 4 column 20"},
      {kAliceFile, "\"alice\",", "\"alice\".", "expected `,` or `}` at line 4 column 20"},
      {kAliceFile, "\"alice\",", "\"alice\":", "expected `,` or `}` at line 4 column 20"},
      {kAliceFile, "\"wins\": 0,", "\"wins\": 0;", "expected `,` or `}` at line 5 column 16"},
      {kAliceFile, "\"ties\": 0,", "\"ties\": 0;", "expected `,` or `}` at line 7 column 16"},
      {kAliceFile, "1500.0,", "1500.0;", "expected `,` or `}` at line 9 column 25"},
      {kAliceFile, "350.0,", "350.0;", "expected `,` or `}` at line 10 column 27"},
      {kTwoPlayers, "    },\n    {", "    };\n    {", "expected `,` or `]` at line 13 column 6"},
      {kTwoPlayers, "    },\n    {", "    }\n    {", "expected `,` or `]` at line 14 column 5"},
      {kCompact, "\"a\",", "\"a\";", "expected `,` or `}` at line 1 column 22"},
      {kCompact, "\"losses\":0,", "\"losses\":0;", "expected `,` or `}` at line 1 column 42"},
      {kCompact, "\"rating\":1,", "\"rating\":1;", "expected `,` or `}` at line 1 column 72"},
      {kArrays, "]],[", "]];[", "expected `,` or `]` at line 1 column 32"},
      {kArrays, "\"a\",", "\"a\";", "expected `,` or `]` at line 1 column 17"},
      {kArrays, "[1,2,3]]", "[1;2,3]]", "expected `,` or `]` at line 1 column 26"},
      // A bracket closed by a brace, a brace by a bracket, one opened for the other.
      {kAliceFile, "\n  ]\n}", "\n  }\n}", "expected `,` or `]` at line 14 column 3"},
      {kAliceFile, "\n  ]\n}", "\n  ]\n]", "expected `,` or `}` at line 15 column 1"},
      {kAliceFile, "      }\n    }", "      ]\n    }", "expected `,` or `}` at line 12 column 7"},
      {kAliceFile, "      }\n    }", "      }\n    ]", "expected `,` or `}` at line 13 column 5"},
      {kAliceFile, "\"players\": [", "\"players\": {",
       "invalid type: map, expected a sequence at line 2 column 13"},
      {kAliceFile, "\"rating\": {", "\"rating\": [",
       "invalid type: string \"rating\", expected f64 at line 9 column 16"},
      {kAliceFile, "\"rating\": {", "\"rating\": (", "expected value at line 8 column 17"},
      {kCompact, "}}]}", "}]]}", "expected `,` or `}` at line 1 column 102"},
      {kCompact, "}}]}", "}}}}", "expected `,` or `]` at line 1 column 103"},
      {kCompact, "}}]}", "]}]}", "expected `,` or `}` at line 1 column 101"},
      {kArrays, "[1,2,3]],[", "[1,2,3}],[", "trailing characters at line 1 column 30"},
      {kArrays, "[1,2,3]],[", "[1,2,3]}],[", "trailing characters at line 1 column 31"},
      // In a member of no interest, skipped.
      {kCompact, "{\"players\"", "{\"x\":[1;2],\"players\"",
       "expected `,` or `]` at line 1 column 8"},
      {kCompact, "{\"players\"", "{\"x\":[1},\"players\"",
       "expected `,` or `]` at line 1 column 8"},
      {kCompact, "{\"players\"", "{\"x\":{\"k\":1],\"players\"",
       "expected `,` or `}` at line 1 column 12"},
      {kCompact, "{\"players\"", "{\"x\":{\"k\":1;\"j\":2},\"players\"",
       "expected `,` or `}` at line 1 column 12"},
  };
  for (const Case& c : cases) {
    std::string text = replaced(c.base, c.from, c.to);
    auto pool = parse_elo_data(text);
    ASSERT_FALSE(pool.has_value()) << text;
    EXPECT_EQ(pool.error().message(), c.diagnostic) << text;
  }
}

TEST(EloDataTest, NonFiniteNumbersAreWrittenAsNullAndRefused) {
  Player player = new_player("a");
  player.rating.rating = std::nan("");
  player.rating.deviation = std::numeric_limits<double>::infinity();
  std::string text = to_json(EloSystem{{player}});
  EXPECT_NE(text.find("\"rating\": null,\n        \"deviation\": null,"), std::string::npos);
  EXPECT_EQ(parse_elo_data(text).error().message(),
            "invalid type: null, expected f64 at line 9 column 22");
}

// Damaged files: every byte sequence gives the pool or one positioned
// diagnostic, never a crash or a hang.
TEST(EloDataTest, DamagedFilesGiveOneDiagnostic) {
  std::mt19937_64 rng(7);
  std::string base = kAliceFile;
  // Goes in between the closing bracket of the players and the final newline, as a second member
  // of the pool. Damage can then also hit a value that is skipped, with nesting, an escape, an
  // exponent and a literal in it.
  base.insert(base.size() - 2, R"(, "x": [{"y": "\u00e9\n"}, -1.5e-3, true])");
  ASSERT_TRUE(parse_elo_data(base).has_value());
  // Besides JSON punctuation and the letters of its literals, this holds a control byte and bytes
  // from 0x7F up. C3 and A9 make one character together but are broken UTF-8 apart, and FF occurs
  // in no valid UTF-8.
  const char kBytes[] = "{}[],:\"\\ \n\tu0123456789.-+eEnulltruefalse\x01\x7F\xC3\xA9\xFF";
  for (int round = 0; round < 20000; ++round) {
    std::string text = base;
    for (int edits = 1 + static_cast<int>(rng() % 4); edits > 0; --edits) {
      // The position may be one past the last byte, so an insertion can append. It also keeps the
      // modulus above zero once the text has been cut to nothing.
      size_t at = rng() % (text.size() + 1);
      switch (rng() % 3) {
        case 0:
          // The size less one leaves out the terminating null of the literal.
          text.insert(at, 1, kBytes[rng() % (sizeof kBytes - 1)]);
          break;
        case 1:
          if (at < text.size()) text.erase(at, 1);
          break;
        default:
          text.resize(at);
      }
    }
    auto pool = parse_elo_data(text);
    // Some damage leaves a readable file, for example another letter inside the id, so success is
    // accepted here.
    if (pool) continue;
    const std::string& message = pool.error().message();
    // Searches from the end because a message can quote input, and the position comes last.
    size_t line_at = message.rfind(" at line ");
    ASSERT_NE(line_at, std::string::npos) << message;
    size_t line = 0, column = 0;
    ASSERT_EQ(std::sscanf(message.c_str() + line_at, " at line %zu column %zu", &line, &column), 2)
        << message;
    EXPECT_GE(line, 1u);
    EXPECT_LE(line, 1 + static_cast<size_t>(std::count(text.begin(), text.end(), '\n')));
    EXPECT_LE(column, text.size());
  }
}

// ---- Round trip: reading what was written gives the same pool, bit for bit,
// and writing that again gives the same bytes.

std::string random_id(std::mt19937_64& rng) {
  // Characters that tend to break text handling: JSON's own punctuation, a combining accent, a
  // character of four UTF-8 bytes, the line separator, the byte order mark and the noncharacter
  // U+FFFF.
  static const char32_t kAlphabet[] = {U'"',      U'\\',     U'/',      U'\'',         U' ',
                                       U'a',      U'Z',      U'0',      U'{',          U'\x7F',
                                       U'\u00e9', U'\u0301', U'\u4e2d', U'\U0001F600', U'\u2028',
                                       U'\uFEFF', U'\uFFFF', U'\u00a0'};
  std::string id;
  // Lengths run from 0 to 11 characters, so empty ids occur too.
  size_t length = rng() % 12;
  for (size_t i = 0; i < length; ++i) {
    // With 18 entries in the alphabet, picks run from 0 to 49: 0 to 31 are control characters by
    // their own code, 32 is the quote and 49 the no-break space.
    uint64_t pick = rng() % (std::size(kAlphabet) + 32);
    // Every control character, then the alphabet.
    append_utf8(id, pick < 32 ? static_cast<char32_t>(pick) : kAlphabet[pick - 32]);
  }
  return id;
}

double random_double(std::mt19937_64& rng) {
  // Values at the edges of the double range or of its precision. 9007199254740993 is 2^53 + 1,
  // which no double holds, so the constant is already rounded to 9007199254740992.
  static const double kSpecial[] = {0.0,
                                    -0.0,
                                    std::numeric_limits<double>::denorm_min(),
                                    -std::numeric_limits<double>::denorm_min(),
                                    std::numeric_limits<double>::min(),
                                    std::numeric_limits<double>::max(),
                                    -std::numeric_limits<double>::max(),
                                    1e308,
                                    1e16,
                                    1e-5,
                                    1e-4,
                                    0.1 + 0.2,
                                    1500.0,
                                    9007199254740993.0};
  // Two of the four draws, 2 and 3, fall to the default, so about half of the numbers come from
  // random bits.
  switch (rng() % 4) {
    case 0:
      return kSpecial[rng() % std::size(kSpecial)];
    case 1: {  // a typical rating
      std::uniform_real_distribution<double> rating(0.0, 3000.0);
      return rating(rng);
    }
    default:
      for (;;) {  // any finite double, subnormals included
        double value = std::bit_cast<double>(rng());
        // An exponent with all bits set means infinity or NaN. Those are drawn again, since they
        // would be written as null and refused on reading.
        if (std::isfinite(value)) return value;
      }
  }
}

EloSystem random_pool(std::mt19937_64& rng) {
  EloSystem pool;
  // From 0 to 5 players. They are appended directly, past the duplicate check of add_player, so
  // ids may repeat.
  size_t count = rng() % 6;
  for (size_t i = 0; i < count; ++i) {
    // A third of the draws is forced to the largest counter value, which random bits alone would
    // hardly ever give.
    auto counter = [&] { return rng() % 3 == 0 ? 4294967295u : static_cast<uint32_t>(rng()); };
    // A braced list is evaluated from left to right, so the random draws happen in a fixed order.
    // Plain function arguments would not promise that.
    pool.players.push_back({random_id(rng),
                            counter(),
                            counter(),
                            counter(),
                            {random_double(rng), random_double(rng), random_double(rng)}});
  }
  return pool;
}

// Compares doubles by their bits, because == takes 0.0 and -0.0 for equal and would miss a lost
// sign.
void expect_same_bits(const EloSystem& a, const EloSystem& b) {
  // Stops before the loop could index past the shorter pool. It leaves just this helper; the
  // calling test goes on.
  ASSERT_EQ(a.players.size(), b.players.size());
  for (size_t i = 0; i < a.players.size(); ++i) {
    const Player& x = a.players[i];
    const Player& y = b.players[i];
    EXPECT_EQ(x.id, y.id);
    EXPECT_EQ(std::tie(x.wins, x.losses, x.ties), std::tie(y.wins, y.losses, y.ties));
    for (auto field : {&Rating::rating, &Rating::deviation, &Rating::volatility}) {
      EXPECT_EQ(std::bit_cast<uint64_t>(x.rating.*field), std::bit_cast<uint64_t>(y.rating.*field))
          << x.rating.*field;
    }
  }
}

// Each piece stays as it was handed until the next one comes (TextSink),
// and the last is the empty one that lets go of them all.
std::string pieced(const std::function<void(const TextSink&)>& write) {
  std::string pieced;
  std::string_view held;
  size_t held_at = 0;
  write([&](std::string_view piece) {
    EXPECT_EQ(held, std::string_view(pieced).substr(held_at));
    held_at = pieced.size();
    pieced += piece;
    held = piece;
  });
  EXPECT_TRUE(held.empty());
  return pieced;
}

TEST(EloDataTest, WritesInPiecesThatStayUntilTheNext) {
  std::mt19937_64 rng(7);
  EloSystem pool;
  while (pool.players.size() < 5000) {
    for (Player& player : random_pool(rng).players) pool.players.push_back(std::move(player));
  }
  std::string whole = to_json(pool);
  EXPECT_EQ(pieced([&](const TextSink& sink) { write_json(pool, sink); }), whole);
  EXPECT_GT(whole.size(), 2 * json::Writer::kPieceSize);
  EloSystem empty;
  EXPECT_EQ(pieced([&](const TextSink& sink) { write_json(empty, sink); }), to_json(empty));
}

TEST(EloDataTest, RoundTripsRandomPools) {
  std::mt19937_64 rng(20240611);
  for (int round = 0; round < 2000; ++round) {
    EloSystem pool = random_pool(rng);
    std::string text = to_json(pool);
    auto read = parse_elo_data(text);
    ASSERT_TRUE(read.has_value()) << read.error().message() << "\n" << text;
    expect_same_bits(*read, pool);
    // Compares the text as well as the values, so a second save of an unchanged pool leaves the
    // file as it was.
    EXPECT_EQ(to_json(*read), text);
    // The comparison helper reports without ending the test. This adds the text of the first bad
    // pool and stops, instead of letting up to 2000 rounds repeat the failure.
    if (testing::Test::HasFailure()) {
      ADD_FAILURE() << "in the pool written as\n" << text;
      return;
    }
  }
}

// ---- A pool read for what a command uses. A text that stands as the writer
// wrote it is read for the players asked for alone, any other whole; either
// way a command sees, and saves, what the whole read gives.

// A pool of the values games leave, which the writer writes in plain
// notation: such a pool's text stands as written. Ids as random as above.
EloSystem plain_pool(std::mt19937_64& rng, size_t count) {
  std::normal_distribution<double> rating(1500, 300), volatility(0.06, 0.002);
  std::uniform_real_distribution<double> deviation(30, 350);
  EloSystem pool;
  for (size_t i = 0; i < count; ++i) {
    Player player{random_id(rng) + std::to_string(i),
                  static_cast<uint32_t>(rng() % 300),
                  static_cast<uint32_t>(rng() % 300),
                  static_cast<uint32_t>(rng() % 3),
                  {}};
    if (rng() % 8 != 0) player.rating = {rating(rng), deviation(rng), volatility(rng)};
    pool.players.push_back(std::move(player));
  }
  return pool;
}

// The players a read for `query` holds of `pool`, in pool order: the first
// of each id asked for, and the best by rating.
EloSystem players_for(const EloSystem& pool, const PlayerQuery& query) {
  std::vector<const Player*> picked = select_top(pool.players, query.best);
  for (std::string_view id : query.ids) {
    if (const Player* player = pool.find(id)) picked.push_back(player);
  }
  std::ranges::sort(picked);
  picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
  EloSystem players;
  for (const Player* player : picked) players.players.push_back(*player);
  return players;
}

// read_pool gives for `text` what the whole read gives: the same diagnostic,
// or the players asked for (all of them where it read the text whole); and
// the text a save writes of them is the whole pool's. Whether the text was
// taken as written.
bool expect_read_as_whole(const std::string& text, const PlayerQuery& query) {
  Result<EloSystem> whole = parse_elo_data(text);
  Result<PoolRead> read = read_pool(text, query);
  EXPECT_EQ(read.has_value(), whole.has_value()) << text;
  if (!read || !whole) {
    if (!read && !whole) {
      EXPECT_EQ(read.error().message(), whole.error().message()) << text;
    }
    return false;
  }
  expect_same_bits(read->pool, read->whole ? *whole : players_for(*whole, query));
  if (query.to_write) {
    EXPECT_EQ(pieced([&](const TextSink& sink) { write_json(text, *read, sink); }),
              to_json(*whole));
  }
  return !read->whole;
}

std::vector<PlayerQuery> queries_for(const EloSystem& pool, std::mt19937_64& rng) {
  auto some_id = [&]() -> std::string_view {
    return pool.players.empty() ? "nobody"
                                : std::string_view(pool.players[rng() % pool.players.size()].id);
  };
  return {PlayerQuery::print_top({}),
          PlayerQuery::print_top(0),
          PlayerQuery::print_top(1 + rng() % 8),
          PlayerQuery::print_top(1000),
          PlayerQuery::print_info(some_id()),
          PlayerQuery::print_info("nobody"),
          PlayerQuery::record_game(some_id(), some_id()),
          PlayerQuery::record_game(some_id(), "nobody"),
          PlayerQuery::add_player(some_id()),
          PlayerQuery::add_player("nobody")};
}

// Pools of any values and of plain ones, whole and damaged.
TEST(EloDataTest, ReadsWhatACommandUsesAsTheWholeReadDoes) {
  std::mt19937_64 rng(33);
  size_t taken = 0;
  for (int i = 0; i < 400; ++i) {
    EloSystem pool = i % 2 == 0 ? random_pool(rng) : plain_pool(rng, rng() % 12);
    std::string text = to_json(pool);
    if (i % 4 >= 2) text.insert(rng() % (text.size() + 1), 1, "{}[],:\"-0\n. e"[rng() % 13]);
    for (const PlayerQuery& query : queries_for(pool, rng)) {
      taken += expect_read_as_whole(text, query);
      if (testing::Test::HasFailure()) return;
    }
  }
  EXPECT_GT(taken, 500u);
}

// What an add or a vs changes is saved as the whole pool would be.
TEST(EloDataTest, SavesWhatTheCommandChangedAsTheWholePoolWould) {
  std::mt19937_64 rng(35);
  for (int i = 0; i < 300; ++i) {
    EloSystem pool = plain_pool(rng, 3 + rng() % 10);
    std::string text = to_json(pool);
    const std::string& a = pool.players[rng() % pool.players.size()].id;
    const std::string& b = pool.players[rng() % pool.players.size()].id;
    std::string added = i % 3 == 0 ? a : "new" + std::to_string(i);
    struct Command {
      PlayerQuery query;
      std::function<bool(EloSystem&)> run;
    };
    const Command commands[] = {
        {PlayerQuery::record_game(a, b),
         [&](EloSystem& p) { return p.record_game(a, VsResult::gt, b).has_value(); }},
        {PlayerQuery::record_game(b, a),
         [&](EloSystem& p) { return p.record_game(b, VsResult::eq, a).has_value(); }},
        {PlayerQuery::add_player(added), [&](EloSystem& p) { return p.add_player(added).changed; }},
    };
    for (const Command& command : commands) {
      auto read = read_pool(text, command.query);
      ASSERT_TRUE(read.has_value()) << read.error().message();
      EXPECT_FALSE(read->whole) << text;
      EloSystem whole = pool;
      ASSERT_EQ(command.run(read->pool), command.run(whole)) << text;
      std::string saved = pieced([&](const TextSink& sink) { write_json(text, *read, sink); });
      ASSERT_EQ(saved, to_json(whole)) << text;
      // What was saved stands as written again.
      EXPECT_FALSE(read_pool(saved, command.query).value().whole);
    }
  }
}

EloSystem large_pool(std::mt19937_64& rng, size_t at_least_bytes) {
  EloSystem pool = plain_pool(rng, at_least_bytes / 200);
  // Ids with what a cut between players looks for, escaped as strings must.
  const std::string kTricky[] = {"},\n    {", ",\n{", "a, {b", "\"]\n}",
                                 ",\n    {\n      \"id\": \""};
  for (size_t i = 0; i < pool.players.size(); i += 97) {
    pool.players[i].id = kTricky[i / 97 % std::size(kTricky)] + std::to_string(i);
  }
  return pool;
}

// "{description} at line L column C" for the fault found after `offset`
// bytes of `text`.
std::string fault_at(std::string_view text, size_t offset, std::string_view description) {
  std::string_view before = text.substr(0, offset);
  size_t line_start = before.rfind('\n') + 1;  // no line end: npos + 1 is 0
  return std::string(description) + " at line " +
         std::to_string(1 + std::count(before.begin(), before.end(), '\n')) + " column " +
         std::to_string(offset - line_start);
}

// A large text, read in parts where several threads can run: taken as
// written, and with a fault anywhere told as one pass tells it.
TEST(EloDataTest, ReadsLargeTextsAsOnePassDoes) {
  std::mt19937_64 rng(31);
  EloSystem pool = large_pool(rng, 6 << 20);
  std::string text = to_json(pool);
  PlayerQuery head = PlayerQuery::print_top(7);
  PlayerQuery vs = PlayerQuery::record_game(pool.players[4000].id, pool.players.back().id);
  EXPECT_TRUE(expect_read_as_whole(text, head));
  EXPECT_TRUE(expect_read_as_whole(text, vs));

  // A value laid out like the players, in a member of no interest of one of
  // them: the text reads whole, as it does not stand as written.
  std::string lookalike = text.substr(text.find("\n    {"), 3 << 20);
  lookalike.resize(lookalike.rfind("},\n") + 1);
  std::string decoy = text;
  decoy.insert(decoy.find("\"id\": ", decoy.size() / 3),
               "\"x\": [" + lookalike + "\n      ],\n      ");
  EXPECT_FALSE(expect_read_as_whole(decoy, head));

  // Faults anywhere, the first of two included, are told where one pass finds
  // them.
  auto fault_in = [&](std::vector<size_t> permilles) {
    std::string faulty = text;
    std::sort(permilles.rbegin(), permilles.rend());  // the later first: earlier offsets stay put
    size_t at = 0;
    for (size_t permille : permilles) {
      at = faulty.find("\"losses\": ", faulty.size() / 1000 * permille) + 10;
      faulty.insert(at, "-");
    }
    size_t end = faulty.find(',', at);
    EXPECT_EQ(
        read_pool(faulty, vs).error().message(),
        fault_at(faulty, end,
                 "invalid value: integer `" + faulty.substr(at, end - at) + "`, expected u32"));
  };
  fault_in({10});
  fault_in({500});
  fault_in({990});
  fault_in({900, 300});

  std::string cut_short = text.substr(0, text.size() / 2);
  std::string message = read_pool(cut_short, head).error().message();
  EXPECT_TRUE(message.starts_with("EOF while parsing")) << message;
  EXPECT_TRUE(message.ends_with(fault_at(cut_short, cut_short.size(), ""))) << message;
}

TEST(EloDataTest, WritesALargePoolAsItsPlayersWrittenAloneJoined) {
  std::mt19937_64 rng(32);
  EloSystem pool = large_pool(rng, 6 << 20);
  // Each player alone is written in one pass: joined, they make the file.
  const std::string kOpen = "{\n  \"players\": [", kClose = "\n  ]\n}";
  std::string expected = kOpen;
  for (size_t i = 0; i < pool.players.size(); ++i) {
    std::string alone = to_json(EloSystem{{pool.players[i]}});
    expected += (i > 0 ? "," : "") +
                alone.substr(kOpen.size(), alone.size() - kOpen.size() - kClose.size());
  }
  expected += kClose;
  EXPECT_EQ(to_json(pool), expected);
  std::string pieced;
  write_json(pool, [&](std::string_view piece) { pieced += piece; });
  EXPECT_EQ(pieced, expected);
}

}  // namespace

}  // namespace vorn
