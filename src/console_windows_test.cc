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
