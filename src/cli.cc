#include "cli.h"

#include <algorithm>
#include <cstdlib>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "output.h"
#include "suggest.h"
#include "term_style.h"
#include "utf8.h"

namespace vorn {

namespace {

// ---------------------------------------------------------------------------
// The grammar

constexpr std::string_view kProgramName = "vorn";
constexpr std::string_view kVersion = "0.1.0";

// Selects the path through convert: kText must be valid UTF-8 and is kept as typed, kCount goes
// through parse_count, and kChoice has to equal one of the listed words byte for byte.
enum class ValueKind { kText, kCount, kChoice };

// One accepted word of a kChoice argument. The short help and the errors list just the words,
// while the long help also shows the descriptions.
struct PossibleValue {
  std::string_view word;
  std::string_view description;
  VsResult value;
};

// The position of a spec in its command's args is also the index of its value in Values, so
// reordering an args table means changing the indices in that command's build function.
struct ArgSpec {
  std::string_view name;  // the value name, as in <NAME> or [NAME]
  // A missing required value stops the parse before build runs. The build functions rely on this
  // when they read a slot without testing it.
  bool required;
  ValueKind kind;
  std::string_view help = "";
  std::span<const PossibleValue> values = {};  // for kChoice
  // Affects the written form only, by adding "...". parse_subcommand still fills a single slot per
  // spec, so this flag alone does not make a command accept several values.
  bool repeated = false;
};

enum class FlagAction { kShowHelp, kShowVersion };

// Both spellings include their dashes, because read_flag rebuilds the dashed form of a token
// before comparing it.
struct FlagSpec {
  std::string_view short_flag;
  std::string_view long_flag;
  FlagAction action;
};

// A converted positional value; monostate while no value was given.
using Value = std::variant<std::monostate, std::string, uint64_t, VsResult>;
using Values = std::vector<Value>;

// The views and spans refer to constant tables with static storage, so pointers to specs stay
// valid for the whole run and can be passed around freely.
struct CommandSpec {
  std::string_view word;  // empty for the top level
  std::string_view about;
  // When this is empty the command has a single help text, and -h and --help print the same
  // screen.
  std::string_view long_about = "";
  std::span<const ArgSpec> args = {};
  std::span<const FlagSpec> flags = {};
  std::span<const CommandSpec> subcommands = {};
  // Makes the parse result from the values of `args`; null for the commands
  // that only print help.
  Commands (*build)(Values& values) = nullptr;
};

constexpr PossibleValue kResults[] = {
    {"gt", "Player1 wins", VsResult::gt},
    {"lt", "Player2 wins", VsResult::lt},
    {"eq", "The match is a tie", VsResult::eq},
};

// Shared by init, activate and delete, so a change here alters the usage line and the parsing of
// all three.
constexpr ArgSpec kProjectNameArgs[] = {{"PROJECT_NAME", true, ValueKind::kText}};
constexpr ArgSpec kCountArgs[] = {{"COUNT", false, ValueKind::kCount}};
constexpr ArgSpec kIdArgs[] = {{"ID", true, ValueKind::kText}};
constexpr ArgSpec kVsArgs[] = {
    {"ID1", true, ValueKind::kText},
    {"RESULT", true, ValueKind::kChoice, "gt = Player1 wins, lt = Player2 wins, eq = Tie",
     kResults},
    {"ID2", true, ValueKind::kText},
};
// The words of `help` are read apart from the other positionals.
constexpr ArgSpec kHelpArgs[] = {
    {"COMMAND", false, ValueKind::kText, "Print help for the subcommand(s)", {}, true}};

constexpr FlagSpec kHelpFlag = {"-h", "--help", FlagAction::kShowHelp};
constexpr FlagSpec kVersionFlag = {"-V", "--version", FlagAction::kShowVersion};
constexpr FlagSpec kTopFlags[] = {kHelpFlag, kVersionFlag};
constexpr FlagSpec kSubcommandFlags[] = {kHelpFlag};

// Moves the string out, so each slot can be taken once. std::get throws if the slot holds another
// type or nothing, which makes a required kText argument the precondition.
std::string take_text(Value& value) { return std::get<std::string>(std::move(value)); }

// Used both in the table and in parse_command_line, which must route this word to help_subcommand:
// its table entry has no build function for parse_subcommand to call.
constexpr std::string_view kHelpWord = "help";

// The order here is the order of the rows under "Commands:" in the top-level help. An entry that
// leaves out flags, as the last one does, gets no "Options:" section.
constexpr CommandSpec kSubcommands[] = {
    {.word = "init",
     .about = "Initializes a new project at the given project name",
     .long_about = "Initializes a new project at the given project name.\n\n"
                   "Creates a hidden directory to store player ratings and configurations.\n\n"
                   "**Example** ```sh vorn init my_project ```",
     .args = kProjectNameArgs,
     .flags = kSubcommandFlags,
     .build = [](Values& v) -> Commands { return commands::Init{take_text(v[0])}; }},
    {.word = "activate",
     .about = "Activates an existing project by name",
     .args = kProjectNameArgs,
     .flags = kSubcommandFlags,
     .build = [](Values& v) -> Commands { return commands::Activate{take_text(v[0])}; }},
    {.word = "list",
     .about = "Lists all existing projects",
     .flags = kSubcommandFlags,
     .build = [](Values&) -> Commands { return commands::List{}; }},
    {.word = "whoami",
     .about = "Shows the currently active project",
     .flags = kSubcommandFlags,
     .build = [](Values&) -> Commands { return commands::Whoami{}; }},
    {.word = "deactivate",
     .about = "Deactivates the currently active project",
     .flags = kSubcommandFlags,
     .build = [](Values&) -> Commands { return commands::Deactivate{}; }},
    {.word = "delete",
     .about = "Deletes a project by name",
     .args = kProjectNameArgs,
     .flags = kSubcommandFlags,
     .build = [](Values& v) -> Commands { return commands::Delete{take_text(v[0])}; }},
    {.word = "head",
     .about = "Shows top N rated players",
     .args = kCountArgs,
     .flags = kSubcommandFlags,
     .build = [](Values& v) -> Commands {
       // The slot is still monostate when no number was typed, which makes get_if return null.
       // This keeps a plain `head` (no count) apart from `head 0` (a count of zero).
       const uint64_t* count = std::get_if<uint64_t>(&v[0]);
       return commands::Head{count ? std::optional(*count) : std::nullopt};
     }},
    {.word = "add",
     .about = "Adds a new player to the system",
     .args = kIdArgs,
     .flags = kSubcommandFlags,
     .build = [](Values& v) -> Commands { return commands::Add{take_text(v[0])}; }},
    {.word = "vs",
     .about = "Records a game between two players",
     .long_about = "Records a game between two players\n\n"
                   "**Example** ```sh vorn vs player1 gt player2 ```",
     .args = kVsArgs,
     .flags = kSubcommandFlags,
     .build = [](Values& v) -> Commands {
       // The indices follow kVsArgs: slot 1 is the kChoice argument, so it holds a VsResult rather
       // than a string.
       return commands::Vs{take_text(v[0]), std::get<VsResult>(v[1]), take_text(v[2])};
     }},
    {.word = "info",
     .about = "Shows the stats for a specific player",
     .args = kIdArgs,
     .flags = kSubcommandFlags,
     .build = [](Values& v) -> Commands { return commands::Info{take_text(v[0])}; }},
    {.word = kHelpWord,
     .about = "Print this message or the help of the given subcommand(s)",
     .args = kHelpArgs},
};

// The word is left empty so that usage lines show the invocation name alone. This is the only
// entry that accepts the version flag.
constexpr CommandSpec kTopLevel = {.about = "Command line tool to manage Elo ratings",
                                   .flags = kTopFlags,
                                   .subcommands = kSubcommands};

// The match is exact and case-sensitive. A command without subcommands gives null for every word,
// which is what stops the walk in help_subcommand.
const CommandSpec* find_subcommand(const CommandSpec& parent, std::string_view word) {
  for (const CommandSpec& sub : parent.subcommands) {
    if (sub.word == word) return &sub;
  }
  return nullptr;
}

// The candidates for spelling suggestions. The help word is among them, since it is an ordinary
// entry of the table.
std::vector<std::string_view> subcommand_words(const CommandSpec& parent) {
  std::vector<std::string_view> words;
  for (const CommandSpec& sub : parent.subcommands) words.push_back(sub.word);
  return words;
}

// <NAME> when required, [NAME] when optional, and "..." when repeatable.
std::string written(const ArgSpec& arg) {
  std::string text = arg.required ? "<" : "[";
  text += arg.name;
  text += arg.required ? ">" : "]";
  if (arg.repeated) text += "...";
  return text;
}

// ---------------------------------------------------------------------------
// Rendering

constexpr Style kHeader = {.bold = true, .underline = true};
// Marks what can be typed literally, such as command words and flags, and also the argument names
// in value errors. In errors, kInvalid marks the offending input and kValid the suggestions and
// expected words.
constexpr Style kLiteral = {.bold = true};
constexpr Style kErrorStyle = {.bold = true, .color = Color::kRed};
constexpr Style kInvalid = {.bold = true, .color = Color::kYellow};
constexpr Style kValid = {.color = Color::kGreen};

constexpr std::string_view kLongIndent = "          ";  // ten spaces

// Built once per parse and passed by reference, so that every message shows the same name and each
// stream keeps its own colour choice.
struct Context {
  std::string bin;  // the invocation name that begins usage lines
  StreamColors colors;
};

// The invocation name and the command word form one styled span, followed by the plain
// placeholders. For `vs` this gives "vorn vs <ID1> <RESULT> <ID2>", and for the top level "vorn
// <COMMAND>".
void append_usage(StyledText& out, const Context& ctx, const CommandSpec& cmd) {
  std::string name = ctx.bin;
  if (!cmd.word.empty()) name.append(" ").append(cmd.word);
  out.styled(kLiteral, name);
  if (!cmd.subcommands.empty()) out.plain(" <COMMAND>");
  for (const ArgSpec& arg : cmd.args) out.plain(" ").plain(written(arg));
}

// The visible width is stored beside the styled text because escape sequences would add to the
// length of that text without taking up columns. It is counted in bytes, which equals columns for
// the ASCII words of the tables.
struct HelpRow {
  StyledText left;
  size_t left_width;
  std::string_view help;
  std::span<const PossibleValue> values = {};
};

struct HelpSection {
  std::string_view heading;
  std::vector<HelpRow> rows;
};

// The hint about the other form appears only when a long text exists, since otherwise both flags
// print the same screen.
std::string_view help_flag_text(const CommandSpec& cmd, bool long_help) {
  if (cmd.long_about.empty()) return "Print help";
  return long_help ? "Print help (see a summary with '-h')" : "Print help (see more with '--help')";
}

// Makes one section for each non-empty table of the command, in the order commands, arguments,
// options. Each `section` reference is used only until the next emplace_back, which may move the
// vector's elements.
std::vector<HelpSection> help_sections(const CommandSpec& cmd, bool long_help, bool color) {
  std::vector<HelpSection> sections;
  if (!cmd.subcommands.empty()) {
    HelpSection& section = sections.emplace_back(HelpSection{"Commands:", {}});
    for (const CommandSpec& sub : cmd.subcommands) {
      StyledText left(color);
      left.styled(kLiteral, sub.word);
      section.rows.push_back({std::move(left), sub.word.size(), sub.about});
    }
  }
  if (!cmd.args.empty()) {
    HelpSection& section = sections.emplace_back(HelpSection{"Arguments:", {}});
    for (const ArgSpec& arg : cmd.args) {
      std::string text = written(arg);
      StyledText left(color);
      left.plain(text);
      section.rows.push_back({std::move(left), text.size(), arg.help, arg.values});
    }
  }
  if (!cmd.flags.empty()) {
    HelpSection& section = sections.emplace_back(HelpSection{"Options:", {}});
    for (const FlagSpec& flag : cmd.flags) {
      StyledText left(color);
      left.styled(kLiteral, flag.short_flag).plain(", ").styled(kLiteral, flag.long_flag);
      std::string_view help =
          flag.action == FlagAction::kShowHelp ? help_flag_text(cmd, long_help) : "Print version";
      // The 2 stands for the ", " between the spellings: "-h, --help" is 2 + 2 + 6 = 10 columns
      // wide.
      section.rows.push_back(
          {std::move(left), flag.short_flag.size() + 2 + flag.long_flag.size(), help});
    }
  }
  return sections;
}

// Short rows put the help two columns after the widest left part of the
// section; long rows put it on the next line, indented.
void append_row(StyledText& out, const HelpRow& row, size_t widest, bool long_help) {
  out.plain("  ").append(row.left);
  if (!long_help) {
    // `widest` must be the maximum over the whole section, or this unsigned subtraction would
    // wrap. With "deactivate" (10) as the widest word, "init" (4) is followed by 10 + 2 - 4 = 8
    // spaces.
    out.plain(std::string(widest + 2 - row.left_width, ' ')).plain(row.help);
    if (!row.values.empty()) {
      out.plain(" [possible values: ");
      for (size_t i = 0; i < row.values.size(); ++i) {
        out.plain(i == 0 ? "" : ", ").plain(row.values[i].word);
      }
      out.plain("]");
    }
    return;
  }
  // The help goes on a line of its own here, so the widths of the left parts play no role in the
  // long form.
  out.plain("\n").plain(kLongIndent).plain(row.help);
  if (row.values.empty()) return;
  // Padding goes after the colon, so the descriptions line up even if the words differ in length.
  size_t widest_word = 0;
  for (const PossibleValue& value : row.values)
    widest_word = std::max(widest_word, value.word.size());
  out.plain("\n\n").plain(kLongIndent).plain("Possible values:");
  for (const PossibleValue& value : row.values) {
    out.plain("\n").plain(kLongIndent).plain("- ").styled(kLiteral, value.word).plain(": ");
    out.plain(std::string(widest_word - value.word.size(), ' ')).plain(value.description);
  }
}

// The long help differs from the short one only for commands with a long
// about text.
std::string render_help(const Context& ctx, const CommandSpec& cmd, bool want_long, bool color) {
  // Decided once here and used for the text, the row layout and the flag hint, so that the three
  // cannot disagree.
  bool long_help = want_long && !cmd.long_about.empty();
  StyledText out(color);
  out.plain(long_help ? cmd.long_about : cmd.about).plain("\n");
  out.plain("\n").styled(kHeader, "Usage:").plain(" ");
  append_usage(out, ctx, cmd);
  for (const HelpSection& section : help_sections(cmd, long_help, color)) {
    out.plain("\n\n").styled(kHeader, section.heading).plain("\n");
    size_t widest = 0;
    for (const HelpRow& row : section.rows) widest = std::max(widest, row.left_width);
    for (size_t i = 0; i < section.rows.size(); ++i) {
      // Rows are separated rather than terminated, so a section does not end in a newline of its
      // own and the next heading can add its blank line.
      if (i > 0) out.plain(long_help ? "\n\n" : "\n");
      append_row(out, section.rows[i], widest, long_help);
    }
  }
  std::string text = std::move(out).take();
  // A last row without help text would leave padding or an indented blank line at the end. The
  // text is cut after its last visible character and gets exactly one newline; if nothing but
  // whitespace were found, npos + 1 is 0 and everything is erased.
  text.erase(text.find_last_not_of(" \t\n\r\v\f") + 1);
  return text + "\n";
}

// Requested help counts as success, so it goes to standard output with status 0 and takes its
// styling from that stream.
ParseExit show_help(const Context& ctx, const CommandSpec& cmd, bool want_long) {
  return {render_help(ctx, cmd, want_long, ctx.colors.out), false, 0};
}

// Uses the fixed program name rather than the invocation name, so a renamed binary still reports
// "vorn 0.1.0". No styling is applied.
ParseExit show_version() {
  return {std::string(kProgramName) + " " + std::string(kVersion) + "\n", false, 0};
}

// "error: {message}", the optional tip and usage line, and the pointer to
// --help, all in one text for standard error.
ParseExit usage_error(const Context& ctx, const StyledText& message, const StyledText* tip,
                      const CommandSpec* usage_of) {
  // The message and tip passed in should be built with err_text, so that they follow the same
  // colour choice as the frame around them. A null tip or usage_of drops that part along with its
  // blank line.
  StyledText out(ctx.colors.err);
  out.styled(kErrorStyle, "error:").plain(" ").append(message);
  if (tip) out.plain("\n\n  ").styled(kValid, "tip:").plain(" ").append(*tip);
  if (usage_of) {
    out.plain("\n\n").styled(kHeader, "Usage:").plain(" ");
    append_usage(out, ctx, *usage_of);
  }
  out.plain("\n\nFor more information, try '").styled(kLiteral, "--help").plain("'.\n");
  return {std::move(out).take(), true, 2};
}

// The parts of error texts, styled for standard error.
StyledText err_text(const Context& ctx) { return StyledText(ctx.colors.err); }

void append_quoted_list(StyledText& out, const std::vector<std::string_view>& words) {
  for (size_t i = 0; i < words.size(); ++i) {
    out.plain(i == 0 ? "'" : ", '").styled(kValid, words[i]).plain("'");
  }
}

// The word is printed as given, so callers convert it to valid UTF-8 first. An empty `similar`
// leaves out the tip, which is how help_subcommand asks for none.
ParseExit unrecognized_subcommand(const Context& ctx, std::string_view word,
                                  const std::vector<std::string_view>& similar,
                                  const CommandSpec& usage_of) {
  StyledText message = err_text(ctx);
  message.plain("unrecognized subcommand '").styled(kInvalid, word).plain("'");
  if (similar.empty()) return usage_error(ctx, message, nullptr, &usage_of);
  StyledText tip = err_text(ctx);
  tip.plain(similar.size() == 1 ? "a similar subcommand exists: "
                                : "some similar subcommands exist: ");
  append_quoted_list(tip, similar);
  return usage_error(ctx, message, &tip, &usage_of);
}

StyledText unexpected_argument(const Context& ctx, std::string_view argument) {
  StyledText message = err_text(ctx);
  message.plain("unexpected argument '").styled(kInvalid, argument).plain("' found");
  return message;
}

// Picks at most one tip. A similar long flag comes first; otherwise, if the command takes
// positionals, the tip shows how to pass the token as a value, as in '-- -3' for `head -3`. A
// command without positionals gets no tip.
ParseExit unexpected_flag(const Context& ctx, const CommandSpec& cmd, std::string_view flag,
                          const std::optional<std::string>& similar_long_flag) {
  StyledText message = unexpected_argument(ctx, flag);
  StyledText tip = err_text(ctx);
  if (similar_long_flag) {
    tip.plain("a similar argument exists: '").styled(kValid, *similar_long_flag).plain("'");
  } else if (!cmd.args.empty()) {
    tip.plain("to pass '").styled(kInvalid, flag).plain("' as a value, use '");
    tip.styled(kValid, "-- " + std::string(flag)).plain("'");
  } else {
    return usage_error(ctx, message, nullptr, &cmd);
  }
  return usage_error(ctx, message, &tip, &cmd);
}

ParseExit unexpected_flag_value(const Context& ctx, const CommandSpec& cmd, std::string_view flag,
                                std::string_view value) {
  StyledText message = err_text(ctx);
  message.plain("unexpected value '").styled(kInvalid, value).plain("' for '");
  message.styled(kLiteral, flag).plain("' found; no more were expected");
  return usage_error(ctx, message, nullptr, &cmd);
}

// Called when a known subcommand follows "--". The word equals a table entry at that point, so it
// needs no conversion before it is printed.
ParseExit needless_escape(const Context& ctx, std::string_view word) {
  StyledText tip = err_text(ctx);
  tip.plain("subcommand '").styled(kValid, word).plain("' exists; to use it, remove the '");
  tip.styled(kInvalid, "--").plain("' before it");
  return usage_error(ctx, unexpected_argument(ctx, word), &tip, &kTopLevel);
}

void append_possible_values(StyledText& out, std::span<const PossibleValue> values) {
  out.plain("\n  [possible values: ");
  for (size_t i = 0; i < values.size(); ++i) {
    out.plain(i == 0 ? "" : ", ").styled(kValid, values[i].word);
  }
  out.plain("]");
}

// Value errors name the argument and its choices and pass null for the usage, so they carry no
// usage line.
ParseExit invalid_choice(const Context& ctx, const ArgSpec& arg, std::string_view value) {
  StyledText message = err_text(ctx);
  // An empty word gets a message of its own, since quoting nothing as an invalid value would tell
  // the user little. It also skips the search for a similar word.
  if (value.empty()) {
    message.plain("a value is required for '").styled(kLiteral, written(arg));
    message.plain("' but none was supplied");
    append_possible_values(message, arg.values);
    return usage_error(ctx, message, nullptr, nullptr);
  }
  message.plain("invalid value '").styled(kInvalid, value).plain("' for '");
  message.styled(kLiteral, written(arg)).plain("'");
  append_possible_values(message, arg.values);
  std::vector<std::string_view> words;
  for (const PossibleValue& possible : arg.values) words.push_back(possible.word);
  std::optional<std::string_view> similar = most_similar_word(value, words);
  if (!similar) return usage_error(ctx, message, nullptr, nullptr);
  StyledText tip = err_text(ctx);
  tip.plain("a similar value exists: '").styled(kValid, *similar).plain("'");
  return usage_error(ctx, message, &tip, nullptr);
}

// The value is quoted unchanged, so it must already be valid UTF-8; convert checks that before it
// gets here.
ParseExit invalid_value(const Context& ctx, const ArgSpec& arg, std::string_view value,
                        std::string_view reason) {
  StyledText message = err_text(ctx);
  message.plain("invalid value '").styled(kInvalid, value).plain("' for '");
  message.styled(kLiteral, written(arg)).plain("': ").plain(reason);
  return usage_error(ctx, message, nullptr, nullptr);
}

ParseExit invalid_utf8(const Context& ctx, const CommandSpec& cmd) {
  StyledText message = err_text(ctx);
  message.plain("invalid UTF-8 was detected in one or more arguments");
  return usage_error(ctx, message, nullptr, &cmd);
}

// Lists the missing arguments one per line in table order. The caller passes required ones only,
// so an absent optional argument is not reported.
ParseExit missing_arguments(const Context& ctx, const CommandSpec& cmd,
                            std::span<const ArgSpec> missing) {
  StyledText message = err_text(ctx);
  message.plain("the following required arguments were not provided:");
  for (const ArgSpec& arg : missing) message.plain("\n  ").styled(kValid, written(arg));
  return usage_error(ctx, message, nullptr, &cmd);
}

// ---------------------------------------------------------------------------
// Reading

// An unsigned decimal with an optional "+", read left to right, so the first
// fault met decides the reason.
std::expected<uint64_t, std::string_view> parse_count(std::string_view text) {
  // A completely empty text has its own reason. A lone "+" is not empty, so it passes this test
  // and fails below as an invalid digit.
  if (text.empty()) return std::unexpected("cannot parse integer from empty string");
  std::string_view digits = text.starts_with('+') ? text.substr(1) : text;
  if (digits.empty()) return std::unexpected("invalid digit found in string");
  uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::unexpected("invalid digit found in string");
    auto digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, because unsigned overflow would wrap silently. With value
    // 1844674407370955161, digit 5 gives a limit of 1844674407370955161 and passes, while digit 6
    // lowers the limit to 1844674407370955160 and is refused.
    if (value > (UINT64_MAX - digit) / 10) {
      return std::unexpected("number too large to fit in target type");
    }
    value = value * 10 + digit;
  }
  return value;
}

// Turns one raw token into the value type its spec asks for, or into the finished error. `cmd` is
// needed just for the usage line of the UTF-8 error.
std::expected<Value, ParseExit> convert(const Context& ctx, const CommandSpec& cmd,
                                        const ArgSpec& arg, const std::string& raw) {
  // Choices are compared before the UTF-8 check, so a malformed word is reported as an invalid
  // value with the list of choices, and is made printable only for that message.
  if (arg.kind == ValueKind::kChoice) {
    for (const PossibleValue& possible : arg.values) {
      if (raw == possible.word) return possible.value;
    }
    return std::unexpected(invalid_choice(ctx, arg, to_utf8_lossy(raw)));
  }
  // Comes before the count is read, so malformed bytes give the encoding error rather than a digit
  // error, and the raw text can be quoted below.
  if (!is_valid_utf8(raw)) return std::unexpected(invalid_utf8(ctx, cmd));
  if (arg.kind == ValueKind::kText) return raw;
  std::expected<uint64_t, std::string_view> count = parse_count(raw);
  if (!count) return std::unexpected(invalid_value(ctx, arg, raw, count.error()));
  return *count;
}

// A lone "-" is an ordinary value. "--" also passes this test, so callers must look for it first,
// and "-3" counts as a flag, so such a value has to follow "--".
bool is_flag(std::string_view token) { return token.size() >= 2 && token[0] == '-'; }

// Every flag ends the parse, with help, the version or an error, so of a
// group of short flags only the first is ever acted on.
ParseExit read_flag(const Context& ctx, const CommandSpec& cmd, std::string_view token) {
  if (token.starts_with("--")) {
    std::string_view body = token.substr(2);
    size_t equals = body.find('=');
    // Without a '=' the position is npos and substr takes the whole body. The name is made
    // printable before the comparison because it may end up in an error message.
    std::string long_flag = "--" + to_utf8_lossy(body.substr(0, equals));
    for (const FlagSpec& flag : cmd.flags) {
      if (flag.long_flag != long_flag) continue;
      // No flag takes a value, so even `--help=` with nothing after the sign is an error and
      // prints no help.
      if (equals != std::string_view::npos) {
        return unexpected_flag_value(ctx, cmd, long_flag, to_utf8_lossy(body.substr(equals + 1)));
      }
      return flag.action == FlagAction::kShowHelp ? show_help(ctx, cmd, true) : show_version();
    }
    std::vector<std::string_view> names;
    for (const FlagSpec& flag : cmd.flags) names.push_back(flag.long_flag.substr(2));
    std::optional<std::string> suggested;
    // Names are compared without their dashes, and the dashes are put back for the tip. For
    // example, "hepl" leads to '--help'.
    if (auto similar = most_similar_word(std::string_view(long_flag).substr(2), names)) {
      suggested = "--" + std::string(*similar);
    }
    return unexpected_flag(ctx, cmd, long_flag, suggested);
  }
  // The token has at least two bytes here, so there is a character to decode. Working by character
  // rather than by byte lets an error show a whole non-ASCII letter after the dash.
  Utf8Step first = next_utf8(token.substr(1));
  std::string short_flag = "-";
  append_utf8(short_flag, first.code_point);
  for (const FlagSpec& flag : cmd.flags) {
    if (flag.short_flag != short_flag) continue;
    return flag.action == FlagAction::kShowHelp ? show_help(ctx, cmd, false) : show_version();
  }
  return unexpected_flag(ctx, cmd, short_flag, std::nullopt);
}

std::variant<Cli, ParseExit> parse_subcommand(const Context& ctx, const CommandSpec& cmd,
                                              std::span<const std::string> tokens) {
  // One slot per positional, each starting as monostate. Slots fill from left to right, and
  // `filled` is both the next index and the number of values so far.
  Values values(cmd.args.size());
  size_t filled = 0;
  bool only_values = false;
  for (const std::string& token : tokens) {
    // Only the first "--" is a separator. After it every token is a value, so `add -- --` adds the
    // id "--".
    if (!only_values && token == "--") {
      only_values = true;
      continue;
    }
    // Returns at once, so help or a flag error wins over missing values and over anything later in
    // the line, but not over a bad value met earlier.
    if (!only_values && is_flag(token)) return read_flag(ctx, cmd, token);
    // Must come before the indexing below, which would otherwise run past the end of the specs.
    if (filled == cmd.args.size()) {
      return usage_error(ctx, unexpected_argument(ctx, to_utf8_lossy(token)), nullptr, &cmd);
    }
    std::expected<Value, ParseExit> value = convert(ctx, cmd, cmd.args[filled], token);
    if (!value) return std::move(value.error());
    values[filled++] = std::move(*value);
  }
  std::vector<ArgSpec> missing;
  // Since values fill from the left, the unfilled specs are exactly the tail from `filled` on;
  // only the required ones among them are errors.
  for (const ArgSpec& arg : cmd.args.subspan(filled)) {
    if (arg.required) missing.push_back(arg);
  }
  if (!missing.empty()) return missing_arguments(ctx, cmd, missing);
  // Needs a non-null build function. All entries but the help word have one, and that word is
  // handled before this function is reached.
  return Cli{cmd.build(values)};
}

// `help` takes every later token as a subcommand word, flags and "--"
// included, and walks down the commands they name.
ParseExit help_subcommand(const Context& ctx, std::span<const std::string> words) {
  const CommandSpec* reached = &kTopLevel;
  for (const std::string& word : words) {
    const CommandSpec* next = find_subcommand(*reached, word);
    // The usage line belongs to the last command that was found: for `help init x` it is the one
    // of init.
    if (!next) return unrecognized_subcommand(ctx, to_utf8_lossy(word), {}, *reached);
    reached = next;
  }
  // Asks for the long form, so `help init` prints the same as `init --help`. Without any words it
  // shows the top level.
  return show_help(ctx, *reached, true);
}

// The last path component of the program path, when it makes a name.
std::string invocation_name(const std::vector<std::string>& args) {
  if (args.empty()) return std::string(kProgramName);
  std::string_view path = args[0];
  while (path.ends_with('/')) path.remove_suffix(1);
  // With no slash left, rfind gives npos and npos + 1 is 0, so the whole path is the name.
  // "bin/rate/" becomes "rate", while "/" becomes empty and falls back to the program name.
  std::string_view last = path.substr(path.rfind('/') + 1);
  if (last.empty() || !is_valid_utf8(last)) return std::string(kProgramName);
  return std::string(last);
}

}  // namespace

