#include "json_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace vorn {

namespace {

struct Case {
  std::string input;
  std::string expected;  // the value read, or "error: " and the diagnostic
};

// The prefix keeps a failure apart from a number: NumbersReadTheSameWhateverFollows looks for it
// to decide what the same input must give with more text after it.
std::string describe(const json::Reader& reader) { return "error: " + reader.diagnostic(); }

std::string read_string_document(std::string_view text) {
  json::Reader reader(text);
  std::string_view value;
  // finish() runs only after a successful read, so the diagnostic is that of the first failure. It
  // is finish() that refuses `"a" x`: the string itself reads, and the x at column 5 is left over.
  if (!reader.read_string(value) || !reader.finish()) return describe(reader);
  // The view owns no bytes, so they are copied while both the text and the reader are still alive.
  return std::string(value);
}

std::string read_u32_document(std::string_view text) {
  json::Reader reader(text);
  uint32_t value = 0;
  if (!reader.read_u32(value) || !reader.finish()) return describe(reader);
  return std::to_string(value);
}

// The bits of the double read, so that -0.0 and 0.0 differ.
std::string read_f64_document(std::string_view text) {
  json::Reader reader(text);
  double value = 0;
  if (!reader.read_f64(value) || !reader.finish()) return describe(reader);
  return std::to_string(std::bit_cast<uint64_t>(value));
}

// Gives the expected side for read_f64_document. bits(0.0) is "0" and bits(-0.0) is
// "9223372036854775808", the sign bit alone; comparing the doubles with == would take one for the
// other.
std::string bits(double value) { return std::to_string(std::bit_cast<uint64_t>(value)); }

// A record of two counters, "a" and "b", for the generic record rules.
constexpr std::string_view kPairMembers[] = {"a", "b"};
// The order of the names matters: a member's place here is the index passed to the callback of
// read_record, and the place of its value when the record is written as a sequence. The name
// "Pair" appears in messages, as in "expected struct Pair with 2 elements".
constexpr json::Record kPair{"Pair", kPairMembers};

std::string read_pair_document(std::string_view text) {
  json::Reader reader(text);
  uint32_t values[2] = {0, 0};
  // The callback stores by the member's index, not by its turn in the text, so {"b": 2, "a": 1}
  // and {"a": 1, "b": 2} both give "1,2". Its result passes a failed counter on to read_record.
  bool read = reader.read_record(kPair, [&](size_t i) { return reader.read_u32(values[i]); });
  if (!read || !reader.finish()) return describe(reader);
  return std::to_string(values[0]) + "," + std::to_string(values[1]);
}

// Takes a plain function pointer, so a reading helper passed here cannot carry state from one case
// to the next.
void expect_cases(const std::vector<Case>& cases, std::string (*read)(std::string_view)) {
  for (const Case& c : cases) {
    // EXPECT_EQ lets the remaining rows run after a mismatch. PrintToString quotes the input and
    // escapes control characters, so a tab or line end in a failing case can be seen.
    EXPECT_EQ(read(c.input), c.expected) << "input: " << testing::PrintToString(c.input);
  }
}

TEST(JsonReaderTest, Strings) {
  expect_cases(
      {
          {R"("plain")", "plain"},
          {" \t\r\n\"padded\" \n", "padded"},
          {R"("a\"b\\c\/d\b\f\n\r\t")", "a\"b\\c/d\b\f\n\r\t"},
          {R"("\u00e9\u4E2D\ud83d\ude00")", "\u00e9\u4e2d\U0001F600"},
          {R"("\u0000")", std::string(1, '\0')},
          {"\"caf\xC3\xA9\"", "caf\u00e9"},
          {"\"del\x7F\"", "del\x7F"},
          {"", "error: EOF while parsing a value at line 1 column 0"},
          {"  \n", "error: EOF while parsing a value at line 2 column 0"},
          {R"("abc)", "error: EOF while parsing a string at line 1 column 4"},
          {R"("a\)", "error: EOF while parsing a string at line 1 column 3"},
          {R"("\x")", "error: invalid escape at line 1 column 3"},
          {R"("\u12G4")", "error: invalid escape at line 1 column 7"},
          {R"("\u12)", "error: EOF while parsing a string at line 1 column 5"},
          {R"("\udc00")", "error: lone leading surrogate in hex escape at line 1 column 7"},
          {R"("\ud800")", "error: unexpected end of hex escape at line 1 column 8"},
          {R"("\ud800\n")", "error: unexpected end of hex escape at line 1 column 9"},
          {R"("\ud800\u0041")", "error: lone leading surrogate in hex escape at line 1 column 13"},
          {R"("\ud800)", "error: EOF while parsing a string at line 1 column 7"},
          {"\"ab\tc\"",
           "error: control character (\\u0000-\\u001F) found while parsing a string at line 1 "
           "column 4"},
          {"\"a\nb\"",
           "error: control character (\\u0000-\\u001F) found while parsing a string at line 2 "
           "column 0"},
          {"\"\xFF\"", "error: invalid unicode code point at line 1 column 3"},
          {"\"a\" x", "error: trailing characters at line 1 column 5"},
          {"\"a\"\n\n  }", "error: trailing characters at line 3 column 3"},
      },
      read_string_document);
}

