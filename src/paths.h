// Where vorn's files live, and how a path is shown inside error messages.
#pragma once

#include <string>
#include <string_view>

#include "error_chain.h"

// HOME when set and not empty, else the real user's home directory from the
// account database, else the failure "Failed to get home directory".
Result<std::string> home_directory();

// `dir` and `name` joined with one "/".
std::string join_path(std::string_view dir, std::string_view name);

// The double-quoted, backslash-escaped form of a path used in messages that
// end in "at '{path}'".
std::string quote_path(std::string_view path);
