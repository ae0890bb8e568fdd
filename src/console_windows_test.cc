#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "cli.h"
#include "console.h"
#include "console_windows.h"
#include "utf16.h"

namespace vorn {

namespace {

// A real named pipe standing in as standard output for the length of a test.
class PipeAsStdout {
 public:
  explicit PipeAsStdout(const std::wstring& name) {
    std::wstring path = L"\\\\.\\pipe\\" + name + L"-" + std::to_wstring(::GetCurrentProcessId());
    server_ = ::CreateNamedPipeW(path.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, 1, 65536, 65536,
                                 0, nullptr);
    client_ = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    saved_ = ::GetStdHandle(STD_OUTPUT_HANDLE);
    ::SetStdHandle(STD_OUTPUT_HANDLE, client_);
  }
  ~PipeAsStdout() {
    ::SetStdHandle(STD_OUTPUT_HANDLE, saved_);
    ::CloseHandle(client_);
    ::CloseHandle(server_);
  }
  bool ready() const { return server_ != INVALID_HANDLE_VALUE && client_ != INVALID_HANDLE_VALUE; }
  std::string read(size_t size) {
    std::string bytes(size, '\0');
    DWORD got = 0;
    ::ReadFile(server_, bytes.data(), static_cast<DWORD>(size), &got, nullptr);
    bytes.resize(got);
    return bytes;
  }

 private:
  HANDLE server_ = INVALID_HANDLE_VALUE;
  HANDLE client_ = INVALID_HANDLE_VALUE;
  HANDLE saved_ = nullptr;
};

TEST(ConsoleWindowsTest, MinttyPtysAreTerminals) {
  for (const wchar_t* name :
       {L"msys-1888ae32e00d56aa-pty0-to-master", L"cygwin-e022582115c10879-pty3-from-master"}) {
    PipeAsStdout pipe(name);
    ASSERT_TRUE(pipe.ready());
    EXPECT_TRUE(is_terminal(1)) << from_utf16(name);
  }
}

TEST(ConsoleWindowsTest, OtherPipesAreNot) {
  for (const wchar_t* name : {L"vorn-test", L"msys-1888ae32e00d56aa-to-master", L"pty-msys-x"}) {
    PipeAsStdout pipe(name);
    ASSERT_TRUE(pipe.ready());
    EXPECT_FALSE(is_terminal(1)) << from_utf16(name);
  }
}

// What is no console gets the bytes as they are: UTF-8, line feeds alone.
TEST(ConsoleWindowsTest, PipesGetTheBytesAsTheyAre) {
  PipeAsStdout pipe(L"vorn-bytes");
  ASSERT_TRUE(pipe.ready());
  std::string text = "Zo\xC3\xAB\n\xE2\x94\x8C\xE2\x94\x80\n";
  ASSERT_EQ(write_stream(1, text), 0);
  EXPECT_EQ(pipe.read(text.size()), text);
}

// A stand-in of the console calls (console_windows.h), on which the
// console's decisions are tested on every system they are built for, Wine
// included, which gives a test no console with a mode: standard output and
// standard error are each a console, a pipe or a file of the test's making
// (or one console for both), which records what it is handed.
class StandInConsole final : public ConsoleCalls {
 public:
  struct Stream {
    enum Kind { kNone, kConsole, kPipe, kFile } kind = kNone;
    DWORD mode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
    bool takes_virtual_terminal = true;  // false: a console before Windows 10
    std::wstring pipe_name;
    DWORD most_per_write = 1u << 30;  // what one write takes at most
    DWORD fails_with = 0;             // the error of every write, or 0
    bool takes_nothing = false;       // each write succeeds and takes nothing
    std::vector<std::wstring> console_writes;
    std::string bytes;
    std::vector<DWORD> modes_set;
  };

  // Standard output (1) and standard error (2); both name one when
  // `one_console` is set.
  Stream& operator[](int fd) { return streams_[one_console && fd == 2 ? 1 : fd]; }
  bool one_console = false;