// A scalar of the wrong type is read to its end before it is refused, so the column is that of its
// last byte: 4 for null, 6 for -1.5e3. A sequence or map is named from its bracket, which is not
// counted: " [1]" gives column 1, the space before it.
TEST(JsonReaderTest, WrongTypesAreReadAndNamed) {
  // Faults in the value itself come before the complaint about its type: 1e400 is out of range,
  // and nulL breaks off at its fourth byte, though neither could have been a string.
  expect_cases(
      {
          {"x", "error: expected value at line 1 column 1"},
          {"}", "error: expected value at line 1 column 1"},
          {"null", "error: invalid type: null, expected a string at line 1 column 4"},
          {"nul", "error: EOF while parsing a value at line 1 column 3"},
          {"nulL", "error: expected ident at line 1 column 4"},
          {"true", "error: invalid type: boolean `true`, expected a string at line 1 column 4"},
          {"false", "error: invalid type: boolean `false`, expected a string at line 1 column 5"},
          {"12", "error: invalid type: integer `12`, expected a string at line 1 column 2"},
          {"-12", "error: invalid type: integer `-12`, expected a string at line 1 column 3"},
          {"-1.5e3",
           "error: invalid type: floating point `-1500.0`, expected a string at line 1 column 6"},
          {"1e400", "error: number out of range at line 1 column 5"},
          {" [1]", "error: invalid type: sequence, expected a string at line 1 column 1"},
          {"\n{}", "error: invalid type: map, expected a string at line 2 column 0"},
      },
      read_string_document);
  // A string found in the wrong place is shown decoded, with the escapes of
  // messages; a single quote stays as it is.
  expect_cases({{R"("it's \"q\"\t\\ \u0301")",
                 "error: invalid type: string \"it's \\\"q\\\"\\t\\\\ \\u{301}\", expected u32 at "
                 "line 1 column 23"}},
               read_u32_document);
}