std::variant<Cli, ParseExit> parse_command_line(const std::vector<std::string>& args,
                                                StreamColors colors) {
  Context ctx{invocation_name(args), colors};
  std::span<const std::string> tokens(args);
  // The invocation name is skipped only if it exists, because subspan(1) on an empty span is
  // undefined.
  if (!tokens.empty()) tokens = tokens.subspan(1);
  bool escaped = false;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string& token = tokens[i];
    // Only this branch continues the loop; any other token leads to a return. A second "--" is
    // therefore looked up as a subcommand word and rejected.
    if (!escaped && token == "--") {
      escaped = true;
      continue;
    }
    if (!escaped && is_flag(token)) return read_flag(ctx, kTopLevel, token);
    const CommandSpec* sub = find_subcommand(kTopLevel, token);
    // Checked before the "--" test below, so an unknown word gets the unrecognized error whether
    // or not "--" came before it.
    if (!sub) {
      std::string word = to_utf8_lossy(token);
      return unrecognized_subcommand(ctx, word, similar_words(word, subcommand_words(kTopLevel)),
                                     kTopLevel);
    }
    if (escaped) return needless_escape(ctx, token);
    if (sub->word == kHelpWord) return help_subcommand(ctx, tokens.subspan(i + 1));
    return parse_subcommand(ctx, *sub, tokens.subspan(i + 1));
  }
  // Reached when there are no tokens or just a single "--". The help text is the same as for -h,
  // but it counts as an error: standard error, its colours, and status 2.
  return ParseExit{render_help(ctx, kTopLevel, false, colors.err), true, 2};
}

Cli Cli::parse(int argc, char** argv) {
  std::vector<std::string> args = program_arguments(argc, argv);
  StreamColors colors{.out = stream_wants_color(1), .err = stream_wants_color(2)};
  std::variant<Cli, ParseExit> parsed = parse_command_line(args, colors);
  if (Cli* cli = std::get_if<Cli>(&parsed)) return std::move(*cli);
  const ParseExit& done = std::get<ParseExit>(parsed);
  if (done.to_stderr) {
    // A usage error that cannot be shown is still a usage error.
    print_error(done.text);
  } else if (Status printed = print(done.text); !printed) {
    print_error(printed.error().report());
    std::exit(1);
  }
  std::exit(done.status);
}

}  // namespace vorn
