// End-to-end harness: runs the built vorn binary in a sandbox with its own
// temporary HOME and a controlled environment, and captures what it did.
//
// Nothing of the caller's environment leaks in: the child gets only PATH,
// HOME (the sandbox) and the variables a test names. Standard input is
// /dev/null. Either output stream can be a real pseudo-terminal (raw mode,
// so its bytes arrive unchanged) to exercise the colour rules.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

enum class Tty { kNone, kStdout, kStderr };

struct Invocation {
  std::vector<std::string> args;
  // Extra environment; a nullopt value removes the variable (HOME included).
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  Tty tty = Tty::kNone;
  // Standard output is a pipe whose reading end is closed before the binary
  // starts (as in `vorn head | head -0`), so every write to it fails.
  bool stdout_closed = false;
  std::string argv0 = "vorn";  // the invocation name the binary sees
};

struct Outcome {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal number
};

class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::string& home() const { return home_; }
  // Paths below are relative to home().
  std::string path(const std::string& relative) const;
  void write_file(const std::string& relative, const std::string& content) const;
  std::string read_file(const std::string& relative) const;
  bool exists(const std::string& relative) const;  // lstat: links count
  void make_dir(const std::string& relative) const;

  Outcome run(const Invocation& invocation) const;
  Outcome run(std::vector<std::string> args) const {
    return run(Invocation{.args = std::move(args)});
  }

 private:
  std::string home_;
};

// The path of the binary under test.
const char* binary();

}  // namespace e2e
