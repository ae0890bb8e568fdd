/*
 * Tests the parser through parse_command_line alone, with no process to start and no stream to
 * capture. Most tests put tokens through parse, which adds the program name and flattens the
 * result into one string with describe, so a table row can compare the stream, status and text at
 * once. parse_exit is for tests that need the separate fields or their own invocation name.
 * Colours are off unless a test passes a StreamColors.
 */
#include "cli.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn {

namespace {

using Args = std::vector<std::string>;

// Merges the call operators of several lambdas into one overload set for std::visit. The visit
// needs a match for every alternative, so a command added to the variant without a lambda in
// describe fails to compile.
template <typename... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};

// A readable form of a parse result, so tables can state what they expect.
std::string describe(const std::variant<Cli, ParseExit>& parsed) {
  // The prefix carries the status and the stream, as in "exit 2 err: ", so comparing the string
  // also checks where the text goes and how the process would end.
  if (const ParseExit* exit = std::get_if<ParseExit>(&parsed)) {
    return "exit " + std::to_string(exit->status) + (exit->to_stderr ? " err: " : " out: ") +
           exit->text;
  }
  using namespace commands;
  // Indexed below by the numeric value of a VsResult, so the order has to match enumerators
  // numbered 0, 1 and 2.
  const char* results[] = {"gt", "lt", "eq"};
  return std::visit(
      Overloaded{
          [](const Init& c) { return "Init(" + c.project_name + ")"; },
          [](const Activate& c) { return "Activate(" + c.project_name + ")"; },
          [](const List&) { return std::string("List"); },
          [](const Whoami&) { return std::string("Whoami"); },
          [](const Deactivate&) { return std::string("Deactivate"); },
          [](const Delete& c) { return "Delete(" + c.project_name + ")"; },
          [](const Head& c) {
            // An absent count gives "Head()" and a zero gives "Head(0)", so the tables can tell
            // the two apart.
            return "Head(" + (c.count ? std::to_string(*c.count) : std::string()) + ")";
          },
          [](const Add& c) { return "Add(" + c.id + ")"; },
          [&](const Vs& c) {
            return "Vs(" + c.id1 + "," + results[static_cast<int>(c.result)] + "," + c.id2 + ")";
          },
          [](const Info& c) { return "Info(" + c.id + ")"; },
      },
      std::get<Cli>(parsed).command);
}

// Takes the tokens as a user would type them after the program name. Tests that care about the
// invocation name use parse_exit instead.
std::string parse(Args tokens, StreamColors colors = {}) {
  tokens.insert(tokens.begin(), "vorn");
  return describe(parse_command_line(tokens, colors));
}

// Here `args` must include the invocation name. EXPECT_TRUE records a failure without stopping the
// test, so a runnable command yields a default ParseExit instead of making std::get throw.
ParseExit parse_exit(Args args, StreamColors colors = {}) {
  std::variant<Cli, ParseExit> parsed = parse_command_line(args, colors);
  EXPECT_TRUE(std::holds_alternative<ParseExit>(parsed));
  return std::holds_alternative<ParseExit>(parsed) ? std::get<ParseExit>(parsed) : ParseExit{};
}

// For errors whose tip and usage do not matter to the test. If there is no newline, find returns
// npos and the whole text is kept.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST(CliTest, RunnableCommands) {
  struct Case {
    Args args;
    std::string parsed;
  };
  // Beyond one plain case per command, the rows fix the edges: 18446744073709551615 is the largest
  // count, a lone "-" and an empty string are ordinary text, a second "--" is a value, and IDs
  // keep their spaces and case and may be the same on both sides.
  std::vector<Case> cases = {
      {{"init", "my_project"}, "Init(my_project)"},
      {{"activate", "p"}, "Activate(p)"},
      {{"list"}, "List"},
      {{"whoami"}, "Whoami"},
      {{"deactivate"}, "Deactivate"},
      {{"delete", "p"}, "Delete(p)"},
      {{"head"}, "Head()"},
      {{"head", "0"}, "Head(0)"},
      {{"head", "+7"}, "Head(7)"},
      {{"head", "007"}, "Head(7)"},
      {{"head", "18446744073709551615"}, "Head(18446744073709551615)"},
      {{"head", "--", "5"}, "Head(5)"},
      {{"add", "alice"}, "Add(alice)"},
      {{"add", "-"}, "Add(-)"},
      {{"add", ""}, "Add()"},
      {{"add", "--", "-bob"}, "Add(-bob)"},
      {{"add", "--", "-h"}, "Add(-h)"},
      {{"add", "--", "--"}, "Add(--)"},
      {{"add", " Al ice "}, "Add( Al ice )"},
      {{"add", "J\xC3\xBCrgen"}, "Add(J\xC3\xBCrgen)"},
      {{"vs", "a", "gt", "b"}, "Vs(a,gt,b)"},
      {{"vs", "a", "lt", "b"}, "Vs(a,lt,b)"},
      {{"vs", "a", "eq", "a"}, "Vs(a,eq,a)"},
      {{"vs", "a", "--", "eq", "-b"}, "Vs(a,eq,-b)"},
      {{"vs", "", "gt", ""}, "Vs(,gt,)"},
      {{"info", "ALICE"}, "Info(ALICE)"},
  };
  // The label names only the subcommand; the tokens of a failing row can be found from the
  // expected string.
  for (const Case& c : cases) EXPECT_EQ(parse(c.args), c.parsed) << c.args[0];
}