  HANDLE stream(int fd) override {
    int index = one_console && fd == 2 ? 1 : fd;
    if (streams_[index].kind == Stream::kNone) return INVALID_HANDLE_VALUE;
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(index));
  }
  std::optional<DWORD> mode(HANDLE handle) override {
    Stream& stream = of(handle);
    if (stream.kind != Stream::kConsole) return std::nullopt;
    return stream.mode;
  }
  bool set_mode(HANDLE console, DWORD mode) override {
    Stream& stream = of(console);
    if (!stream.takes_virtual_terminal && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
      return false;
    }
    stream.modes_set.push_back(mode);
    stream.mode = mode;
    return true;
  }
  Written write_console(HANDLE console, std::wstring_view text) override {
    Stream& stream = of(console);
    if (stream.fails_with) return std::unexpected(stream.fails_with);
    if (stream.takes_nothing) return 0;
    text = text.substr(0, stream.most_per_write);
    stream.console_writes.emplace_back(text);
    return static_cast<DWORD>(text.size());
  }
  Written write_file(HANDLE file, std::string_view bytes) override {
    Stream& stream = of(file);
    if (stream.fails_with) return std::unexpected(stream.fails_with);
    bytes = bytes.substr(0, stream.most_per_write);
    stream.bytes += bytes;
    return static_cast<DWORD>(bytes.size());
  }
  std::optional<std::wstring> pipe_name(HANDLE handle) override {
    Stream& stream = of(handle);
    if (stream.kind != Stream::kPipe) return std::nullopt;
    return stream.pipe_name;
  }

 private:
  Stream& of(HANDLE handle) { return streams_[reinterpret_cast<uintptr_t>(handle)]; }