// An integer outside the range of u32 is an invalid value, while anything read as floating point
// is an invalid type, even when it is whole, as 1.0 and 1e2 are. Two texts without a point or
// exponent also count as floating point: -0, since no integer keeps its sign, and
// 18446744073709551616, which is 2^64 and one too large for 64 bits.
TEST(JsonReaderTest, Counters) {
  // 4294967295 is 2^32 - 1, the last counter accepted. A number cut off by the end of the input is
  // an EOF error at the last byte, as "1e" at column 2, but a wrong byte is an invalid number at
  // that byte, as "1ex" at column 3.
  expect_cases(
      {
          {"0", "0"},
          {"4294967295", "4294967295"},
          {"4294967296",
           "error: invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
          {"-1", "error: invalid value: integer `-1`, expected u32 at line 1 column 2"},
          {"-9223372036854775808",
           "error: invalid value: integer `-9223372036854775808`, expected u32 at line 1 column "
           "20"},
          {"-0", "error: invalid type: floating point `-0.0`, expected u32 at line 1 column 2"},
          {"1.0", "error: invalid type: floating point `1.0`, expected u32 at line 1 column 3"},
          {"1e2", "error: invalid type: floating point `100.0`, expected u32 at line 1 column 3"},
          {"18446744073709551616",
           "error: invalid type: floating point `1.8446744073709552e19`, expected u32 at line 1 "
           "column 20"},
          {"\"5\"", "error: invalid type: string \"5\", expected u32 at line 1 column 3"},
          {"01", "error: invalid number at line 1 column 2"},
          {"-", "error: EOF while parsing a value at line 1 column 1"},
          {"-x", "error: invalid number at line 1 column 2"},
          {"1.", "error: EOF while parsing a value at line 1 column 2"},
          {"1.x", "error: invalid number at line 1 column 3"},
          {"1e", "error: EOF while parsing a value at line 1 column 2"},
          {"1e+", "error: EOF while parsing a value at line 1 column 3"},
          {"1ex", "error: invalid number at line 1 column 3"},
          {"1x", "error: trailing characters at line 1 column 2"},
      },
      read_u32_document);
}

TEST(JsonReaderTest, DoublesAreCorrectlyRounded) {
  constexpr double kMax = std::numeric_limits<double>::max();
  constexpr double kTrue_min = std::numeric_limits<double>::denorm_min();
  expect_cases(
      {
          {"350", bits(350.0)},
          {"-7", bits(-7.0)},
          {"0.06", bits(0.06)},
          {"-0", bits(-0.0)},
          {"-0.0e5", bits(-0.0)},
          {"0.30000000000000004", bits(0.1 + 0.2)},
          {"1E-6", bits(1e-6)},
          {"9007199254740993", bits(9007199254740992.0)},  // a tie, to the even neighbour
          {"18446744073709551617", bits(18446744073709551616.0)},
          {"123456789012345678901234567890e-10", bits(12345678901234567890.0)},
          {"4.9406564584124654e-324", bits(kTrue_min)},
          {"2.4703282292062328e-324", bits(kTrue_min)},  // just above half the least subnormal
          {"2.4703282292062327e-324", bits(0.0)},        // just below it
          {"-1e-400", bits(-0.0)},
          {"1e-99999999999", bits(0.0)},
          {"0e99999999999", bits(0.0)},
          {"1.7976931348623157e308", bits(kMax)},
          {"1.7976931348623158e308", bits(kMax)},
          {"1.7976931348623159e308", "error: number out of range at line 1 column 22"},
          {"-1e309", "error: number out of range at line 1 column 6"},
          {"1" + std::string(400, '0'), "error: number out of range at line 1 column 401"},
          {"1e2147483648", "error: number out of range at line 1 column 12"},
          {"null", "error: invalid type: null, expected f64 at line 1 column 4"},
          // What the number grammar refuses, though a looser reader takes it.
          {"01", "error: invalid number at line 1 column 2"},
          {"1.", "error: EOF while parsing a value at line 1 column 2"},
          {"1.e5", "error: invalid number at line 1 column 3"},
          {"-.5", "error: invalid number at line 1 column 2"},
          {"-inf", "error: invalid number at line 1 column 2"},
          {"1e", "error: EOF while parsing a value at line 1 column 2"},
          {"1e+x", "error: invalid number at line 1 column 4"},
          {"2.5x", "error: trailing characters at line 1 column 4"},
          // Where a looser reader would stop early and leave the rest.
          {"0x1p3", "error: trailing characters at line 1 column 2"},
          {"1.5e", "error: EOF while parsing a value at line 1 column 4"},
          {"1.5E+x", "error: invalid number at line 1 column 6"},
          {"1e5.5", "error: trailing characters at line 1 column 4"},
          {"1.5.", "error: trailing characters at line 1 column 4"},
          {"00.5", "error: invalid number at line 1 column 2"},
          {"+1", "error: expected value at line 1 column 1"},
          {"infinity", "error: expected value at line 1 column 1"},
      },
      read_f64_document);
}

// Numbers followed by more of the document take the word-at-a-time path;
// they must read exactly as they do at the end of the input, where it cannot
// run. An input that ends inside the number is the one difference.
TEST(JsonReaderTest, NumbersReadTheSameWhateverFollows) {
  // Valid and broken forms both belong here, since an error must keep its message and column too.
  // The digit runs go from one digit to twenty, with and without a point, so that they end at
  // different places within a word.
  std::vector<std::string> numbers = {
      "0",
      "7",
      "-7",
      "00",
      "01",
      "-0",
      "-01",
      "1.",
      "1.x",
      "-",
      "-x",
      "1.5",
      "-1.5",
      "0.06",
      "1.5e3",
      "1E-6",
      "1.5.3",
      "1..5",
      "2.5x",
      "1e",
      "1ex",
      "1.e5",
      "4294967295",
      "4294967296",
      "12345678",
      "123456789",
      "1234567890",
      "12345678901",
      "0.000000000000000001",
      "1234567890123456789",
      "12345678901234567890",
      "123456789.0123456789",
      "1.2345678901234567890",
      "9007199254740993",
      "0.30000000000000004",
      "1543.1417800478118",
      "-172.59606898098485",
      "0.060072463100909204",
      "1e400",
      "1.7976931348623159e308",
  };
  // The seed is fixed, so a failing number turns up again on the next run.
  std::mt19937_64 rng(8);
  for (int i = 0; i < 2000; ++i) {
    std::string number = (rng() % 4 == 0 ? "-" : "") + std::to_string(rng() % 100000);
    size_t fraction = rng() % 20;
    // Keeps the first `fraction` digits of a random integer: 7 adds a point and seven digits, 0
    // leaves the number whole.
    if (fraction > 0) number += "." + std::to_string(rng()).substr(0, fraction);
    numbers.push_back(number);
  }
  for (const std::string& number : numbers) {
    // The same text goes through both readers. For "1.5" the first gives a value and the second an
    // invalid type at column 3, so values and error positions are both compared.
    for (auto read : {read_f64_document, read_u32_document}) {
      std::string alone = read(number);
      // "1." ends in an EOF error when alone, but with text after it the next byte is simply a
      // wrong one, so the two messages cannot match.
      if (alone.find("EOF") != std::string::npos) continue;
      // The line end stops the number, and the eight spaces leave a full 64-bit word of input
      // after it. finish() accepts white space, so the outcome must not change.
      EXPECT_EQ(read(number + "\n        "), alone) << number;
      std::string padded = read(number + ",\n        ");
      if (alone.starts_with("error")) {
        EXPECT_EQ(padded, alone) << number;
      } else {
        // A number that reads well stops before the comma, and finish() then refuses the comma:
        // "1.5" has three bytes, so the error is at column 4. This also shows that no byte beyond
        // the number was consumed.
        EXPECT_EQ(padded, "error: trailing characters at line 1 column " +
                              std::to_string(number.size() + 1))
            << number;
      }
    }
  }
}

// Records in the layout the writer produces, with the faults that layout
// can hold.
TEST(JsonReaderTest, RecordsInWrittenLayout) {
  auto lines = [](std::vector<std::string> members, std::string end = "\n}") {
    std::string text = "{";
    for (size_t i = 0; i < members.size(); ++i) text += (i ? ",\n  " : "\n  ") + members[i];
    return text + end;
  };
  expect_cases(
      {
          {lines({R"("a": 1)", R"("b": 2)"}), "1,2"},
          {lines({R"("b": 2)", R"("a": 1)"}), "1,2"},
          {lines({R"("a": 1)", R"("x": [1, {"b": 3}])", R"("b": 2)"}), "1,2"},
          {lines({R"("a": 1)", R"("b": 2)", R"("x": 3)"}), "1,2"},
          {lines({R"("a":1)", R"("b" : 2)"}), "1,2"},
          {lines({R"("a": 1)", R"("b":  2)"}, "\n\t}"), "1,2"},
          {lines({R"("a": 1)", R"("a": 2)"}), "error: duplicate field `a` at line 3 column 5"},
          {lines({R"("a": 1)", R"("b": 2)", R"("b": 3)"}),
           "error: duplicate field `b` at line 4 column 5"},
          {lines({R"("a": 1)"}), "error: missing field `b` at line 3 column 1"},
          {lines({R"("a": 1)", R"("b": 2)"}, ",\n}"), "error: trailing comma at line 4 column 1"},
          {lines({R"("a": 1)", R"("b": 2)"}, "\n  "),
           "error: EOF while parsing an object at line 4 column 2"},
          {lines({R"("a": 1)", R"("bb": 2)"}), "error: missing field `b` at line 4 column 1"},
          {lines({R"("a": 1)", R"("b)"}),
           "error: control character (\\u0000-\\u001F) found while parsing a string at line 4 "
           "column 0"},
          {lines({R"("a": x)", R"("b": 2)"}), "error: expected value at line 2 column 8"},
          {lines({R"("a": 1)", R"("b": 2.5)"}),
           "error: invalid type: floating point `2.5`, expected u32 at line 3 column 10"},
      },
      read_pair_document);
}

// A missing member is known only at the closing brace, so its column is the brace's, and with both
// missing the first in record order is named. A duplicate is placed after any spaces that follow
// the name: column 12 with none, 14 with two. If a closing brace comes next, it is counted as
// well, which also gives 14.
TEST(JsonReaderTest, Records) {
  // As a sequence, the record is complete after two elements. A third, with or without a comma
  // before it, is a trailing character, whereas a missing comma between the first two is "expected
  // `,` or `]`". Too few elements are counted at the closing bracket: "[1 ]" has length 1 at
  // column 4.
  expect_cases(
      {
          {R"({"a": 1, "b": 2})", "1,2"},
          {R"({"b": 2, "a": 1})", "1,2"},
          {R"([1, 2])", "1,2"},
          {R"({"\u0061": 1, "b": 2})", "1,2"},  // names compare decoded
          {"{}", "error: missing field `a` at line 1 column 2"},
          {R"({"b": 2} )", "error: missing field `a` at line 1 column 8"},
          {R"({"a": 1})", "error: missing field `b` at line 1 column 8"},
          {R"({"a": 1, "a": 2})", "error: duplicate field `a` at line 1 column 12"},
          {R"({"a": 1, "a" })", "error: duplicate field `a` at line 1 column 14"},
          {R"({"a": 1, "a"  : 2})", "error: duplicate field `a` at line 1 column 14"},
          {R"([])",
           "error: invalid length 0, expected struct Pair with 2 elements at line 1 column 2"},
          {R"([1 ])",
           "error: invalid length 1, expected struct Pair with 2 elements at line 1 column 4"},
          {R"([1, 2, 3])", "error: trailing characters at line 1 column 8"},
          {R"([1, 2 3])", "error: trailing characters at line 1 column 7"},
          {R"([1, 2,])", "error: trailing comma at line 1 column 7"},
          {R"([1, 2,)", "error: trailing characters at line 1 column 6"},
          {R"([1, 2)", "error: EOF while parsing a list at line 1 column 5"},
          {R"([1,])", "error: trailing comma at line 1 column 4"},
          {R"([1 2])", "error: expected `,` or `]` at line 1 column 4"},
          {R"([,1])", "error: expected value at line 1 column 2"},
          {R"([1,)", "error: EOF while parsing a value at line 1 column 3"},
          {R"({"a": 1,})", "error: trailing comma at line 1 column 9"},
          {R"({"a": 1 "b": 2})", "error: expected `,` or `}` at line 1 column 9"},
          {R"({"a" 1})", "error: expected `:` at line 1 column 6"},
          {R"({"a")", "error: EOF while parsing an object at line 1 column 4"},
          {R"({"a": 1)", "error: EOF while parsing an object at line 1 column 7"},
          {R"({"a": 1,)", "error: EOF while parsing a value at line 1 column 8"},
          {R"({1: 2})", "error: key must be a string at line 1 column 2"},
          {R"({,})", "error: key must be a string at line 1 column 2"},
          {R"("x")", "error: invalid type: string \"x\", expected struct Pair at line 1 column 3"},
          {R"(7)", "error: invalid type: integer `7`, expected struct Pair at line 1 column 1"},
      },
      read_pair_document);
}

// Names of every length the reader's comparisons treat differently: two
// bytes, four to seven, eight to sixteen and past sixteen.
constexpr std::string_view kNameMembers[] = {
    "id", "wins", "losses", "deviation", "active_project", "a_member_past_16_bytes"};
constexpr json::Record kNames{"Names", kNameMembers};

std::string read_names_document(std::string_view text) {
  json::Reader reader(text);
  uint32_t values[std::size(kNameMembers)] = {};
  bool read = reader.read_record(kNames, [&](size_t i) { return reader.read_u32(values[i]); });
  if (!read || !reader.finish()) return describe(reader);
  std::string read_values;
  for (uint32_t value : values) read_values += std::to_string(value) + ";";
  return read_values;
}

// The record with member i named names[i] and holding i + 1, in the written
// layout (one member a line) or compact, with `separator` between members.
std::string names_document(const std::vector<std::string>& names, bool written,
                           char separator = ',') {
  std::string text = "{";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += separator;
    text += written ? "\n  \"" + names[i] + "\": " : "\"" + names[i] + "\":";
    text += std::to_string(i + 1);
  }
  return text + (written ? "\n}" : "}");
}

// " at line L column C" for the fault detected after `offset` bytes of `text`.
std::string position_after(std::string_view text, size_t offset) {
  std::string_view before = text.substr(0, offset);
  size_t line_start = before.rfind('\n') + 1;  // no line end: npos + 1 is 0
  return " at line " + std::to_string(1 + std::ranges::count(before, '\n')) + " column " +
         std::to_string(offset - line_start);
}

// A name one byte off is another name, wherever the byte is: a member of no
// interest, skipped, so the real one is missing. So is a name one byte short
// or one byte long. Each is tried where the reader expects the real name
// next (its fast paths compare raw bytes there) in both layouts.
TEST(JsonReaderTest, NamesOneByteOffAreOtherNames) {
  const std::vector<std::string> names(std::begin(kNameMembers), std::end(kNameMembers));
  for (bool written : {true, false}) {
    ASSERT_EQ(read_names_document(names_document(names, written)), "1;2;3;4;5;6;");
    for (size_t member = 0; member < names.size(); ++member) {
      const std::string& name = names[member];
      std::vector<std::string> near_misses = {name.substr(0, name.size() - 1), name + "s"};
      for (size_t at = 0; at < name.size(); ++at) {
        // Another letter, another case, the next byte up.
        for (char other : {'X', 'x', '_', static_cast<char>(name[at] + 1)}) {
          if (other == name[at]) continue;
          near_misses.push_back(name);
          near_misses.back()[at] = other;
        }
      }
      for (const std::string& near_miss : near_misses) {
        std::vector<std::string> with = names;
        with[member] = near_miss;
        std::string text = names_document(with, written);
        EXPECT_EQ(read_names_document(text),
                  "error: missing field `" + name + "`" + position_after(text, text.size()))
            << text;
      }
    }
  }
}

// Between members only a ',' separates; after the last, only the brace
// ends. (A '.' would continue the number before it and a '}' end the record
// early: their diagnostics are others.)
TEST(JsonReaderTest, OnlyACommaSeparatesMembersAndOnlyABraceEndsThem) {
  const std::vector<std::string> names(std::begin(kNameMembers), std::end(kNameMembers));
  for (bool written : {true, false}) {
    for (char separator : {';', ':', '=', '|', ']'}) {
      std::string text = names_document(names, written, separator);
      size_t at = text.find(separator, text.find('1'));
      EXPECT_EQ(read_names_document(text),
                "error: expected `,` or `}`" + position_after(text, at + 1))
          << text;
    }
    for (char end : {']', ')', ';'}) {
      std::string text = names_document(names, written);
      text.back() = end;
      EXPECT_EQ(read_names_document(text),
                "error: expected `,` or `}`" + position_after(text, text.size()))
          << text;
    }
  }
}

TEST(JsonReaderTest, SkippedMembersMustBeWellFormed) {
  // Places the value between the two counters, so "1,2" also proves that skipping stopped exactly
  // at its end and "b" was still found.
  auto with = [](std::string value) { return R"({"a": 1, "x": )" + value + R"(, "b": 2})"; };
  // Errors in the skipped value "x" start at column 15 of with().
  expect_cases(
      {
          {with(R"([null, true, false, -1.5e-3, 0, {"k": [{}, []]}, "\ud800"])"), "1,2"},
          {with("1e999999"), "1,2"},
          {with(R"({"a": 5})"), "1,2"},  // a member's name inside is no member of the record
          {with("[1,]"), "error: expected value at line 1 column 18"},
          {with(R"({"k": 1,})"), "error: key must be a string at line 1 column 23"},
          {with("[1 2]"), "error: expected `,` or `]` at line 1 column 18"},
          {with(R"({"k" 1})"), "error: expected `:` at line 1 column 20"},
          {with(R"({"k": 1 "j": 2})"), "error: expected `,` or `}` at line 1 column 23"},
          {with("[}"), "error: expected value at line 1 column 16"},
          {with("nil"), "error: expected ident at line 1 column 16"},
          {with("-}"), "error: invalid number at line 1 column 16"},
          {with("01"), "error: invalid number at line 1 column 16"},
          {with(R"("\q")"), "error: invalid escape at line 1 column 17"},
          {with(R"("\u00zz")"), "error: invalid escape at line 1 column 21"},
          {with("\"a\tb\""),
           "error: control character (\\u0000-\\u001F) found while parsing a string at line 1 "
           "column 16"},
          // An input ending inside a skipped number is a bad number.
          {R"({"x": 1.)", "error: invalid number at line 1 column 8"},
          {R"({"x": -)", "error: invalid number at line 1 column 7"},
          {R"({"x": [)", "error: EOF while parsing a list at line 1 column 7"},
          {R"({"x": {)", "error: EOF while parsing an object at line 1 column 7"},
          {R"({"x": )", "error: EOF while parsing a value at line 1 column 6"},
      },
      read_pair_document);
}

// A skipper that called itself for each level would need a million stack frames here, so the
// nesting has to be followed without recursion.
TEST(JsonReaderTest, SkipsValuesNestedBeyondAnyStackDepth) {
  constexpr size_t kDepth = 1'000'000;
  std::string deep = std::string(kDepth, '[') + std::string(kDepth, ']');
  EXPECT_EQ(read_pair_document(R"({"x": )" + deep + R"(, "a": 1, "b": 2})"), "1,2");

  std::string objects;
  // Nests through member values, since objects take a different path from arrays: each level needs
  // a name and a colon before the next brace. The 0 gives the innermost member its value.
  for (size_t i = 0; i < kDepth; ++i) objects += R"({"k":)";
  objects += "0" + std::string(kDepth, '}');
  EXPECT_EQ(read_pair_document(R"({"x": )" + objects + R"(, "a": 1, "b": 2})"), "1,2");

  // Without closing brackets, the reader must go through all levels and then name the innermost
  // open container. The text is one line of 6 + 1,000,000 bytes, so the column is its size,
  // 1000006.
  std::string open = R"({"x": )" + std::string(kDepth, '[');
  EXPECT_EQ(read_pair_document(open),
            "error: EOF while parsing a list at line 1 column " + std::to_string(open.size()));
}

}  // namespace

}  // namespace vorn