TEST(CliTest, StreamsAndStatuses) {
  struct Case {
    Args args;
    bool to_stderr;
    int status;
  };
  // The first two rows ask for nothing and count as errors, although they print a help screen.
  // Help that was asked for goes to standard output with status 0.
  std::vector<Case> cases = {
      {{}, true, 2},
      {{"--"}, true, 2},
      {{"-h"}, false, 0},
      {{"help"}, false, 0},
      {{"-V"}, false, 0},
      {{"init", "-h"}, false, 0},
      {{"help", "x"}, true, 2},
      {{"lst"}, true, 2},
      {{"vs", "a"}, true, 2},
  };
  for (const Case& c : cases) {
    Args args = c.args;
    // parse_exit passes its arguments on unchanged, so the invocation name is added here to keep
    // it out of the table.
    args.insert(args.begin(), "vorn");
    ParseExit exit = parse_exit(args);
    EXPECT_EQ(exit.to_stderr, c.to_stderr) << testing::PrintToString(c.args);
    EXPECT_EQ(exit.status, c.status) << testing::PrintToString(c.args);
  }
}

// Tokens are read left to right and the first one that decides wins.
TEST(CliTest, FirstDecisiveTokenWins) {
  std::string top_help = parse({"-h"});
  std::string init_short = parse({"init", "-h"});
  std::string version = "exit 0 out: vorn 0.1.0\n";
  EXPECT_EQ(parse({"-h", "init"}), top_help);
  // Only the first letter of a group acts: "-hV" is help and "-Vh" is the version.
  EXPECT_EQ(parse({"-hV"}), top_help);
  EXPECT_EQ(parse({"-Vh"}), version);
  EXPECT_EQ(parse({"--version", "--bogus"}), version);
  EXPECT_EQ(parse({"init", "-h", "x", "y"}), init_short);  // missing or extra values wait
  // The value "x" is accepted first, then the group "-hx" acts on its h, so the unknown x after it
  // goes unreported.
  EXPECT_EQ(parse({"init", "x", "-hx"}), init_short);
  EXPECT_EQ(parse({"init", "--help"}), parse({"help", "init"}));
  // init has a long text, so its two help forms differ. list has none, which is why the next
  // checks expect the same screen from every spelling.
  EXPECT_NE(parse({"init", "--help"}), init_short);
  EXPECT_EQ(parse({"list", "--help"}), parse({"list", "-h"}));
  EXPECT_EQ(parse({"help", "list"}), parse({"list", "-h"}));
  EXPECT_EQ(parse({"help"}), top_help);
  // Values are converted as they are met, so the bad result word ends the parse before the -h
  // behind it is seen. The next two checks show the same for a count and for malformed text.
  EXPECT_EQ(first_line(parse({"vs", "a", "x", "-h"})),
            "exit 2 err: error: invalid value 'x' for '<RESULT>'");
  EXPECT_EQ(first_line(parse({"head", "x", "-h"})),
            "exit 2 err: error: invalid value 'x' for '[COUNT]': invalid digit found in string");
  EXPECT_EQ(first_line(parse({"add", "\xFF", "-h"})),
            "exit 2 err: error: invalid UTF-8 was detected in one or more arguments");
  // Here the unknown flag comes first, so the bad count after it does not matter.
  EXPECT_EQ(first_line(parse({"head", "-x", "abc"})),
            "exit 2 err: error: unexpected argument '-x' found");
  EXPECT_EQ(first_line(parse({"-xh"})), "exit 2 err: error: unexpected argument '-x' found");
}