  Stream streams_[3];
};

std::wstring joined(const std::vector<std::wstring>& pieces) {
  std::wstring text;
  for (const std::wstring& piece : pieces) text += piece;
  return text;
}

// A console gets the characters themselves in UTF-16, whatever its code
// page, line feeds alone, in writes of at most kConsolePiece characters
// that never part a surrogate pair, the rest of a write that it took in
// part handed again; invalid UTF-8 shows as U+FFFD. A file or a pipe gets
// the bytes as they are. A failed write gives the system's code, and one
// that a console takes nothing of is a failure too, not a loop.
TEST(WindowsConsoleTest, AConsoleGetsUtf16AndAFileTheBytes) {
  const std::string text = "Zo\xC3\xAB \xE5\x90\x8D \xF0\x9F\x8E\xB2 \xE2\x94\x8C\xE2\x94\x80\n";
  const std::wstring wide = L"Zo\xEB \x540D \xD83C\xDFB2 \x250C\x2500\n";
  {
    StandInConsole calls;
    calls[1].kind = StandInConsole::Stream::kConsole;
    WindowsConsole console(calls);
    ASSERT_EQ(console.write_stream(1, text), 0);
    ASSERT_EQ(calls[1].console_writes, std::vector<std::wstring>{wide});
    EXPECT_EQ(calls[1].bytes, "");
    ASSERT_EQ(console.write_stream(1, std::string("a\xFF") + "b"), 0);
    EXPECT_EQ(calls[1].console_writes.back(), std::wstring(L"a\xFFFD") + L"b");
  }
  // A surrogate pair at the end of the first piece goes whole into the next.
  const std::string die = "\xF0\x9F\x8E\xB2";
  const std::string long_text = std::string(kConsolePiece - 1, 'a') + die + std::string(9000, 'b');
  for (DWORD most : {DWORD{1u << 30}, DWORD{1000}}) {
    StandInConsole calls;
    calls[1].kind = StandInConsole::Stream::kConsole;
    calls[1].most_per_write = most;
    WindowsConsole console(calls);
    ASSERT_EQ(console.write_stream(1, long_text), 0);
    EXPECT_EQ(joined(calls[1].console_writes), to_utf16(long_text).value()) << most;
    for (const std::wstring& piece : calls[1].console_writes) {
      EXPECT_LE(piece.size(), kConsolePiece);
      EXPECT_FALSE(piece.back() >= 0xD800 && piece.back() <= 0xDBFF) << "a pair parted";
    }
    if (most > kConsolePiece) {
      ASSERT_GE(calls[1].console_writes.size(), 2u);
      EXPECT_EQ(calls[1].console_writes[0].size(), kConsolePiece - 1);
    }
  }
  for (auto kind : {StandInConsole::Stream::kFile, StandInConsole::Stream::kPipe}) {
    for (DWORD most : {DWORD{1u << 30}, DWORD{3}}) {
      StandInConsole calls;
      calls[2].kind = kind;
      calls[2].most_per_write = most;
      WindowsConsole console(calls);
      ASSERT_EQ(console.write_stream(2, text), 0);
      EXPECT_EQ(calls[2].bytes, text) << most;
      EXPECT_TRUE(calls[2].console_writes.empty());
    }
  }
  for (auto kind : {StandInConsole::Stream::kConsole, StandInConsole::Stream::kFile}) {
    StandInConsole calls;
    calls[1].kind = kind;
    calls[1].fails_with = ERROR_NO_DATA;
    EXPECT_EQ(WindowsConsole(calls).write_stream(1, text), ERROR_NO_DATA);
  }
  StandInConsole calls;
  calls[1].kind = StandInConsole::Stream::kConsole;
  calls[1].takes_nothing = true;
  EXPECT_EQ(WindowsConsole(calls).write_stream(1, text), ERROR_WRITE_FAULT);
}

// A console is a terminal once its virtual-terminal processing is on: it
// is switched on where it is off, once, and each console gets its mode
// back at the end; one already on is left as it
// is, and a console that cannot take it (before Windows 10) is no
// terminal, so gets no colour. A pipe is one only where mintty made it;
// a file, and no stream, never are.
TEST(WindowsConsoleTest, VirtualTerminalProcessingIsSwitchedOnAndPutBack) {
  using Stream = StandInConsole::Stream;
  constexpr DWORD kPlain = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
  constexpr DWORD kVt = kPlain | ENABLE_VIRTUAL_TERMINAL_PROCESSING;
  {
    StandInConsole calls;
    calls[1].kind = Stream::kConsole;
    calls[2].kind = Stream::kConsole;
    calls[2].mode = kPlain | ENABLE_LVB_GRID_WORLDWIDE;
    WindowsConsole console(calls);
    EXPECT_TRUE(console.is_terminal(1));
    EXPECT_TRUE(console.is_terminal(1));
    EXPECT_TRUE(console.is_terminal(2));
    EXPECT_EQ(calls[1].modes_set, std::vector<DWORD>{kVt});
    EXPECT_EQ(calls[2].modes_set, std::vector<DWORD>{kVt | ENABLE_LVB_GRID_WORLDWIDE});
    console.restore_modes();
    EXPECT_EQ(calls[1].mode, kPlain);
    EXPECT_EQ(calls[2].mode, kPlain | ENABLE_LVB_GRID_WORLDWIDE);
  }
  {
    // One console behind both streams: put back once, as it was found.
    StandInConsole calls;
    calls.one_console = true;
    calls[1].kind = Stream::kConsole;
    WindowsConsole console(calls);
    EXPECT_TRUE(console.is_terminal(2));
    EXPECT_TRUE(console.is_terminal(1));
    console.restore_modes();
    EXPECT_EQ(calls[1].modes_set, (std::vector<DWORD>{kVt, kPlain}));
  }
  // Left as it is: a console already on (a terminal), and one that cannot
  // take it (no terminal).
  const struct {
    DWORD mode;
    bool takes_virtual_terminal;
    bool terminal;
  } unchanged[] = {{kVt, true, true}, {kPlain, false, false}};
  for (const auto& console_case : unchanged) {
    StandInConsole calls;
    calls[1].kind = Stream::kConsole;
    calls[1].mode = console_case.mode;
    calls[1].takes_virtual_terminal = console_case.takes_virtual_terminal;
    WindowsConsole console(calls);
    EXPECT_EQ(console.is_terminal(1), console_case.terminal);
    console.restore_modes();
    EXPECT_TRUE(calls[1].modes_set.empty()) << console_case.mode;
    EXPECT_EQ(calls[1].mode, console_case.mode);
  }
  const struct {
    Stream::Kind kind;
    const wchar_t* pipe_name;
    bool terminal;
  } others[] = {
      {Stream::kPipe, L"\\msys-1888ae32e00d56aa-pty0-to-master", true},
      {Stream::kPipe, L"cygwin-e022582115c10879-pty3-from-master", true},
      {Stream::kPipe, L"\\msys-1888ae32e00d56aa-to-master", false},
      {Stream::kPipe, L"\\vorn-pty", false},
      {Stream::kFile, L"", false},
      {Stream::kNone, L"", false},
  };
  for (const auto& other : others) {
    StandInConsole calls;
    calls[1].kind = other.kind;
    calls[1].pipe_name = other.pipe_name;
    EXPECT_EQ(WindowsConsole(calls).is_terminal(1), other.terminal) << from_utf16(other.pipe_name);
  }
}

// A new console of the test's own, standing in as standard output. Wine
// makes one without a terminal behind it that answers no console mode, so
// these tests of what a real console shows run on Windows only; what vorn
// decides for a console is tested above on the stand-in, and vorn.exe on
// the console that Wine gives it on a pty in tests/windows/same_output.sh.
class ConsoleAsStdout {
 public:
  ConsoleAsStdout() {
    ::FreeConsole();
    if (!::AllocConsole()) return;
    console_ =
        ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    saved_ = ::GetStdHandle(STD_OUTPUT_HANDLE);
    ::SetStdHandle(STD_OUTPUT_HANDLE, console_);
  }
  ~ConsoleAsStdout() {
    if (console_ != INVALID_HANDLE_VALUE) {
      ::SetStdHandle(STD_OUTPUT_HANDLE, saved_);
      ::CloseHandle(console_);
    }
    ::FreeConsole();
    ::AttachConsole(ATTACH_PARENT_PROCESS);
  }
  bool ready() const {
    DWORD mode = 0;
    return console_ != INVALID_HANDLE_VALUE && ::GetConsoleMode(console_, &mode);
  }
  HANDLE get() const { return console_; }
  COORD cursor() const {
    CONSOLE_SCREEN_BUFFER_INFO info;
    ::GetConsoleScreenBufferInfo(console_, &info);
    return info.dwCursorPosition;
  }
  // The characters of row `row` from its start, `count` of them.
  std::wstring row(SHORT row, DWORD count) const {
    std::wstring text(count, L'\0');
    DWORD read = 0;
    ::ReadConsoleOutputCharacterW(console_, text.data(), count, COORD{0, row}, &read);
    text.resize(read);
    return text;
  }

