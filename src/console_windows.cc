#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>

#include "console.h"
#include "console_windows.h"
#include "utf16.h"

namespace vorn {

bool WindowsConsole::is_terminal(int fd) {
  HANDLE handle = calls_.stream(fd);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  std::optional<DWORD> mode = calls_.mode(handle);
  if (!mode) return is_mintty_pipe(handle);
  if (*mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
  if (!calls_.set_mode(handle, *mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return false;
  saved_modes_[fd == 2 ? 1 : 0] = {handle, *mode};
  return true;
}

int WindowsConsole::write_stream(int fd, std::string_view text) {
  HANDLE handle = calls_.stream(fd);
  if (calls_.mode(handle)) return write_console(handle, text);
  return write_file(handle, text);
}

void WindowsConsole::restore_modes() {
  for (int i = 1; i >= 0; --i) {
    if (saved_modes_[i].console) calls_.set_mode(saved_modes_[i].console, saved_modes_[i].mode);
  }
}

// mintty (Git Bash, MSYS2, Cygwin) gives its programs pipes named like
// \msys-1888ae32e00d56aa-pty0-to-master or \cygwin-...-pty1-from-master.
bool WindowsConsole::is_mintty_pipe(HANDLE handle) {
  std::optional<std::wstring> name = calls_.pipe_name(handle);
  if (!name) return false;
  std::wstring_view rest = *name;
  if (rest.starts_with(L'\\')) rest.remove_prefix(1);
  return (rest.starts_with(L"msys-") || rest.starts_with(L"cygwin-")) &&
         rest.find(L"-pty") != std::wstring_view::npos;
}

int WindowsConsole::write_console(HANDLE console, std::string_view text) {
  std::wstring wide = to_utf16_lossy(text);
  for (size_t done = 0; done < wide.size();) {
    size_t size = std::min(kConsolePiece, wide.size() - done);
    wchar_t last = wide[done + size - 1];
    if (size > 1 && done + size < wide.size() && last >= 0xD800 && last <= 0xDBFF) --size;
    ConsoleCalls::Written written = calls_.write_console(console, {wide.data() + done, size});
    if (!written) return static_cast<int>(written.error());
    if (*written == 0) return ERROR_WRITE_FAULT;
    done += *written;
  }
  return 0;
}

int WindowsConsole::write_file(HANDLE file, std::string_view text) {
  while (!text.empty()) {
    ConsoleCalls::Written written = calls_.write_file(file, text);
    if (!written) return static_cast<int>(written.error());
    text.remove_prefix(*written);
  }
  return 0;
}

namespace {

class RealConsoleCalls final : public ConsoleCalls {
 public:
  HANDLE stream(int fd) override {
    return ::GetStdHandle(fd == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  }

  std::optional<DWORD> mode(HANDLE handle) override {
    DWORD mode = 0;
    if (!::GetConsoleMode(handle, &mode)) return std::nullopt;
    return mode;
  }

  bool set_mode(HANDLE console, DWORD mode) override { return ::SetConsoleMode(console, mode); }

  Written write_console(HANDLE console, std::wstring_view text) override {
    DWORD written = 0;
    if (!::WriteConsoleW(console, text.data(), static_cast<DWORD>(text.size()), &written,
                         nullptr)) {
      return std::unexpected(::GetLastError());
    }
    return written;
  }

  Written write_file(HANDLE file, std::string_view bytes) override {
    DWORD written = 0;
    DWORD size = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    if (!::WriteFile(file, bytes.data(), size, &written, nullptr)) {
      return std::unexpected(::GetLastError());
    }
    return written;
  }

  std::optional<std::wstring> pipe_name(HANDLE handle) override {
    if (::GetFileType(handle) != FILE_TYPE_PIPE) return std::nullopt;
    constexpr DWORD kMostChars = MAX_PATH;
    alignas(FILE_NAME_INFO) char buffer[sizeof(FILE_NAME_INFO) + kMostChars * sizeof(wchar_t)];
    auto* info = reinterpret_cast<FILE_NAME_INFO*>(buffer);
    if (!::GetFileInformationByHandleEx(handle, FileNameInfo, info, sizeof buffer)) {
      return std::nullopt;
    }
    return std::wstring(info->FileName, info->FileNameLength / sizeof(wchar_t));
  }
};

// The exit handlers use them to the end.
static_assert(std::is_trivially_destructible_v<RealConsoleCalls> &&
              std::is_trivially_destructible_v<WindowsConsole>);

WindowsConsole& the_console() {
  static RealConsoleCalls calls;
  static WindowsConsole console(calls);
  return console;
}

void restore_console_modes() { the_console().restore_modes(); }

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

}  // namespace

void prepare_standard_streams() {
  // Line feeds stay line feeds, for whatever goes through the C runtime.
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
  std::atexit(restore_console_modes);
  ::SetConsoleCtrlHandler(restore_on_console_event, TRUE);
}

bool is_terminal(int fd) { return the_console().is_terminal(fd); }

int write_stream(int fd, std::string_view text) { return the_console().write_stream(fd, text); }

// A pipe whose reading end is closed: broken, being closed, or (as Wine
// reports a POSIX pipe without a reader) no longer connected.
bool reader_gone(int error) {
  return error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED;
}

}  // namespace vorn