TEST(CliTest, CountConversions) {
  std::string invalid = "invalid digit found in string";
  struct Case {
    std::string value;
    std::string reason;
  };
  // Each value is passed after "--", so that "-3" and "-0" reach the number conversion instead of
  // being taken for flags.
  std::vector<Case> cases = {
      {"", "cannot parse integer from empty string"},
      {"+", invalid},
      {"++1", invalid},
      {"-3", invalid},
      {"-0", invalid},
      {"3.5", invalid},
      {" 5", invalid},
      {"5 ", invalid},
      {"1_000", invalid},
      {"0x10", invalid},
      {"\xD9\xA3", invalid},  // an Arabic-Indic digit
      {"18446744073709551616", "number too large to fit in target type"},
      {"99999999999999999999999", "number too large to fit in target type"},
      {"+18446744073709551616", "number too large to fit in target type"},
      // The first fault from the left decides.
      {"18446744073709551616x", "number too large to fit in target type"},
      {"1x8446744073709551616", invalid},
  };
  for (const Case& c : cases) {
    // Compares the whole text, which also fixes that value errors have neither a tip nor a usage
    // line.
    EXPECT_EQ(parse({"head", "--", c.value}), "exit 2 err: error: invalid value '" + c.value +
                                                  "' for '[COUNT]': " + c.reason +
                                                  "\n\nFor more information, try '--help'.\n")
        << c.value;
  }
}

TEST(CliTest, InvocationNameBeginsUsageLines) {
  struct Case {
    std::string argv0;
    std::string usage;
  };
  // Covers a plain name, paths, a trailing slash, and the inputs that leave no usable name and
  // fall back to "vorn": empty, a bare slash, and bytes that are not UTF-8.
  std::vector<Case> cases = {
      {"vorn", "vorn"},
      {"rate", "rate"},
      {"/usr/local/bin/vorn", "vorn"},
      {"./bin/rate", "rate"},
      {"bin/rate/", "rate"},
      {"", "vorn"},
      {"/", "vorn"},
      {"/opt/r\xFF", "vorn"},  // not a UTF-8 name
      {"/opt/\xC3\xA9lo", "\xC3\xA9lo"},
  };
  for (const Case& c : cases) {
    // The extra "x" is one value too many for list, which forces an error with a usage line. As
    // list takes no arguments, the line ends right after the command word.
    ParseExit exit = parse_exit({c.argv0, "list", "x"});
    EXPECT_NE(exit.text.find("\nUsage: " + c.usage + " list\n"), std::string::npos)
        << c.argv0 << "\n"
        << exit.text;
    // The version line keeps its fixed name whatever the invocation name is.
    EXPECT_EQ(parse_exit({c.argv0, "-V"}).text, "vorn 0.1.0\n");
  }
  // An argument list without even a program name must behave like a bare "vorn".
  EXPECT_EQ(parse_exit({}).text, parse_exit({"vorn"}).text);
}

// Raw bytes that are not UTF-8 are shown with U+FFFD where a message quotes
// them, and refused as text values.
TEST(CliTest, InvalidUtf8Arguments) {
  const std::string more = "\n\nFor more information, try '--help'.\n";
  struct Case {
    Args args;
    std::string err;
  };
  // Text and count values get the general encoding error, while choices, subcommand words and
  // flags are rejected with the bad bytes replaced. A sequence that is cut short, such as E2 82,
  // shows as one replacement character, and tips quote the replaced form too.
  std::vector<Case> cases = {
      {{"add", "al\xFFice"},
       "error: invalid UTF-8 was detected in one or more arguments\n\nUsage: vorn add <ID>" + more},
      {{"head", "\xC0\xAF"},
       "error: invalid UTF-8 was detected in one or more arguments\n\nUsage: vorn head [COUNT]" +
           more},
      {{"vs", "a\x80", "gt", "b"},
       "error: invalid UTF-8 was detected in one or more arguments\n\n"
       "Usage: vorn vs <ID1> <RESULT> <ID2>" +
           more},
      {{"vs", "a", "g\xFFt", "b"},
       "error: invalid value 'g\xEF\xBF\xBDt' for '<RESULT>'\n  [possible values: gt, lt, eq]" +
           more},
      {{"l\xFFst"},
       "error: unrecognized subcommand 'l\xEF\xBF\xBDst'\n\n"
       "  tip: a similar subcommand exists: 'list'\n\nUsage: vorn <COMMAND>" +
           more},
      {{"list", "\xE2\x82"},
       "error: unexpected argument '\xEF\xBF\xBD' found\n\nUsage: vorn list" + more},
      {{"-\xFFh"},
       "error: unexpected argument '-\xEF\xBF\xBD' found\n\nUsage: vorn <COMMAND>" + more},
      {{"init", "--\xFF"},
       "error: unexpected argument '--\xEF\xBF\xBD' found\n\n"
       "  tip: to pass '--\xEF\xBF\xBD' as a value, use '-- --\xEF\xBF\xBD'\n\n"
       "Usage: vorn init <PROJECT_NAME>" +
           more},
      {{"--help=\xFF"},
       "error: unexpected value '\xEF\xBF\xBD' for '--help' found; no more were expected\n\n"
       "Usage: vorn <COMMAND>" +
           more},
      {{"help", "\xFF"},
       "error: unrecognized subcommand '\xEF\xBF\xBD'\n\nUsage: vorn <COMMAND>" + more},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.args), "exit 2 err: " + c.err) << c.err;
}