 private:
  HANDLE console_ = INVALID_HANDLE_VALUE;
  HANDLE saved_ = nullptr;
};

// A console shows the characters themselves, whatever its code page.
TEST(ConsoleWindowsTest, ConsolesGetUnicode) {
  ConsoleAsStdout console;
  if (!console.ready()) GTEST_SKIP() << "no console with a mode can be made here";
  ::SetConsoleOutputCP(437);
  SHORT row = console.cursor().Y;
  ASSERT_EQ(write_stream(1, "Zo\xC3\xAB \xE5\x90\x8D \xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90\n"), 0);
  EXPECT_EQ(console.row(row, 9), std::wstring(L"Zo\xEB \x540D \x250C\x2500\x2510"));
  EXPECT_EQ(console.cursor().Y, row + 1);
  EXPECT_EQ(console.cursor().X, 0);
}

// Colour only once the console interprets its sequences.
TEST(ConsoleWindowsTest, ConsolesTakeColourSequencesOnceAsked) {
  ConsoleAsStdout console;
  if (!console.ready()) GTEST_SKIP() << "no console with a mode can be made here";
  DWORD mode = 0;
  ASSERT_TRUE(::GetConsoleMode(console.get(), &mode));
  ::SetConsoleMode(console.get(), mode & ~ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  if (!is_terminal(1)) GTEST_SKIP() << "this console has no virtual-terminal processing";
  ASSERT_TRUE(::GetConsoleMode(console.get(), &mode));
  EXPECT_TRUE(mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  SHORT row = console.cursor().Y;
  ASSERT_EQ(write_stream(1, "\x1b[34mblue\x1b[0m\n"), 0);
  EXPECT_EQ(console.row(row, 4), L"blue");
}

TEST(ConsoleWindowsTest, ArgumentsComeFromTheWideCommandLine) {
  std::vector<std::string> args = program_arguments(0, nullptr);
  ASSERT_FALSE(args.empty());
  EXPECT_FALSE(args[0].empty());
  EXPECT_EQ(args[0].find_first_of("/\\"), std::string::npos) << args[0];
}

TEST(ConsoleWindowsTest, LoneSurrogateArgumentIsAnInvalidUtf8Error) {
  auto parsed = parse_command_line({"vorn", "add", from_utf16(L"a\xD800")}, {});
  ASSERT_TRUE(std::holds_alternative<ParseExit>(parsed));
  const ParseExit& exit = std::get<ParseExit>(parsed);
  EXPECT_EQ(exit.status, 2);
  EXPECT_NE(exit.text.find("invalid UTF-8 was detected in one or more arguments"),
            std::string::npos)
      << exit.text;
}

}  // namespace

}  // namespace vorn
