// Starts a Windows program under the invocation name a test gives it, as a
// user typing that name would: `launch PROGRAM NAME ARGS...` runs PROGRAM
// with the command line NAME ARGS..., its standard streams inherited, and
// exits with its status. Wine on its own names a program by the path it was
// started from (`vorn.exe`), where a user types `vorn`.
//
// The program runs in a job that ends with the launcher, so that a launcher
// ended by a signal (a test's time limit) takes the program with it.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// Ends the launcher on a failure of its own, saying which, with `status`.
[[noreturn]] void fail(const char* what, int status) {
  std::fprintf(stderr, "launch: %s failed (error %lu)\n", what, ::GetLastError());
  ::ExitProcess(static_cast<UINT>(status));
}

// The argument written so that the C runtime reads it back unchanged:
// quoted when empty or holding a blank or a quote, with the backslashes
// before a quote (and before the closing quote) doubled.
std::wstring command_line_argument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: launch PROGRAM NAME [ARGUMENTS...]\n");
    return 125;
  }
  std::wstring line;
  for (int i = 2; i < argc; ++i) {
    if (i > 2) line += L' ';
    line += command_line_argument(argv[i]);
  }
  HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!job ||
      !::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    return 126;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  // Wine, starting many processes at once, now and then fails to start one
  // (ERROR_INTERNAL_ERROR) before any of it runs: that is tried again.
  PROCESS_INFORMATION process{};
  for (int attempt = 1; !::CreateProcessW(argv[1], line.data(), nullptr, nullptr, TRUE,
                                          CREATE_SUSPENDED, nullptr, nullptr, &startup, &process);
       ++attempt) {
    if (::GetLastError() != ERROR_INTERNAL_ERROR || attempt == 10) {
      fail("starting the program", 127);
    }
    ::Sleep(20);
  }
  if (!::AssignProcessToJobObject(job, process.hProcess)) fail("joining the job", 126);
  if (::ResumeThread(process.hThread) == static_cast<DWORD>(-1)) fail("starting its thread", 126);
  DWORD status = 0;
  if (::WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0 ||
      !::GetExitCodeProcess(process.hProcess, &status)) {
    fail("waiting for the program", 126);
  }
  ::ExitProcess(status);
}
