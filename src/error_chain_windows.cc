#include <windows.h>

#include <cstdio>
#include <string_view>

#include "error_chain.h"
#include "utf16.h"

namespace vorn {

// The system's message for the code, in the user's language, without the
// line end that the message table puts after it.
ErrorChain os_error(int errnum) {
  wchar_t* buffer = nullptr;
  DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(errnum), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length > 0 && buffer) text = from_utf16(std::wstring_view(buffer, length));
  if (buffer) ::LocalFree(buffer);
  while (!text.empty() && std::string_view(" \t\r\n").find(text.back()) != std::string_view::npos) {
    text.pop_back();
  }
  if (text.empty()) text = "Unknown error " + std::to_string(errnum);
  return ErrorChain(text + " (os error " + std::to_string(errnum) + ")");
}

ErrorChain out_of_memory_error() { return os_error(ERROR_NOT_ENOUGH_MEMORY); }

// Without the debugging symbols at hand, each frame is shown as its module
// and the offset within it, which a debugger or addr2line turns into a line.
// The listing ends at the first frame that lies in no module: past the
// thread's start a walk of the stack finds only stray words.
std::string capture_backtrace() {
  void* frames[62];
  // Frame 0 is this function and frame 1 the ErrorChain constructor.
  USHORT count = ::CaptureStackBackTrace(2, 62, frames, nullptr);
  std::string listing;
  for (USHORT i = 0; i < count && frames[i]; ++i) {
    HMODULE module = nullptr;
    if (!::GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCWSTR>(frames[i]), &module)) {
      break;
    }
    wchar_t name[MAX_PATH];
    DWORD length = ::GetModuleFileNameW(module, name, MAX_PATH);
    std::string where = from_utf16(std::wstring_view(name, length));
    where = where.substr(where.find_last_of("/\\") + 1);
    char offset[32];
    std::snprintf(offset, sizeof offset, "+0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(frames[i]) -
                                                  reinterpret_cast<uintptr_t>(module)));
    listing += std::to_string(i) + ": " + where + offset + "\n";
  }
  return listing;
}

}  // namespace vorn
