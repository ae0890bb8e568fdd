// What the Windows console does with vorn's standard streams, decided over
// the few console calls it makes (ConsoleCalls), so that the tests can hand
// the decisions a stand-in of a console (console_windows_test.cc) as the
// file layer is tested through its seam: whether a stream is a terminal
// that shows colour (a console takes the sequences only once its
// virtual-terminal processing is switched on, and gets its mode back at the
// end; mintty's terminals are pipes known by their names), and how a text
// goes out (to a console in UTF-16, never splitting a surrogate pair
// between two writes; elsewhere as its bytes). console_windows.cc holds the
// decisions, the real calls and console.h's functions over them.
#pragma once

#include <windows.h>

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vorn {

// The console calls, one system call each (GetStdHandle, GetConsoleMode,
// SetConsoleMode, WriteConsoleW, WriteFile, and the name of a pipe).
class ConsoleCalls {
 public:
  // How much of a write the system took, or its error code.
  using Written = std::expected<DWORD, DWORD>;

  // The handle of the standard stream `fd` (1 or 2); null or
  // INVALID_HANDLE_VALUE where it has none.
  virtual HANDLE stream(int fd) = 0;
  // The mode of the console `handle`, or nullopt where it is no console.
  virtual std::optional<DWORD> mode(HANDLE handle) = 0;
  // Whether the console took the mode `mode`.
  virtual bool set_mode(HANDLE console, DWORD mode) = 0;
  // The characters of `text` that the console took.
  virtual Written write_console(HANDLE console, std::wstring_view text) = 0;
  // The bytes of `bytes` that the file or pipe took.
  virtual Written write_file(HANDLE file, std::string_view bytes) = 0;
  // The name of the pipe `handle`, or nullopt where it is none.
  virtual std::optional<std::wstring> pipe_name(HANDLE handle) = 0;

 protected:
  // Never destroyed through this type, and so trivial in the real calls,
  // which serve the exit handlers that put the console's modes back: no
  // exit handler destroys them first.
  ~ConsoleCalls() = default;
};

// The most UTF-16 characters handed to a console in one write.
inline constexpr size_t kConsolePiece = 8192;

class WindowsConsole {
 public:
  explicit WindowsConsole(ConsoleCalls& calls) : calls_(calls) {}

  // console.h's is_terminal: a console in which virtual-terminal
  // processing is on or could be switched on (its former mode kept, to be
  // put back), or a mintty pty.
  bool is_terminal(int fd);
  // console.h's write_stream: 0, or the system's error code.
  int write_stream(int fd, std::string_view text);
  // Gives each console the mode is_terminal found it in.
  void restore_modes();

 private:
  struct SavedMode {
    HANDLE console = nullptr;
    DWORD mode = 0;
  };

  bool is_mintty_pipe(HANDLE handle);
  int write_console(HANDLE console, std::string_view text);
  int write_file(HANDLE file, std::string_view text);

  ConsoleCalls& calls_;
  SavedMode saved_modes_[2];  // standard output's, standard error's
};

}  // namespace vorn
