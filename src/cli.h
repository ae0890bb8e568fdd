// The command line: the grammar of vorn's ten subcommands (plus `help`), the
// parsed value handed to main, and everything the parser prints on its own:
// help screens, the version line and usage errors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vs_result.h"

namespace vorn {

namespace commands {
struct Init {
  std::string project_name;
};
struct Activate {
  std::string project_name;
};
struct List {};
struct Whoami {};
struct Deactivate {};
struct Delete {
  std::string project_name;
};
struct Head {
  std::optional<uint64_t> count;
};
struct Add {
  std::string id;
};
struct Vs {
  std::string id1;
  VsResult result;
  std::string id2;
};
struct Info {
  std::string id;
};
}  // namespace commands

// The parsed subcommand; the alternatives stand in the order of the help.
using Commands = std::variant<commands::Init, commands::Activate, commands::List, commands::Whoami,
                              commands::Deactivate, commands::Delete, commands::Head, commands::Add,
                              commands::Vs, commands::Info>;

struct Cli {
  Commands command;

  // Reads the process's arguments. Returns only for a runnable command: for
  // help, version and usage errors it writes its text and ends the process
  // (status 0 or 2).
  static Cli parse(int argc, char** argv);
};

// What the parser prints, where, and the status it ends the process with,
// when the command line is not a runnable command.
struct ParseExit {
  std::string text;
  bool to_stderr = false;
  int status = 0;
};

// Which streams get terminal styling.
struct StreamColors {
  bool out = false;
  bool err = false;
};

// The process's arguments as UTF-8 text, the invocation name first, from
// what the entry was given. POSIX systems (cli_posix.cc) hand the bytes on
// as they are. Windows (cli_windows.cc) takes them from the UTF-16 command
// line, so that no code page stands between; a lone surrogate gives bytes
// that are not UTF-8, refused as any such argument is; the invocation name
// is its last component at either separator, as it was typed.
std::vector<std::string> program_arguments(int argc, char** argv);

// The whole parse without side effects: `args[0]` is the invocation name.
std::variant<Cli, ParseExit> parse_command_line(const std::vector<std::string>& args,
                                                StreamColors colors);

}  // namespace vorn
