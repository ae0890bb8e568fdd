#include "config.h"

#include <gtest/gtest.h>

#include "testing.h"

namespace vorn {

namespace {

struct ParseCase {
  std::string text;
  std::string expected;  // the active project, "<none>", or the diagnostic
};

std::string parse_outcome(const std::string& text) {
  auto config = Config::parse(text);
  if (!config) return config.error().message();
  return config->active_project.value_or("<none>");
}

TEST(ConfigTest, Parse) {
  // Diagnostics count columns from 1: in {"active_project": 5} the key with its quotes fills
  // columns 2 to 17, the colon is 18, the space 19, and the 5 is reported at 20. After a newline
  // the column is 0 until another character is read. An array is accepted as the record's members
  // in order, so ["p"] names a project, while unknown keys in an object are skipped along with
  // their nested values.
  std::vector<ParseCase> cases = {
      {R"({"active_project": "p"})", "p"},
      {"{\n  \"active_project\": \"p\"\n}\n\n", "p"},
      {"{}", "<none>"},
      {R"({"active_project": null})", "<none>"},
      {R"({"other": [1, {"a": null}], "active_project": "p", "more": "x"})", "p"},
      {R"(["p"])", "p"},
      {R"([null])", "<none>"},
      {R"({"active_project": "a\"b\\c\u00e9 it's"})", "a\"b\\c\u00e9 it's"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"x", "expected value at line 1 column 1"},
      {"#{}", "expected value at line 1 column 1"},
      {"null", "invalid type: null, expected struct Config at line 1 column 4"},
      {R"("p")", "invalid type: string \"p\", expected struct Config at line 1 column 3"},
      {"[]", "invalid length 0, expected struct Config with 1 element at line 1 column 2"},
      {R"(["p", "q"])", "trailing characters at line 1 column 7"},
      {R"([1])", "invalid type: integer `1`, expected a string at line 1 column 2"},
      {R"({"active_project": 5})",
       "invalid type: integer `5`, expected a string at line 1 column 20"},
      {R"({"active_project": 1.5})",
       "invalid type: floating point `1.5`, expected a string at line 1 column 22"},
      {R"({"active_project": true})",
       "invalid type: boolean `true`, expected a string at line 1 column 23"},
      {R"({"active_project": {}})", "invalid type: map, expected a string at line 1 column 19"},
      {R"({"active_project": ["p"]})",
       "invalid type: sequence, expected a string at line 1 column 19"},
      {R"({"active_project": nul})", "expected ident at line 1 column 23"},
      {R"({"active_project": "a", "active_project": "b"})",
       "duplicate field `active_project` at line 1 column 40"},
      {R"({"active_project": null, "active_project": null})",
       "duplicate field `active_project` at line 1 column 41"},
      {R"({"active_project": "p"} x)", "trailing characters at line 1 column 25"},
      {"{\"active_project\": \"p\"}\n\n}", "trailing characters at line 3 column 1"},
      {R"({"active_project": "p")", "EOF while parsing an object at line 1 column 22"},
      {"{\"active_project\": \"p\"\n", "EOF while parsing an object at line 2 column 0"},
      {R"({"active_project" "p"})", "expected `:` at line 1 column 19"},
      {R"({"active_project": "p",})", "trailing comma at line 1 column 24"},
      {R"({"active_project": "p" "q"})", "expected `,` or `}` at line 1 column 24"},
      {R"({1: 2})", "key must be a string at line 1 column 2"},
  };
  // The input is printed on a mismatch, since the table's cases carry no names.
  for (const ParseCase& c : cases) EXPECT_EQ(parse_outcome(c.text), c.expected) << c.text;
}

