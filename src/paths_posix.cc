#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "paths.h"

namespace vorn {

const char kPathSeparator = '/';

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

std::optional<std::string> file_name_refusal(std::string_view) { return std::nullopt; }

}  // namespace vorn