TEST(CliTest, HelpWalksDownTheNamedCommands) {
  const std::string more = "\n\nFor more information, try '--help'.\n";
  // init was found and has no subcommands, so "x" is unknown and the usage line is that of init,
  // not of the top level.
  EXPECT_EQ(
      parse({"help", "init", "x"}),
      "exit 2 err: error: unrecognized subcommand 'x'\n\nUsage: vorn init <PROJECT_NAME>" + more);
  // The first word selects help mode and the second reaches the entry for help itself, which has
  // nothing below it for the third to name.
  EXPECT_EQ(parse({"help", "help", "help"}),
            "exit 2 err: error: unrecognized subcommand 'help'\n\n"
            "Usage: vorn help [COMMAND]..." +
                more);
  // The separator has no special meaning here and is looked up like any other word.
  EXPECT_EQ(parse({"help", "--"}),
            "exit 2 err: error: unrecognized subcommand '--'\n\nUsage: vorn <COMMAND>" + more);
  EXPECT_EQ(parse({"help", "lst"}),  // no tip here
            "exit 2 err: error: unrecognized subcommand 'lst'\n\nUsage: vorn <COMMAND>" + more);
}

// The expected terminal sequences are written out by hand instead of being taken from the styling
// code, so a change in that code shows up here. Where two attributes combine, their order is part
// of the expectation, with bold first.
constexpr const char* kBold = "\x1b[1m";
constexpr const char* kHeader = "\x1b[1m\x1b[4m";
constexpr const char* kRed = "\x1b[1m\x1b[31m";
constexpr const char* kYellow = "\x1b[1m\x1b[33m";
constexpr const char* kGreen = "\x1b[32m";
constexpr const char* kReset = "\x1b[0m";

// Each styled piece ends with its own reset. An empty text still yields the style and the reset,
// which the row for `list` with an empty argument relies on.
std::string span(const char* style, const std::string& text) { return style + text + kReset; }

