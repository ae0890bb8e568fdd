// The command line end to end: help screens, the version line, usage errors,
// the invocation name and the colour rules, as the built binary writes them.

#include <gtest/gtest.h>

#include "harness.h"

namespace vorn {

namespace e2e {
namespace {

// The raw string starts right after the parenthesis, so the text has no leading newline, and it
// ends with one. The same bytes are expected on standard output when help is asked for and on
// standard error when no command is given.
const std::string kTopHelp = R"(Command line tool to manage Elo ratings

Usage: vorn <COMMAND>

Commands:
  init        Initializes a new project at the given project name
  activate    Activates an existing project by name
  list        Lists all existing projects
  whoami      Shows the currently active project
  deactivate  Deactivates the currently active project
  delete      Deletes a project by name
  head        Shows top N rated players
  add         Adds a new player to the system
  vs          Records a game between two players
  info        Shows the stats for a specific player
  help        Print this message or the help of the given subcommand(s)

Options:
  -h, --help     Print help
  -V, --version  Print version
)";

// The argument has no description, yet the two blanks that would separate it from one are still
// printed, so the trailing spaces are part of the expected bytes. The '--help' hint stands only in
// screens whose long form says more.
const std::string kInitShort =
    "Initializes a new project at the given project name\n"
    "\n"
    "Usage: vorn init <PROJECT_NAME>\n"
    "\n"
    "Arguments:\n"
    "  <PROJECT_NAME>  \n"
    "\n"
    "Options:\n"
    "  -h, --help  Print help (see more with '--help')\n";

// The line of ten blanks is the indented place of an empty description and must stay. Both `init
// --help` and `help init` print this form.
const std::string kInitLong =
    "Initializes a new project at the given project name.\n"
    "\n"
    "Creates a hidden directory to store player ratings and configurations.\n"
    "\n"
    "**Example** ```sh vorn init my_project ```\n"
    "\n"
    "Usage: vorn init <PROJECT_NAME>\n"
    "\n"
    "Arguments:\n"
    "  <PROJECT_NAME>\n"
    "          \n"
    "\n"
    "Options:\n"
    "  -h, --help\n"
    "          Print help (see a summary with '-h')\n";

// Names are padded to the longest one plus two blanks: `<RESULT>` takes 8 + 2 columns, so `<ID1>`,
// with 5 characters, is followed by 5 blanks even though nothing comes after them.
const std::string kVsShort =
    "Records a game between two players\n"
    "\n"
    "Usage: vorn vs <ID1> <RESULT> <ID2>\n"
    "\n"
    "Arguments:\n"
    "  <ID1>     \n"
    "  <RESULT>  gt = Player1 wins, lt = Player2 wins, eq = Tie [possible values: gt, lt, eq]\n"
    "  <ID2>     \n"
    "\n"
    "Options:\n"
    "  -h, --help  Print help (see more with '--help')\n";

// The long form turns the bracketed list of possible values into a list with one line per value,
// set below the argument's own description.
const std::string kVsLong =
    "Records a game between two players\n"
    "\n"
    "**Example** ```sh vorn vs player1 gt player2 ```\n"
    "\n"
    "Usage: vorn vs <ID1> <RESULT> <ID2>\n"
    "\n"
    "Arguments:\n"
    "  <ID1>\n"
    "          \n"
    "\n"
    "  <RESULT>\n"
    "          gt = Player1 wins, lt = Player2 wins, eq = Tie\n"
    "\n"
    "          Possible values:\n"
    "          - gt: Player1 wins\n"
    "          - lt: Player2 wins\n"
    "          - eq: The match is a tie\n"
    "\n"
    "  <ID2>\n"
    "          \n"
    "\n"
    "Options:\n"
    "  -h, --help\n"
    "          Print help (see a summary with '-h')\n";

// The help command has no options of its own, so its screen ends after the arguments. Elsewhere
// `help -h` is expected to fail, with '-h' taken as a subcommand name.
const std::string kHelpHelp =
    "Print this message or the help of the given subcommand(s)\n"
    "\n"
    "Usage: vorn help [COMMAND]...\n"
    "\n"
    "Arguments:\n"
    "  [COMMAND]...  Print help for the subcommand(s)\n";

// The short help of a subcommand without long about text.
std::string plain_help(const std::string& about, const std::string& word,
                       const std::string& argument) {
  // With an empty `argument` both the usage suffix and the Arguments section drop out: "list"
  // gives "Usage: vorn list", a blank line and then the options. Otherwise the argument line ends
  // in two blanks, as its description is empty.
  std::string text = about + "\n\nUsage: vorn " + word;
  if (!argument.empty()) text += " " + argument;
  text += "\n\n";
  if (!argument.empty()) text += "Arguments:\n  " + argument + "  \n\n";
  return text + "Options:\n  -h, --help  Print help\n";
}

// Starts with a blank line of its own, so the text put before it must not end in a newline.
const std::string kMore = "\n\nFor more information, try '--help'.\n";

// One run and what it must produce. Both streams are compared whole, so an empty string demands
// that nothing is written there.
struct Case {
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
};

// Runs the cases in order in one shared sandbox. The check after the loop therefore covers the
// whole table: a single case that created the directory would fail it, though without naming the
// case.
void expect_cases(const std::vector<Case>& cases) {
  Sandbox sandbox;
  for (const Case& c : cases) {
    Outcome outcome = sandbox.run(c.args);
    // Mismatches do not stop the loop, so each message carries the arguments to tell which row
    // failed.
    std::string shown = testing::PrintToString(c.args);
    EXPECT_EQ(outcome.out, c.out) << shown;
    EXPECT_EQ(outcome.err, c.err) << shown;
    EXPECT_EQ(outcome.status, c.status) << shown;
  }
  // Nothing the parser rejects or answers by itself touches the disk.
  EXPECT_FALSE(sandbox.exists(".vorn"));
}

// Help that was asked for goes to standard output with status 0; a missing command, with or
// without a bare '--', sends the same screen to standard error with status 2. The first help flag
// decides: `-h init` shows the top screen, and `vs a gt -h` shows help although `<ID2>` is still
// missing.
TEST(CliE2E, HelpScreens) {
  expect_cases({
      {{}, "", kTopHelp, 2},
      {{"--"}, "", kTopHelp, 2},
      {{"-h"}, kTopHelp, "", 0},
      {{"--help"}, kTopHelp, "", 0},
      {{"help"}, kTopHelp, "", 0},
      {{"-h", "init"}, kTopHelp, "", 0},
      {{"init", "-h"}, kInitShort, "", 0},
      {{"init", "--help"}, kInitLong, "", 0},
      {{"help", "init"}, kInitLong, "", 0},
      {{"vs", "-h"}, kVsShort, "", 0},
      {{"vs", "--help"}, kVsLong, "", 0},
      {{"help", "vs"}, kVsLong, "", 0},
      {{"vs", "a", "gt", "-h"}, kVsShort, "", 0},
      {{"help", "help"}, kHelpHelp, "", 0},
      {{"head", "-h"}, plain_help("Shows top N rated players", "head", "[COUNT]"), "", 0},
      {{"help", "head"}, plain_help("Shows top N rated players", "head", "[COUNT]"), "", 0},
      {{"activate", "--help"},
       plain_help("Activates an existing project by name", "activate", "<PROJECT_NAME>"),
       "",
       0},
      {{"delete", "-h"},
       plain_help("Deletes a project by name", "delete", "<PROJECT_NAME>"),
       "",
       0},
      {{"list", "-h"}, plain_help("Lists all existing projects", "list", ""), "", 0},
      {{"whoami", "-h"}, plain_help("Shows the currently active project", "whoami", ""), "", 0},
      {{"help", "deactivate"},
       plain_help("Deactivates the currently active project", "deactivate", ""),
       "",
       0},
      {{"add", "-h"}, plain_help("Adds a new player to the system", "add", "<ID>"), "", 0},
      {{"info", "--help"},
       plain_help("Shows the stats for a specific player", "info", "<ID>"),
       "",
       0},
  });
}

// The version flag ends parsing where it stands, so the unknown 'nosuch' after it is not reported.
TEST(CliE2E, Version) {
  expect_cases({
      {{"-V"}, "vorn 0.1.0\n", "", 0},
      {{"--version"}, "vorn 0.1.0\n", "", 0},
      {{"-V", "nosuch"}, "vorn 0.1.0\n", "", 0},
  });
}

// A message is built from the error, an optional tip, a usage line and the closing hint. Rejected
// values, such as 'abc' for `[COUNT]`, come without the usage line, while unknown, surplus and
// missing arguments show the usage of the command that was reached.
TEST(CliE2E, UsageErrors) {
  // Begins with a blank line, so it can follow either the error itself or its tip.
  const std::string top = "\n\nUsage: vorn <COMMAND>";
  // Begins with a single newline, as the list belongs directly under the message. A tip about a
  // similar value comes after it.
  const std::string values = "\n  [possible values: gt, lt, eq]";
  // The rows come in near pairs that mark limits. 'ini' resembles two commands and lists both, but
  // 'INIT' gets no tip. '-3' is taken for an option until '--' precedes it, and then fails as a
  // number. 18446744073709551616 is 2^64, one more than a 64-bit unsigned integer holds. `vs a x
  // -h` reports 'x', because a value is checked before the help flag behind it is reached.
  expect_cases({
      {{"lst"},
       "",
       "error: unrecognized subcommand 'lst'\n\n  tip: a similar subcommand exists: 'list'" + top +
           kMore,
       2},
      {{"ini", "x"},
       "",
       "error: unrecognized subcommand 'ini'\n\n"
       "  tip: some similar subcommands exist: 'info', 'init'" +
           top + kMore,
       2},
      {{"INIT", "x"}, "", "error: unrecognized subcommand 'INIT'" + top + kMore, 2},
      {{"remove"}, "", "error: unrecognized subcommand 'remove'" + top + kMore, 2},
      {{"-x"}, "", "error: unexpected argument '-x' found" + top + kMore, 2},
      {{"--versio"},
       "",
       "error: unexpected argument '--versio' found\n\n"
       "  tip: a similar argument exists: '--version'" +
           top + kMore,
       2},
      {{"--help=x"},
       "",
       "error: unexpected value 'x' for '--help' found; no more were expected" + top + kMore,
       2},
      {{"--version="},
       "",
       "error: unexpected value '' for '--version' found; no more were expected" + top + kMore,
       2},
      {{"init", "-V"},
       "",
       "error: unexpected argument '-V' found\n\n  tip: to pass '-V' as a value, use '-- -V'"
       "\n\nUsage: vorn init <PROJECT_NAME>" +
           kMore,
       2},
      {{"init", "--version=1"},
       "",
       "error: unexpected argument '--version' found\n\n"
       "  tip: to pass '--version' as a value, use '-- --version'"
       "\n\nUsage: vorn init <PROJECT_NAME>" +
           kMore,
       2},
      {{"add", "--hepl"},
       "",
       "error: unexpected argument '--hepl' found\n\n  tip: a similar argument exists: '--help'"
       "\n\nUsage: vorn add <ID>" +
           kMore,
       2},
      {{"list", "-x"}, "", "error: unexpected argument '-x' found\n\nUsage: vorn list" + kMore, 2},
      {{"list", "extra"},
       "",
       "error: unexpected argument 'extra' found\n\nUsage: vorn list" + kMore,
       2},
      {{"head", "5", "6"},
       "",
       "error: unexpected argument '6' found\n\nUsage: vorn head [COUNT]" + kMore,
       2},
      {{"head", "-3"},
       "",
       "error: unexpected argument '-3' found\n\n  tip: to pass '-3' as a value, use '-- -3'"
       "\n\nUsage: vorn head [COUNT]" +
           kMore,
       2},
      {{"head", "--", "-3"},
       "",
       "error: invalid value '-3' for '[COUNT]': invalid digit found in string" + kMore,
       2},
      {{"head", "abc"},
       "",
       "error: invalid value 'abc' for '[COUNT]': invalid digit found in string" + kMore,
       2},
      {{"head", "3.5"},
       "",
       "error: invalid value '3.5' for '[COUNT]': invalid digit found in string" + kMore,
       2},
      {{"head", " 7"},
       "",
       "error: invalid value ' 7' for '[COUNT]': invalid digit found in string" + kMore,
       2},
      {{"head", ""},
       "",
       "error: invalid value '' for '[COUNT]': cannot parse integer from empty string" + kMore,
       2},
      {{"head", "18446744073709551616"},
       "",
       "error: invalid value '18446744073709551616' for '[COUNT]': "
       "number too large to fit in target type" +
           kMore,
       2},
      {{"--", "list"},
       "",
       "error: unexpected argument 'list' found\n\n"
       "  tip: subcommand 'list' exists; to use it, remove the '--' before it" +
           top + kMore,
       2},
      {{"--", "-h"}, "", "error: unrecognized subcommand '-h'" + top + kMore, 2},
      {{"vs", "alice"},
       "",
       "error: the following required arguments were not provided:\n  <RESULT>\n  <ID2>"
       "\n\nUsage: vorn vs <ID1> <RESULT> <ID2>" +
           kMore,
       2},
      {{"init"},
       "",
       "error: the following required arguments were not provided:\n  <PROJECT_NAME>"
       "\n\nUsage: vorn init <PROJECT_NAME>" +
           kMore,
       2},
      {{"vs", "alice", "GT", "bob"},
       "",
       "error: invalid value 'GT' for '<RESULT>'" + values + kMore,
       2},
      {{"vs", "alice", "gtt", "bob"},
       "",
       "error: invalid value 'gtt' for '<RESULT>'" + values +
           "\n\n  tip: a similar value exists: 'gt'" + kMore,
       2},
      {{"vs", "alice", "tie", "bob"},
       "",
       "error: invalid value 'tie' for '<RESULT>'" + values + kMore,
       2},
      {{"vs", "alice", "", "bob"},
       "",
       "error: a value is required for '<RESULT>' but none was supplied" + values + kMore,
       2},
      {{"vs", "a", "x", "-h"}, "", "error: invalid value 'x' for '<RESULT>'" + values + kMore, 2},
      {{"help", "nosuch"}, "", "error: unrecognized subcommand 'nosuch'" + top + kMore, 2},
      {{"help", "-h"}, "", "error: unrecognized subcommand '-h'" + top + kMore, 2},
      {{"help", "vs", "x"},
       "",
       "error: unrecognized subcommand 'x'\n\nUsage: vorn vs <ID1> <RESULT> <ID2>" + kMore,
       2},
  });
}

TEST(PosixCliE2E, InvalidUtf8Arguments) {
  const std::string utf8 = "error: invalid UTF-8 was detected in one or more arguments";
  expect_cases({
      {{"add", "b\xF6rje"}, "", utf8 + "\n\nUsage: vorn add <ID>" + kMore, 2},
      {{"init", "\xED\xA0\x80"}, "", utf8 + "\n\nUsage: vorn init <PROJECT_NAME>" + kMore, 2},
      {{"head", "1\xFF"}, "", utf8 + "\n\nUsage: vorn head [COUNT]" + kMore, 2},
      {{"vs", "a", "g\xC3", "b"},
       "",
       "error: invalid value 'g\xEF\xBF\xBD' for '<RESULT>'\n  [possible values: gt, lt, eq]" +
           kMore,
       2},
      {{"\xFF\xFE"},
       "",
       "error: unrecognized subcommand '\xEF\xBF\xBD\xEF\xBF\xBD'\n\nUsage: vorn <COMMAND>" + kMore,
       2},
  });
}

// Runnable commands get past the parser; what they do is tested elsewhere.
TEST(CliE2E, AcceptedValuesReachTheCommand) {
  // The sandbox has no active project, so a command may well fail here. The checks below only tell
  // such a failure from a refusal by the parser.
  Sandbox sandbox;
  // The edge values lie next to ones that UsageErrors expects to fail: 18446744073709551615 is
  // 2^64 - 1, the largest count, and a leading '+' is allowed where '-' is not. After '--' even
  // '-h' is an ordinary id, and a lone '-' or an empty string needs no '--' at all.
  for (std::vector<std::string> args :
       std::vector<std::vector<std::string>>{{"head"},
                                             {"head", "0"},
                                             {"head", "+7"},
                                             {"head", "18446744073709551615"},
                                             {"add", "--", "-bob"},
                                             {"add", "--", "-h"},
                                             {"add", "-"},
                                             {"add", ""},
                                             {"vs", "a", "eq", "b"}}) {
    Outcome outcome = sandbox.run(args);
    std::string shown = testing::PrintToString(args);
    // Usage errors exit with 2, while a command that fails for want of an active project exits
    // with 1.
    EXPECT_NE(outcome.status, 2) << shown;
    // Case matters: the parser writes "error:", a failing command writes "Error:", and only the
    // first is ruled out.
    EXPECT_FALSE(outcome.err.starts_with("error:")) << shown << outcome.err;
    // Catches a help screen on standard output, which the two checks above could miss.
    EXPECT_EQ(outcome.out.find("Usage:"), std::string::npos) << shown << outcome.out;
  }
}

// Usage lines name the program by the last path component of argv[0], so a binary started as
// /opt/tools/rate calls itself 'rate'. The version line keeps 'vorn' whatever the invocation name.
TEST(CliE2E, InvocationName) {
  Sandbox sandbox;
  Outcome rate = sandbox.run(Invocation{.args = {"lst"}, .argv0 = "rate"});
  EXPECT_EQ(rate.err,
            "error: unrecognized subcommand 'lst'\n\n  tip: a similar subcommand exists: 'list'"
            "\n\nUsage: rate <COMMAND>" +
                kMore);
  EXPECT_EQ(rate.status, 2);
  Outcome rate_help = sandbox.run(Invocation{.args = {"help", "init"}, .argv0 = "rate"});
  // Only the usage line follows the invocation name. The example inside the long text still says
  // `vorn init my_project`, so a replacement of every 'vorn' would be wrong here.
  std::string expected = kInitLong;
  // 11 is the length of "Usage: vorn"; the rest of that line stays as it is.
  expected.replace(expected.find("Usage: vorn"), 11, "Usage: rate");
  EXPECT_EQ(rate_help.out, expected);
  EXPECT_EQ(sandbox.run(Invocation{.args = {"-V"}, .argv0 = "rate"}).out, "vorn 0.1.0\n");
  EXPECT_EQ(sandbox.run(Invocation{.args = {"-h"}, .argv0 = "/usr/local/bin/vorn"}).out, kTopHelp);
  EXPECT_EQ(sandbox.run(Invocation{.args = {"add"}, .argv0 = "/opt/tools/rate"}).err,
            "error: the following required arguments were not provided:\n  <ID>"
            "\n\nUsage: rate add <ID>" +
                kMore);
}

// Must equal kInitShort once the escape sequences are taken out. 1 is bold, 4 underline and 0
// resets both; headings get bold and underline, literal words bold, and placeholders such as
// `<PROJECT_NAME>` stay plain.
const std::string kStyledInitShort =
    "Initializes a new project at the given project name\n"
    "\n"
    "\x1b[1m\x1b[4mUsage:\x1b[0m \x1b[1mvorn init\x1b[0m <PROJECT_NAME>\n"
    "\n"
    "\x1b[1m\x1b[4mArguments:\x1b[0m\n"
    "  <PROJECT_NAME>  \n"
    "\n"
    "\x1b[1m\x1b[4mOptions:\x1b[0m\n"
    "  \x1b[1m-h\x1b[0m, \x1b[1m--help\x1b[0m  Print help (see more with '--help')\n";

// Errors add colours: 31 red for the label, 33 yellow for the rejected word and 32 green for the
// tip. The quotes stay outside the styled part, so plain and styled text differ in nothing but the
// sequences.
const std::string kStyledError =
    "\x1b[1m\x1b[31merror:\x1b[0m unrecognized subcommand '\x1b[1m\x1b[33mlst\x1b[0m'\n"
    "\n"
    "  \x1b[32mtip:\x1b[0m a similar subcommand exists: '\x1b[32mlist\x1b[0m'\n"
    "\n"
    "\x1b[1m\x1b[4mUsage:\x1b[0m \x1b[1mvorn\x1b[0m <COMMAND>\n"
    "\n"
    "For more information, try '\x1b[1m--help\x1b[0m'.\n";

TEST(PosixCliE2E, ColourPerStream) {
  using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;
  struct ColourCase {
    Env env;
    Tty tty;
    bool styled;
  };
  std::vector<ColourCase> cases = {
      {{{"TERM", "xterm"}}, Tty::kNone, false},
      {{{"TERM", "xterm"}}, Tty::kStdout, true},
      {{{"TERM", "xterm"}}, Tty::kStderr, true},
      {{}, Tty::kStdout, false},
      {{{"TERM", "dumb"}}, Tty::kStdout, false},
      {{{"TERM", "dumb"}, {"CI", "1"}}, Tty::kStdout, true},
      {{{"CLICOLOR", "1"}}, Tty::kStdout, true},
      {{{"CLICOLOR", "0"}, {"TERM", "xterm"}}, Tty::kStdout, false},
      {{{"NO_COLOR", "1"}, {"TERM", "xterm"}}, Tty::kStdout, false},
      {{{"NO_COLOR", ""}, {"TERM", "xterm"}}, Tty::kStdout, true},
      {{{"CLICOLOR_FORCE", "1"}}, Tty::kNone, true},
      {{{"CLICOLOR_FORCE", "1"}, {"CLICOLOR", "0"}}, Tty::kNone, true},
      {{{"CLICOLOR_FORCE", "1"}, {"NO_COLOR", "1"}}, Tty::kNone, false},
  };
  Sandbox sandbox;
  for (size_t i = 0; i < cases.size(); ++i) {
    const ColourCase& c = cases[i];
    // The help goes to standard output and the error to standard error; each
    // is styled only when its own stream wants colour.
    Outcome help = sandbox.run(Invocation{.args = {"init", "-h"}, .env = c.env, .tty = c.tty});
    Outcome error = sandbox.run(Invocation{.args = {"lst"}, .env = c.env, .tty = c.tty});
    bool out_styled = c.styled && c.tty != Tty::kStderr;
    bool err_styled = c.styled && c.tty != Tty::kStdout;
    EXPECT_EQ(help.out, out_styled ? kStyledInitShort : kInitShort) << "case " << i;
    EXPECT_EQ(error.err, err_styled ? kStyledError
                                    : "error: unrecognized subcommand 'lst'\n\n"
                                      "  tip: a similar subcommand exists: 'list'"
                                      "\n\nUsage: vorn <COMMAND>" +
                                          kMore)
        << "case " << i;
  }
}

// Returns the text without its colour sequences, so that a styled screen can be compared with the
// plain constant.
std::string without_sgr(const std::string& text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b') {
      // Moves to the 'm' that ends the sequence; the loop's own step then passes it, so
      // "\x1b[1mvorn" leaves "vorn".
      i = text.find('m', i);
      continue;
    }
    plain += text[i];
  }
  return plain;
}

