// The command-line parser on an argument vector made from the input, split at
// NUL bytes (the first piece is the invocation name). Every vector gives a
// Cli, help or version on standard output with status 0, or one usage error
// on standard error with status 2; colour changes nothing but the escape
// sequences, and no file is opened.
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "check.h"
#include "cli.h"
#include "no_file_access.h"
#include "utf8.h"

using namespace vorn;

namespace {

std::vector<std::string> split_arguments(std::string_view input) {
  std::vector<std::string> args;
  while (true) {
    size_t nul = input.find('\0');
    args.emplace_back(input.substr(0, nul));
    if (nul == std::string_view::npos) return args;
    input.remove_prefix(nul + 1);
  }
}

// The text without its SGR sequences (ESC [ parameters m).
std::string without_styles(std::string_view text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      size_t end = text.find_first_not_of("0123456789;", i + 2);
      if (end != std::string_view::npos && text[end] == 'm') {
        i = end;
        continue;
      }
    }
    plain += text[i];
  }
  return plain;
}

// The parsed command as one comparable text; checks its text fields on the way.
std::string describe(const Cli& cli, const std::vector<std::string>& args) {
  static constexpr std::array<std::string_view, 10> kWords = {
      "init", "activate", "list", "whoami", "deactivate", "delete", "head", "add", "vs", "info"};
  std::string_view word = kWords[cli.command.index()];
  std::string description(word);
  bool word_given = false;
  for (size_t i = 1; i < args.size(); ++i) word_given = word_given || args[i] == word;
  FUZZ_CHECK(word_given, description);

  auto add_text = [&](const std::string& text) {
    FUZZ_CHECK(is_valid_utf8(text), text);
    bool given = false;
    for (size_t i = 1; i < args.size(); ++i) given = given || args[i] == text;
    FUZZ_CHECK(given, text);
    description += '\0';
    description += text;
  };
  std::visit(
      [&](const auto& command) {
        if constexpr (requires { command.project_name; }) add_text(command.project_name);
        if constexpr (requires { command.id; }) add_text(command.id);
        if constexpr (requires { command.id1; }) {
          add_text(command.id1);
          FUZZ_CHECK(command.result == VsResult::gt || command.result == VsResult::lt ||
                         command.result == VsResult::eq,
                     description);
          description += char('0' + int(command.result));
          add_text(command.id2);
        }
        if constexpr (requires { command.count; }) {
          description += command.count ? std::to_string(*command.count) : "-";
        }
      },
      cli.command);
  return description;
}

void check_exit(const ParseExit& exit, const std::vector<std::string>& args) {
  FUZZ_CHECK(exit.status == 0 || exit.status == 2, exit.text);
  FUZZ_CHECK(exit.to_stderr == (exit.status == 2), exit.text);
  // Every text ends in exactly one line feed, with no whitespace before it.
  FUZZ_CHECK(exit.text.ends_with('\n'), exit.text);
  FUZZ_CHECK(exit.text.size() == 1 ||
                 !std::isspace(static_cast<unsigned char>(exit.text[exit.text.size() - 2])),
             exit.text);

  bool bare = args.size() == 1 || (args.size() == 2 && args[1] == "--");
  if (bare) {
    FUZZ_CHECK(exit.status == 2, exit.text);
    FUZZ_CHECK(exit.text.starts_with("Command line tool to manage Elo ratings\n"), exit.text);
  } else if (exit.status == 2) {
    FUZZ_CHECK(exit.text.starts_with("error: "), exit.text);
    FUZZ_CHECK(exit.text.ends_with("\n\nFor more information, try '--help'.\n"), exit.text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args =
      split_arguments(std::string_view(reinterpret_cast<const char*>(data), size));

  std::optional<std::variant<Cli, ParseExit>> plain, styled;
  {
    NoFileAccess guard;
    plain = parse_command_line(args, StreamColors{false, false});
    styled = parse_command_line(args, StreamColors{true, true});
  }

  FUZZ_CHECK(plain->index() == styled->index(), "colour changed the kind of result");
  if (const Cli* cli = std::get_if<Cli>(&*plain)) {
    FUZZ_CHECK(describe(*cli, args) == describe(std::get<Cli>(*styled), args), "colour");
    return 0;
  }

  const ParseExit& exit = std::get<ParseExit>(*plain);
  const ParseExit& styled_exit = std::get<ParseExit>(*styled);
  check_exit(exit, args);
  FUZZ_CHECK(styled_exit.status == exit.status && styled_exit.to_stderr == exit.to_stderr,
             styled_exit.text);
  FUZZ_CHECK(without_styles(styled_exit.text) == without_styles(exit.text), styled_exit.text);

  bool escape_given = false;
  for (const std::string& arg : args) escape_given = escape_given || arg.find('\x1b') != arg.npos;
  FUZZ_CHECK(escape_given || exit.text.find('\x1b') == std::string::npos, exit.text);
  return 0;
}
