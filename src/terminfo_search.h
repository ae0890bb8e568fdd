// Finding the description of the terminal: its name from the environment,
// the directories of compiled entries in the order they are searched, and
// the first entry there, else the built-in description (terminfo.h reads and
// expands what is found).
//
// The environment comes in as a value; find_description looks at the file
// system, and stdout_terminal_description reads the process's environment
// too. A missing or unreadable entry never fails anything: it only leaves
// the built-in description, or none.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "terminfo.h"

namespace vorn {

// The parts of the environment the lookup depends on; nullopt is unset.
struct TerminfoEnv {
  std::optional<std::string> term;           // TERM
  std::optional<std::string> msyscon;        // MSYSCON
  std::optional<std::string> terminfo;       // TERMINFO
  std::optional<std::string> terminfo_dirs;  // TERMINFO_DIRS
  std::optional<std::string> home;           // the home directory, if found
};

// TERM; when unset, "msyscon" under mintty (MSYSCON=mintty.exe); else nullopt.
std::optional<std::string> terminal_name(const TerminfoEnv& env);

// The directories searched for entries, in order.
std::vector<std::string> search_directories(const TerminfoEnv& env);

// The description of the named terminal: the first existing entry file in the
// search directories (tried under the name's first character, then under its
// code in lowercase hexadecimal), else the built-in description. An entry
// that cannot be read counts as not found; a malformed one leaves none.
std::optional<Terminfo> find_description(const TerminfoEnv& env);

// The description of the terminal on standard output, from the process's
// environment; nullopt when standard output is not a terminal.
std::optional<Terminfo> stdout_terminal_description();

}  // namespace vorn
