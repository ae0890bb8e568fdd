// What the system layer is alike on every system: its errors as vorn reports
// them, and the parts of a path.
#include "system.h"

#include "paths.h"

namespace vorn {

namespace fs {

namespace {

// The separators this system reads in a path: '/', and on Windows '\\' too.
std::string_view separators() { return kPathSeparator == '/' ? "/" : "/\\"; }

}  // namespace

ErrorChain SystemError::chain() const {
  if (kind == ErrorKind::kNotRegularFile) return ErrorChain(std::string(kNotRegularFile));
  return os_error(code);
}

std::string parent_of(const std::string& path) {
  size_t end = path.find_last_not_of(separators());
  if (end == std::string::npos) return "";  // the root, or ""
  size_t separator = path.find_last_of(separators(), end);
  if (separator == std::string::npos) return "";
  size_t parent_end = path.find_last_not_of(separators(), separator);
  return parent_end == std::string::npos ? path.substr(0, 1) : path.substr(0, parent_end + 1);
}

std::string directory_of(const std::string& path) {
  std::string parent = parent_of(path);
  return parent.empty() ? "." : parent;
}

std::string base_name_of(const std::string& path) {
  size_t separator = path.find_last_of(separators());
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

}  // namespace fs

}  // namespace vorn
