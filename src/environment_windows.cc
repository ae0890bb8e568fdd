#include <cstdlib>

#include "environment.h"
#include "utf16.h"

namespace vorn {

// The wide environment, so that values outside the code page arrive whole.
std::optional<std::string> environment_variable(const char* name) {
  std::optional<std::wstring> wide_name = to_utf16(name);
  if (!wide_name) return std::nullopt;
  const wchar_t* value = ::_wgetenv(wide_name->c_str());
  if (!value) return std::nullopt;
  return from_utf16(value);
}

}  // namespace vorn
