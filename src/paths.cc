#include "paths.h"

#include "environment.h"
#include "quote.h"

namespace vorn {

Result<std::string> home_directory() {
  if (auto home = environment_variable("HOME"); home && !home->empty()) return *home;
  std::string home = account_home();
  if (home.empty()) return fail("Failed to get home directory");
  return home;
}

Result<std::string> store_directory() {
  auto home = home_directory();
  if (!home) return home;
  return join_path(*home, ".vorn");
}

std::string join_path(std::string_view dir, std::string_view name) {
  std::string path(dir);
  if (!path.empty() && path.back() != '/' && path.back() != kPathSeparator) path += kPathSeparator;
  path += name;
  return path;
}

std::string quote_path(std::string_view path) {
  return quote_text(path, /*escape_single_quote=*/true);
}

std::string at_path(std::string_view action, std::string_view path) {
  // The single quotes here enclose quote_path's double quotes, which is why it escapes single
  // ones.
  return std::string(action) + " at '" + quote_path(path) + "'";
}

}  // namespace vorn
