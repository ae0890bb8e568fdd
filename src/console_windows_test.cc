#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "cli.h"
#include "console.h"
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

// A new console of the test's own, standing in as standard output. Wine
// makes one without a terminal behind it that answers no console mode, so
// these tests run on Windows (and under Wine on a pty, through vorn itself,
// in tests/windows/same_output.sh).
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
