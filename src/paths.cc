#include "paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "environment.h"
#include "quote.h"

namespace vorn {

namespace {

// The account database's home directory of the real user, or "" when the
// lookup fails or the entry names none.
std::string account_home() {
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 1024);
  passwd entry;
  passwd* found = nullptr;
  for (;;) {
    int status = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (status == ERANGE && buffer.size() < (size_t{1} << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (status == EINTR) continue;
    break;
  }
  return found && found->pw_dir ? found->pw_dir : "";
}

}  // namespace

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
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

std::string quote_path(std::string_view path) {
  return quote_text(path, /*escape_single_quote=*/true);
}

std::string at_path(std::string_view action, std::string_view path) {
  return std::string(action) + " at '" + quote_path(path) + "'";
}

}  // namespace vorn