TEST(PosixCliE2E, BareInvocationAndVersionOnATerminal) {
  Sandbox sandbox;
  Outcome bare = sandbox.run(Invocation{.env = {{"TERM", "xterm"}}, .tty = Tty::kStderr});
  EXPECT_EQ(bare.status, 2);
  EXPECT_TRUE(bare.err.starts_with(
      "Command line tool to manage Elo ratings\n\n\x1b[1m\x1b[4mUsage:\x1b[0m \x1b[1mvorn\x1b[0m"))
      << bare.err;
  EXPECT_EQ(without_sgr(bare.err), kTopHelp);
  Outcome piped = sandbox.run(Invocation{.env = {{"TERM", "xterm"}}, .tty = Tty::kStdout});
  EXPECT_EQ(piped.err, kTopHelp);
  Outcome version =
      sandbox.run(Invocation{.args = {"-V"}, .env = {{"TERM", "xterm"}}, .tty = Tty::kStdout});
  EXPECT_EQ(version.out, "vorn 0.1.0\n");
}

// Runs the binary with both output streams on `fd` and returns its status.

// Help and version that cannot be written on a full device are a failure; a
// usage error stays one; into a closed pipe, every status stays.
TEST(CliE2E, UnwritableOutputStatus) {
  struct StatusCase {
    std::vector<std::string> args;
    int status;  // into a closed pipe, as when written
    int on_full_device;
  };
  std::vector<StatusCase> cases = {{{"-h"}, 0, 1}, {{"-V"}, 0, 1},  {{"help", "vs"}, 0, 1},
                                   {{}, 2, 2},     {{"lst"}, 2, 2}, {{"vs", "a"}, 2, 2}};
  Sandbox sandbox;
  for (const StatusCase& c : cases) {
    // Both streams go to /dev/full, or into a pipe whose reader is gone.
    Outcome full = sandbox.run(
        Invocation{.args = c.args, .stdout_file = "/dev/full", .stderr_to_stdout = true});
    EXPECT_EQ(full.status, c.on_full_device) << testing::PrintToString(c.args);
    Outcome closed =
        sandbox.run(Invocation{.args = c.args, .stdout_closed = true, .stderr_to_stdout = true});
    EXPECT_EQ(closed.status, c.status) << testing::PrintToString(c.args);
  }
}

}  // namespace
}  // namespace e2e

}  // namespace vorn
