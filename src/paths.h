// Where vorn's files live, and how a path is shown inside error messages.
#pragma once

#include <string>
#include <string_view>

#include "error_chain.h"

namespace vorn {

// HOME when set and not empty, else the real user's home directory from the
// account database (when it names one), else the failure "Failed to get home
// directory".
Result<std::string> home_directory();

// The hidden directory ~/.vorn, which holds the configuration file and the
// projects directory; the failure of home_directory() without a home.
Result<std::string> store_directory();

// `name` appended to `dir` as a further component: one "/" between them
// unless `dir` is empty or already ends in one.
std::string join_path(std::string_view dir, std::string_view name);

// The double-quoted, backslash-escaped form of a path used in messages that
// end in "at '{path}'" (quote_text with single quotes escaped).
std::string quote_path(std::string_view path);

// "{action} at '{path}'", the path quoted: the context message of a failure
// that concerns one file.
std::string at_path(std::string_view action, std::string_view path);

}  // namespace vorn