TEST(CliTest, ErrorStyling) {
  // These pieces hold the blank lines and spaces between the parts of an error, so a row lists
  // only the parts its message has.
  const std::string error = span(kRed, "error:") + " ";
  const std::string usage = "\n\n" + span(kHeader, "Usage:") + " ";
  const std::string more = "\n\nFor more information, try '" + span(kBold, "--help") + "'.\n";
  const std::string tip = "\n\n  " + span(kGreen, "tip:") + " ";
  const std::string values = "\n  [possible values: " + span(kGreen, "gt") + ", " +
                             span(kGreen, "lt") + ", " + span(kGreen, "eq") + "]";
  struct Case {
    Args args;
    std::string err;
  };
  // The rows cover the different message shapes: with and without a tip, a usage line or the list
  // of choices. In usage lines the name and the command word share one bold span, and the
  // placeholders stay plain.
  std::vector<Case> cases = {
      {{"ini"},
       error + "unrecognized subcommand '" + span(kYellow, "ini") + "'" + tip +
           "some similar subcommands exist: '" + span(kGreen, "info") + "', '" +
           span(kGreen, "init") + "'" + usage + span(kBold, "vorn") + " <COMMAND>" + more},
      {{"--", "list"},
       error + "unexpected argument '" + span(kYellow, "list") + "' found" + tip + "subcommand '" +
           span(kGreen, "list") + "' exists; to use it, remove the '" + span(kYellow, "--") +
           "' before it" + usage + span(kBold, "vorn") + " <COMMAND>" + more},
      {{"head", "-3"},
       error + "unexpected argument '" + span(kYellow, "-3") + "' found" + tip + "to pass '" +
           span(kYellow, "-3") + "' as a value, use '" + span(kGreen, "-- -3") + "'" + usage +
           span(kBold, "vorn head") + " [COUNT]" + more},
      {{"vs", "--hepl"},
       error + "unexpected argument '" + span(kYellow, "--hepl") + "' found" + tip +
           "a similar argument exists: '" + span(kGreen, "--help") + "'" + usage +
           span(kBold, "vorn vs") + " <ID1> <RESULT> <ID2>" + more},
      {{"init", "--help=x"},
       error + "unexpected value '" + span(kYellow, "x") + "' for '" + span(kBold, "--help") +
           "' found; no more were expected" + usage + span(kBold, "vorn init") + " <PROJECT_NAME>" +
           more},
      {{"vs", "a", "gtt", "b"},
       error + "invalid value '" + span(kYellow, "gtt") + "' for '" + span(kBold, "<RESULT>") +
           "'" + values + tip + "a similar value exists: '" + span(kGreen, "gt") + "'" + more},
      {{"vs", "a", "", "b"},
       error + "a value is required for '" + span(kBold, "<RESULT>") + "' but none was supplied" +
           values + more},
      {{"head", "x"},
       error + "invalid value '" + span(kYellow, "x") + "' for '" + span(kBold, "[COUNT]") +
           "': invalid digit found in string" + more},
      {{"vs"},
       error + "the following required arguments were not provided:\n  " + span(kGreen, "<ID1>") +
           "\n  " + span(kGreen, "<RESULT>") + "\n  " + span(kGreen, "<ID2>") + usage +
           span(kBold, "vorn vs") + " <ID1> <RESULT> <ID2>" + more},
      {{"list", ""},
       error + "unexpected argument '" + span(kYellow, "") + "' found" + usage +
           span(kBold, "vorn list") + more},
      {{"add", "\xFF"},
       error + "invalid UTF-8 was detected in one or more arguments" + usage +
           span(kBold, "vorn add") + " <ID>" + more},
  };
  for (const Case& c : cases) {
    // Only standard error is styled here, because that is the stream error texts go to.
    EXPECT_EQ(parse(c.args, {.out = false, .err = true}), "exit 2 err: " + c.err)
        << testing::PrintToString(c.args);
    // Only the stream the text goes to counts.
    std::string plain = parse(c.args, {.out = true, .err = false});
    // With styling on for standard output alone, an error text must not contain a single escape
    // byte.
    EXPECT_EQ(plain.find('\x1b'), std::string::npos) << plain;
  }
}

TEST(CliTest, HelpStyling) {
  std::string flags = "  " + span(kBold, "-h") + ", " + span(kBold, "--help");
  // The [COUNT] row has no help text but keeps its two columns of padding, because only the end of
  // the whole screen is trimmed.
  EXPECT_EQ(parse({"head", "-h"}, {.out = true, .err = false}),
            "exit 0 out: Shows top N rated players\n\n" + span(kHeader, "Usage:") + " " +
                span(kBold, "vorn head") + " [COUNT]\n\n" + span(kHeader, "Arguments:") +
                "\n  [COUNT]  \n\n" + span(kHeader, "Options:") + "\n" + flags + "  Print help\n");
  std::string vs_long = parse({"vs", "--help"}, {.out = true, .err = false});
  // The long form gives each possible value a line of its own with its description, indented by
  // ten spaces.
  EXPECT_NE(vs_long.find("\n          - " + span(kBold, "gt") + ": Player1 wins\n"),
            std::string::npos)
      << vs_long;
  // In the long form the flag's help moves to the next line and points back to the summary.
  EXPECT_NE(vs_long.find("\n" + flags + "\n          Print help (see a summary with '-h')\n"),
            std::string::npos)
      << vs_long;
  std::string top = parse({"help"}, {.out = true, .err = false});
  // "deactivate" is the widest command word, so its description follows after just the two
  // separating spaces.
  EXPECT_NE(top.find("\n  " + span(kBold, "deactivate") + "  Deactivates"), std::string::npos);
  EXPECT_NE(
      top.find("\n  " + span(kBold, "-V") + ", " + span(kBold, "--version") + "  Print version\n"),
      std::string::npos);
  // The bare invocation writes to standard error, so its colour follows that stream.
  ParseExit bare = parse_exit({"vorn"}, {.out = false, .err = true});
  // The bare text has to equal the requested help, so describe's prefix is added by hand before
  // comparing.
  EXPECT_EQ("exit 0 out: " + bare.text, top);
  // The version line stays plain even when both streams want colour.
  EXPECT_EQ(parse_exit({"vorn", "-V"}, {.out = true, .err = true}).text, "vorn 0.1.0\n");
}

}  // namespace

}  // namespace vorn
