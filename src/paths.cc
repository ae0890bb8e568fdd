#include "paths.h"

Result<std::string> home_directory() { return fail("Failed to get home directory"); }
std::string join_path(std::string_view dir, std::string_view name) {
  return std::string(dir) + "/" + std::string(name);
}
std::string quote_path(std::string_view path) { return "\"" + std::string(path) + "\""; }
