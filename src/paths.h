// Where vorn's files live, and how a path is shown inside error messages.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "error_chain.h"

namespace vorn {

// HOME when set and not empty, else the real user's home directory from the
// account database (when it names one), else the failure "Failed to get home
// directory".
Result<std::string> home_directory();

// The platform's part of the paths (paths_posix.cc, paths_windows.cc).
//
// The account's own home directory, or "" when there is none: on POSIX
// systems the real user's entry in the account database, on Windows the
// profile directory of the account the process runs as.
std::string account_home();

// What join_path puts between components: '/', or '\\' on Windows (which
// takes '/' as well, so a directory ending in either gets none added).
extern const char kPathSeparator;

// Why a name that passes the rule of every system (not empty, not "." or
// "..", no '/') still cannot be one plain file name here, as the end of "a
// project name ..." (for example "must not contain ':'"); nullopt when it
// can. Always nullopt on POSIX systems.
std::optional<std::string> file_name_refusal(std::string_view name);

// The hidden directory ~/.vorn, which holds the configuration file and the
// projects directory; the failure of home_directory() without a home.
Result<std::string> store_directory();

// `name` appended to `dir` as a further component: one kPathSeparator between
// them unless `dir` is empty or already ends in a separator.
std::string join_path(std::string_view dir, std::string_view name);

// The double-quoted, backslash-escaped form of a path used in messages that
// end in "at '{path}'" (quote_text with single quotes escaped).
std::string quote_path(std::string_view path);

// "{action} at '{path}'", the path quoted: the context message of a failure
// that concerns one file.
std::string at_path(std::string_view action, std::string_view path);

}  // namespace vorn
