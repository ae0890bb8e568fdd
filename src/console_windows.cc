#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "console.h"
#include "utf16.h"

namespace vorn {

namespace {

HANDLE stream_handle(int fd) {
  return ::GetStdHandle(fd == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
}

// The console modes this process changed, to be put back: the mode of the
// output console when virtual-terminal processing was switched on for
// stdout and for stderr (they are often one console).
struct SavedMode {
  HANDLE console = nullptr;
  DWORD mode = 0;
};
SavedMode saved_modes[2];

void restore_console_modes() {
  for (int i = 1; i >= 0; --i) {
    if (saved_modes[i].console) ::SetConsoleMode(saved_modes[i].console, saved_modes[i].mode);
  }
}

// Ctrl-C, Ctrl-Break and closing the window end the process without the C
// runtime's exit handlers: the modes go back here, and the process ends with
// STATUS_CONTROL_C_EXIT, as the system's own handler ends it on Windows
// (Wine's ends it with 0). The stop signals' handler, registered later, is
// asked first, and swallows the event once a save's commit has begun.
BOOL WINAPI restore_on_console_event(DWORD event) {
  restore_console_modes();
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
    ::ExitProcess(STATUS_CONTROL_C_EXIT);
  }
  return FALSE;
}

// Switches virtual-terminal processing on for the console `console` of the
// stream `fd`, once: whether it is on.
bool enable_virtual_terminal(int fd, HANDLE console, DWORD mode) {
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
  if (!::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return false;
  saved_modes[fd == 2 ? 1 : 0] = {console, mode};
  return true;
}

// mintty (Git Bash, MSYS2, Cygwin) gives its programs pipes named like
// \msys-1888ae32e00d56aa-pty0-to-master or \cygwin-...-pty1-from-master.
bool is_mintty_pipe(HANDLE handle) {
  if (::GetFileType(handle) != FILE_TYPE_PIPE) return false;
  constexpr DWORD kMostChars = MAX_PATH;
  alignas(FILE_NAME_INFO) char buffer[sizeof(FILE_NAME_INFO) + kMostChars * sizeof(wchar_t)];
  auto* info = reinterpret_cast<FILE_NAME_INFO*>(buffer);
  if (!::GetFileInformationByHandleEx(handle, FileNameInfo, info, sizeof buffer)) return false;
  std::wstring_view name(info->FileName, info->FileNameLength / sizeof(wchar_t));
  if (name.starts_with(L'\\')) name.remove_prefix(1);
  return (name.starts_with(L"msys-") || name.starts_with(L"cygwin-")) &&
         name.find(L"-pty") != std::wstring_view::npos;
}

// Hands UTF-16 to the console in pieces it takes whole, never splitting a
// surrogate pair.
int write_console(HANDLE console, std::string_view text) {
  std::wstring wide = to_utf16_lossy(text);
  constexpr size_t kPiece = 8192;
  for (size_t done = 0; done < wide.size();) {
    size_t size = std::min(kPiece, wide.size() - done);
    wchar_t last = wide[done + size - 1];
    if (size > 1 && done + size < wide.size() && last >= 0xD800 && last <= 0xDBFF) --size;
    DWORD written = 0;
    if (!::WriteConsoleW(console, wide.data() + done, static_cast<DWORD>(size), &written,
                         nullptr)) {
      return static_cast<int>(::GetLastError());
    }
    if (written == 0) return ERROR_WRITE_FAULT;
    done += written;
  }
  return 0;
}

int write_file(HANDLE file, std::string_view text) {
  while (!text.empty()) {
    DWORD written = 0;
    DWORD size = static_cast<DWORD>(std::min<size_t>(text.size(), 1u << 30));
    if (!::WriteFile(file, text.data(), size, &written, nullptr)) {
      return static_cast<int>(::GetLastError());
    }
    text.remove_prefix(written);
  }
  return 0;
}

}  // namespace

void prepare_standard_streams() {
  // Line feeds stay line feeds, for whatever goes through the C runtime.
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
  std::atexit(restore_console_modes);
  ::SetConsoleCtrlHandler(restore_on_console_event, TRUE);
}

bool is_terminal(int fd) {
  HANDLE handle = stream_handle(fd);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  DWORD mode = 0;
  if (::GetConsoleMode(handle, &mode)) return enable_virtual_terminal(fd, handle, mode);
  return is_mintty_pipe(handle);
}

int write_stream(int fd, std::string_view text) {
  HANDLE handle = stream_handle(fd);
  DWORD mode = 0;
  if (::GetConsoleMode(handle, &mode)) return write_console(handle, text);
  return write_file(handle, text);
}

// A pipe whose reading end is closed: broken, being closed, or (as Wine
// reports a POSIX pipe without a reader) no longer connected.
bool reader_gone(int error) {
  return error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED;
}

}  // namespace vorn
