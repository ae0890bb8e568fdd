#include <userenv.h>
#include <windows.h>

#include <cctype>

#include "fd.h"
#include "paths.h"
#include "utf16.h"

namespace vorn {

const char kPathSeparator = '\\';

std::string account_home() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return "";
  const Fd held(::HandleToLong(token));  // a kernel handle, closed as it goes
  std::wstring profile;
  DWORD size = 0;
  ::GetUserProfileDirectoryW(token, nullptr, &size);
  if (size > 0) {
    profile.resize(size);
    if (::GetUserProfileDirectoryW(token, profile.data(), &size)) {
      profile.resize(profile.find(L'\0'));
    } else {
      profile.clear();
    }
  }
  return from_utf16(profile);
}

namespace {

// The names that open a device wherever they stand, with any extension
// ("nul.txt") and in any case; the digits of COM and LPT include the
// superscripts ¹ ² ³, which the system takes for 1 2 3.
bool is_device_name(std::string_view name) {
  std::string stem(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();  // "nul .txt" is nul
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (stem == device) return true;
  }
  if (!stem.starts_with("COM") && !stem.starts_with("LPT")) return false;
  std::string_view digit = std::string_view(stem).substr(3);
  if (digit.size() == 1) return digit[0] >= '1' && digit[0] <= '9';
  return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

}  // namespace

std::optional<std::string> file_name_refusal(std::string_view name) {
  if (is_device_name(name)) return "must not be a reserved device name";
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) return "must not contain control characters";
    if (std::string_view("\\:<>\"|?*").find(c) != std::string_view::npos) {
      return std::string("must not contain '") + c + "'";
    }
  }
  if (name.back() == '.' || name.back() == ' ') return "must not end in a dot or a space";
  return std::nullopt;
}

}  // namespace vorn