// Mistakes a hand-edited file plausibly holds, which a reader comparing
// names or separators a little too loosely would take for the real thing:
// the name one letter off (last, inner or first letter, one short, one long)
// means no active project, and beside the real name it changes nothing; a
// ';', '.' or ':' is no ','; a bracket is no brace. Each in the written
// layout (the reader's fast paths) and in a compact one.
TEST(ConfigTest, NearMissesAreNotTakenForTheRealThing) {
  std::vector<ParseCase> cases = {
      {R"({"active_projecX": "p"})", "<none>"},
      {R"({"active_proXect": "p"})", "<none>"},
      {R"({"Active_project": "p"})", "<none>"},
      {R"({"active_projec": "p"})", "<none>"},
      {R"({"active_projectX": "p"})", "<none>"},
      {"{\n  \"active_projecX\": \"p\"\n}", "<none>"},
      {"{\n  \"active_proXect\": \"p\"\n}", "<none>"},
      {"{\n  \"active_projec\": \"p\"\n}", "<none>"},
      {"{\n  \"active_projectX\": \"p\"\n}", "<none>"},
      {R"({"active_projecX": 5, "active_project": "p"})", "p"},
      {R"({"active_project": "p", "active_projecX": "q"})", "p"},
      {"{\n  \"active_projecX\": 5,\n  \"active_project\": \"p\"\n}", "p"},
      {"{\n  \"active_project\": \"p\",\n  \"active_projecX\": \"q\"\n}", "p"},

      {R"({"active_project"; "p"})", "expected `:` at line 1 column 18"},
      {R"({"active_project": "p"; "x": 1})", "expected `,` or `}` at line 1 column 23"},
      {R"({"active_project": "p". "x": 1})", "expected `,` or `}` at line 1 column 23"},
      {R"({"active_project": "p": "x": 1})", "expected `,` or `}` at line 1 column 23"},
      {R"({"x": 1; "active_project": "p"})", "expected `,` or `}` at line 1 column 8"},
      {"{\n  \"active_project\": \"p\";\n  \"x\": 1\n}", "expected `,` or `}` at line 2 column 24"},
      {"{\n  \"x\": 1;\n  \"active_project\": \"p\"\n}", "expected `,` or `}` at line 2 column 9"},
      {R"({"x": [1; 2], "active_project": "p"})", "expected `,` or `]` at line 1 column 9"},
      {R"({"x": {"k": 1; "j": 2}, "active_project": "p"})",
       "expected `,` or `}` at line 1 column 14"},
      {R"(["p"; "q"])", "trailing characters at line 1 column 5"},

      {R"({"active_project": "p"])", "expected `,` or `}` at line 1 column 23"},
      {"{\n  \"active_project\": \"p\"\n]", "expected `,` or `}` at line 3 column 1"},
      {R"(["p"})", "trailing characters at line 1 column 5"},
      {R"({"x": [1}, "active_project": "p"})", "expected `,` or `]` at line 1 column 9"},
      {R"({"x": [1, 2}, "active_project": "p"})", "expected `,` or `]` at line 1 column 12"},
      {R"({"x": {"k": 1], "active_project": "p"})", "expected `,` or `}` at line 1 column 14"},
      {R"([{"active_project": "p"}])", "invalid type: map, expected a string at line 1 column 1"},
      {R"({"active_project": ["p"}})",
       "invalid type: sequence, expected a string at line 1 column 19"},
  };
  for (const ParseCase& c : cases) EXPECT_EQ(parse_outcome(c.text), c.expected) << c.text;
}

TEST(ConfigTest, WrittenForm) {
  EXPECT_EQ(Config{}.to_json(), "{\n  \"active_project\": null\n}");
  EXPECT_EQ(Config{"p"}.to_json(), "{\n  \"active_project\": \"p\"\n}");
  EXPECT_EQ(Config{"q\"b\\s\tc\x01"}.to_json(),
            "{\n  \"active_project\": \"q\\\"b\\\\s\\tc\\u0001\"\n}");
}

TEST(ConfigTest, ReadsBackWhatItWrites) {
  for (const Config& config :
       {Config{}, Config{""}, Config{"plain"}, Config{"q\"b\\s\n\x1f\u00e9"}}) {
    // Equality compares the optional itself, so a project that turned into null on the way would
    // fail here.
    EXPECT_EQ(Config::parse(config.to_json()).value(), config) << config.to_json();
  }
}

TEST(ConfigTest, PathIsUnderTheHomeDirectory) {
  test::ScopedHome home("/home/someone");
  EXPECT_EQ(Config::get_config_path().value(), "/home/someone/.vorn/config.json");
  home.set("/home/someone/");
  EXPECT_EQ(Config::get_config_path().value(), "/home/someone/.vorn/config.json");
}

}  // namespace

}  // namespace vorn
