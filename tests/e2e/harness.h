// End-to-end harness: runs the built vorn binary in a sandbox with its own
// temporary HOME and a controlled environment, and captures what it did.
//
// Nothing of the caller's environment leaks in: the child gets only PATH,
// HOME (the sandbox) and the variables a test names. Standard input is
// /dev/null. Either output stream can be a real pseudo-terminal (raw mode,
// so its bytes arrive unchanged) to exercise the colour rules.
//
// The binary is the built one, or the one VORN_E2E_BINARY names. With
// VORN_E2E_WINE naming the Wine loader, it is a Windows build run under Wine
// (in the prefix WINEPREFIX) through the launcher VORN_E2E_LAUNCHER
// (tests/windows/launch.cc), which gives it the invocation name; the home
// reaches it as HOME through WINEHOME, since Wine keeps the POSIX HOME from
// Windows programs. Cases of POSIX-only behaviour are in suites whose names
// start with Posix, which that run leaves out; those of the Windows build
// only, in WindowsE2E, are skipped elsewhere.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "testing.h"

namespace vorn {

namespace e2e {

enum class Tty { kNone, kStdout, kStderr };

// An account to run the binary as, in place of the test's own.
struct User {
  uid_t uid;
  gid_t gid;
};

// A resource limit set in the child before the binary starts.
struct Limit {
  int resource;  // RLIMIT_*
  rlim_t value;  // both the soft and the hard limit
};

struct Invocation {
  std::vector<std::string> args;
  // Extra environment; a nullopt value removes the variable (HOME included).
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  Tty tty = Tty::kNone;
  // Standard output is a pipe whose reading end is closed before the binary
  // starts (as in `vorn head | head -0`), so every write to it fails.
  bool stdout_closed = false;
  // Standard output is this file, opened for writing (created or truncated)
  // in place of a pipe: /dev/full, or a file under a size limit. `out` stays
  // empty.
  std::string stdout_file;
  // Standard error is standard output's pipe or file, in place of a pipe of
  // its own; `err` stays empty.
  bool stderr_to_stdout = false;
  std::string argv0 = "vorn";  // the invocation name the binary sees
  // A program that runs the binary, a tracer say, with its arguments: it is
  // started in the binary's place, with the binary's path and arguments last.
  std::vector<std::string> prefix;
  // Under Wine: a Windows program of the tests' own started in the binary's
  // place with `args` (one that holds a file open, say).
  std::string windows_helper;
  std::optional<User> user;
  std::vector<Limit> limits;
  // Files bound over others (source, target) in a mount namespace of the
  // binary's own, made before it starts (root only): a test's nsswitch.conf
  // over the system's, say. Nothing outside that namespace sees them.
  std::vector<std::pair<std::string, std::string>> bind_mounts;
  // A binary still running after this long is ended by SIGALRM, so that a
  // hang fails its test rather than the whole suite.
  unsigned timeout_seconds = 60;
};

struct Outcome {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal number
};

// A binary started and not yet waited for.
class Running {
 public:
  Running(pid_t pid, int out_fd, int err_fd) : pid_(pid), out_fd_(out_fd), err_fd_(err_fd) {}
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

  pid_t pid() const { return pid_; }
  // Reads both streams to their end, then waits for the process.
  Outcome wait();

 private:
  pid_t pid_;
  int out_fd_;
  int err_fd_;
};

// A temporary home (the kit's TempDir) and the binary run in it.
class Sandbox {
 public:
  const std::string& home() const { return home_.path(); }
  // Paths below are relative to home().
  std::string path(const std::string& relative) const;
  void write_file(const std::string& relative, const std::string& content) const;
  std::string read_file(const std::string& relative) const;
  bool exists(const std::string& relative) const;  // lstat: links count
  void make_dir(const std::string& relative) const;

  // Starts the binary and waits for it (under Wine, a start that Wine itself
  // failed before the binary ran is tried again).
  Outcome run(const Invocation& invocation) const;
  Outcome run(std::vector<std::string> args) const {
    return run(Invocation{.args = std::move(args)});
  }
  Running start(const Invocation& invocation) const;

  // Gives everything in the sandbox to `user`, so that it can run there.
  void give_to(const User& user) const;

 private:
  test::TempDir home_;
};

// The path of the binary under test.
const char* binary();
// Whether the binary under test is a Windows build run under Wine.
bool under_wine();
// The text of a stored file as the binary under test writes it, compared
// with the one the POSIX build writes: the same bytes, but that under Wine a
// stored number may differ from the expected one in its last bits (within a
// relative 1e-12: Windows' C runtime computes exp and log in its own way).
::testing::AssertionResult same_stored_text(const std::string& actual, const std::string& expected);
// An error report as the binary under test writes it: under Wine, the
// system's message text before each "(os error N)" is dropped, so that the
// code is what is compared (Wine's texts are its own, not those of Windows).
std::string comparable_report(const std::string& report);
// Of two expected texts, the one for the system of the binary under test.
std::string by_system(std::string posix, std::string windows);

// A path of this machine as the binary under test names it: itself, or
// under Wine in Windows' form (Z:\tmp\x for /tmp/x).
std::string shown_path(const std::string& path);

// An account that permission bits bind, to run the binary as: "nobody" when
// the tests run as root (whom no bit refuses), the tests' own otherwise;
// nullopt when root has no such account.
std::optional<User> unprivileged_user();
bool running_as_root();

}  // namespace e2e

}  // namespace vorn
