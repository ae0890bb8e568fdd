#include "terminfo_search.h"

#include <cstdio>
#include <string_view>

#include "console.h"
#include "directories.h"
#include "environment.h"
#include "paths.h"
#include "read_file.h"
#include "utf8.h"

namespace vorn {

namespace {

// The directory of compiled entries used when TERMINFO_DIRS has an empty entry.
constexpr std::string_view kSystemDirectory = "/usr/share/terminfo";

}  // namespace

std::optional<std::string> terminal_name(const TerminfoEnv& env) {
  if (env.term) return env.term;
  if (env.msyscon == "mintty.exe") return "msyscon";
  return std::nullopt;
}

std::vector<std::string> search_directories(const TerminfoEnv& env) {
  std::vector<std::string> dirs;
  if (env.terminfo) dirs.push_back(*env.terminfo);
  if (env.terminfo_dirs) {
    std::string_view rest = *env.terminfo_dirs;
    while (true) {
      size_t colon = rest.find(':');
      std::string_view dir = rest.substr(0, colon);
      dirs.emplace_back(dir.empty() ? kSystemDirectory : dir);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
    return dirs;
  }
  if (env.home) dirs.push_back(join_path(*env.home, ".terminfo"));
  for (const char* dir :
       {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/boot/system/data/terminfo"}) {
    dirs.emplace_back(dir);
  }
  return dirs;
}

std::optional<Terminfo> find_description(const TerminfoEnv& env) {
  std::optional<std::string> name = terminal_name(env);
  if (!name) return std::nullopt;
  // A name is one file name in the database; one that would lead elsewhere
  // (a "/" in it, or a dot directory) names no terminal.
  if (name->find('/') != std::string::npos || *name == "." || *name == "..") return std::nullopt;
  if (!name->empty()) {
    // The first character, or the first byte when the name is not UTF-8.
    Utf8Step first = next_utf8(*name);
    std::string first_char = name->substr(0, first.valid ? first.length : 1);
    char code[16];
    std::snprintf(code, sizeof code, "%x",
                  first.valid ? static_cast<unsigned>(first.code_point)
                              : static_cast<unsigned>(static_cast<unsigned char>((*name)[0])));
    for (const std::string& dir : search_directories(env)) {
      if (!fs::exists(dir)) continue;
      for (const std::string& subdir : {first_char, std::string(code)}) {
        std::string path = join_path(join_path(dir, subdir), *name);
        if (!fs::exists(path)) continue;
        std::optional<std::string> bytes = fs::read_binary(path, kMaxEntrySize + 1);
        if (!bytes) return builtin_description(*name);
        return parse_terminfo(*bytes);
      }
    }
  }
  return builtin_description(*name);
}

std::optional<Terminfo> stdout_terminal_description() {
  if (!is_terminal(1)) return std::nullopt;
  TerminfoEnv env{.term = environment_variable("TERM"),
                  .msyscon = environment_variable("MSYSCON"),
                  .terminfo = environment_variable("TERMINFO"),
                  .terminfo_dirs = environment_variable("TERMINFO_DIRS")};
  if (auto home = home_directory()) env.home = *home;
  return find_description(env);
}

}  // namespace vorn
