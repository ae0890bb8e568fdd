#include "harness.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>

namespace vorn {

namespace e2e {
namespace {

[[noreturn]] void die(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Reads both descriptors until each reaches end of file (EIO on a pty
// master whose slave side is closed).
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  // Both streams share one poll: reading one to its end first could deadlock with a child that has
  // filled the other.
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      die("poll");
    }
    for (int i = 0; i < 2; ++i) {
      // A hangup can arrive without POLLIN, so it too leads to a read, which then reports the end.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[65536];
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        // poll skips negative descriptors, so the finished stream drops out while the other goes
        // on.
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

const char* environment_value(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

// Under Wine, HOME is given to the Windows program as WINEHOME, an absolute
// path in its Windows form; Wine itself needs its prefix.
std::pair<std::string, std::optional<std::string>> for_binary(
    const std::pair<std::string, std::optional<std::string>>& variable) {
  if (!under_wine() || variable.first != "HOME") return variable;
  const std::optional<std::string>& home = variable.second;
  return {"WINEHOME", home && home->starts_with('/') ? shown_path(*home) : home};
}

std::vector<std::string> child_environment(const Sandbox& sandbox, const Invocation& inv) {
  std::vector<std::pair<std::string, std::optional<std::string>>> env = {
      {"PATH", "/usr/bin:/bin"}, for_binary({"HOME", sandbox.home()})};
  if (under_wine()) {
    const char* prefix = environment_value("WINEPREFIX");
    if (!prefix) throw std::runtime_error("WINEPREFIX names no Wine prefix");
    env.insert(env.end(), {{"HOME", sandbox.home()},
                           {"WINEPREFIX", prefix},
                           {"WINEDEBUG", "-all,err+virtual"},
                           {"LANG", "C.UTF-8"}});
  }
  for (const auto& variable : inv.env) {
    auto [name, value] = for_binary(variable);
    std::erase_if(env, [&](const auto& entry) { return entry.first == name; });
    env.emplace_back(name, value);
  }
  std::vector<std::string> result;
  for (const auto& [name, value] : env) {
    if (value) result.push_back(name + "=" + *value);
  }
  return result;
}

// The command line that runs the binary: under Wine, the loader starts the
// launcher, which starts the binary under the invocation name.
std::vector<std::string> command_line(const Invocation& inv) {
  std::vector<std::string> args = inv.prefix;
  if (under_wine()) {
    if (!inv.prefix.empty()) throw std::runtime_error("no prefix program runs under Wine");
    const char* launcher = environment_value("VORN_E2E_LAUNCHER");
    if (!launcher) throw std::runtime_error("VORN_E2E_LAUNCHER names no launcher");
    args = {environment_value("VORN_E2E_WINE"), launcher, shown_path(binary())};
    if (!inv.windows_helper.empty()) {
      args = {environment_value("VORN_E2E_WINE"), inv.windows_helper};
      args.insert(args.end(), inv.args.begin(), inv.args.end());
      return args;
    }
  }
  args.push_back(inv.prefix.empty() ? inv.argv0 : binary());
  args.insert(args.end(), inv.args.begin(), inv.args.end());
  return args;
}

}  // namespace

const char* binary() {
  static const char* const path = environment_value("VORN_E2E_BINARY");
  return path ? path : VORN_BINARY;
}

bool under_wine() { return environment_value("VORN_E2E_WINE") != nullptr; }

std::string shown_path(const std::string& path) {
  if (!under_wine() || !path.starts_with('/')) return path;
  std::string windows = "Z:" + path;
  std::replace(windows.begin(), windows.end(), '/', '\\');
  return windows;
}

::testing::AssertionResult same_stored_text(const std::string& actual,
                                            const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  auto failure = [&] {
    return ::testing::AssertionFailure() << "stored:\n" << actual << "\nexpected:\n" << expected;
  };
  if (!under_wine()) return failure();
  static const std::regex number(R"(-?[0-9]+(\.[0-9]+)?([eE][-+]?[0-9]+)?)");
  std::sregex_iterator a(actual.begin(), actual.end(), number),
      b(expected.begin(), expected.end(), number), end;
  size_t actual_from = 0, expected_from = 0;
  for (; a != end && b != end; ++a, ++b) {
    if (actual.substr(actual_from, a->position() - actual_from) !=
        expected.substr(expected_from, b->position() - expected_from)) {
      return failure();
    }
    double x = std::stod(a->str()), y = std::stod(b->str());
    if (std::abs(x - y) > std::abs(y) * 1e-12) return failure();
    actual_from = a->position() + a->length();
    expected_from = b->position() + b->length();
  }
  if (a != end || b != end || actual.substr(actual_from) != expected.substr(expected_from)) {
    return failure();
  }
  return ::testing::AssertionSuccess();
}

std::string comparable_report(const std::string& report) {
  if (!under_wine()) return report;
  // The message follows "Error: ", or a cause's indent and number.
  static const std::regex message(
      R"(((?:^|\n)(?:Error: | +(?:[0-9]+: )?))[^\n]*(\(os error [0-9]+\)))");
  return std::regex_replace(report, message, "$1$2");
}

std::string by_system(std::string posix, std::string windows) {
  return under_wine() ? std::move(windows) : std::move(posix);
}

std::string Sandbox::path(const std::string& relative) const { return home_.at(relative); }

void Sandbox::write_file(const std::string& relative, const std::string& content) const {
  std::filesystem::create_directories(std::filesystem::path(path(relative)).parent_path());
  std::ofstream file(path(relative), std::ios::binary | std::ios::trunc);
  file << content;
  if (!file) die("write " + relative);
}

std::string Sandbox::read_file(const std::string& relative) const {
  if (::access(path(relative).c_str(), R_OK) != 0) die("read " + relative);
  return test::read_whole_file(path(relative));
}

bool Sandbox::exists(const std::string& relative) const {
  struct stat st;
  return ::lstat(path(relative).c_str(), &st) == 0;
}

void Sandbox::make_dir(const std::string& relative) const {
  std::filesystem::create_directories(path(relative));
}

Running Sandbox::start(const Invocation& inv) const {
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) die("pipe");
  int pty_master = -1;
  if (inv.tty != Tty::kNone) {
    int pty_slave = -1;
    termios raw;
    ::cfmakeraw(&raw);
    if (::openpty(&pty_master, &pty_slave, nullptr, &raw, nullptr) != 0) die("openpty");
    ::fcntl(pty_master, F_SETFD, FD_CLOEXEC);
    ::fcntl(pty_slave, F_SETFD, FD_CLOEXEC);
    int* replaced = inv.tty == Tty::kStdout ? out_pipe : err_pipe;
    ::close(replaced[1]);
    replaced[1] = pty_slave;
    ::close(replaced[0]);
    replaced[0] = pty_master;
  }

  if (!inv.stdout_file.empty()) {
    ::close(out_pipe[1]);
    out_pipe[1] = ::open(inv.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out_pipe[1] < 0) die("open " + inv.stdout_file);
  }
  if (inv.stderr_to_stdout) {
    ::close(err_pipe[1]);
    err_pipe[1] = ::fcntl(out_pipe[1], F_DUPFD_CLOEXEC, 0);
    ::close(err_pipe[0]);
    err_pipe[0] = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  if (inv.stdout_closed || !inv.stdout_file.empty()) {
    // Nothing is left to read: the drain sees end of file at once.
    ::close(out_pipe[0]);
    out_pipe[0] = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  }

  std::vector<std::string> env = child_environment(*this, inv);
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = command_line(inv);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid < 0) die("fork");
  if (pid == 0) {
    int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    ::chdir(home().c_str());
    // Opened while the test's own rights hold: the other account may not be
    // able to reach the build tree.
    int program = ::open(binary(), O_RDONLY | O_CLOEXEC);
    if (!inv.bind_mounts.empty()) {
      // Private from the root down, so that the binds reach no other namespace.
      if (::unshare(CLONE_NEWNS) != 0 ||
          ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        ::_exit(124);
      }
      for (const auto& [source, target] : inv.bind_mounts) {
        if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) ::_exit(124);
      }
    }
    bool switching = inv.user && (inv.user->uid != ::geteuid() || inv.user->gid != ::getegid());
    if (switching && (::setgroups(0, nullptr) != 0 || ::setgid(inv.user->gid) != 0 ||
                      ::setuid(inv.user->uid) != 0)) {
      ::_exit(126);
    }
    for (const Limit& limit : inv.limits) {
      rlimit value = {limit.value, limit.value};
      if (::setrlimit(limit.resource, &value) != 0) ::_exit(125);
    }
    // Every signal as a freshly started program has it.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::alarm(inv.timeout_seconds);
    if (inv.prefix.empty() && !under_wine()) {
      ::fexecve(program, argv.data(), envp.data());
    } else {
      ::execve(argv[0], argv.data(), envp.data());
    }
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  return Running(pid, out_pipe[0], err_pipe[0]);
}

Outcome Sandbox::run(const Invocation& invocation) const {
  // Wine, starting many processes at once, now and then fails to lay out a
  // new one's address space before any of the program runs ("err:virtual:
  // ... failed to map the shared user data", status 1): nothing ran, so the
  // start is tried again.
  auto failed_to_start = [](const Outcome& outcome) {
    return under_wine() && outcome.status == 1 && outcome.out.empty() &&
           outcome.err.starts_with("err:virtual:") &&
           outcome.err.find("failed to map the shared user data") != std::string::npos;
  };
  for (int attempt = 1;; ++attempt) {
    Outcome outcome = start(invocation).wait();
    if (attempt == 10 || !failed_to_start(outcome)) return outcome;
  }
}

Outcome Running::wait() {
  Outcome outcome;
  drain(out_fd_, err_fd_, outcome.out, outcome.err);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // A timeout, ended by SIGALRM (14), reads as 142.
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

void Sandbox::give_to(const User& user) const {
  ::lchown(home().c_str(), user.uid, user.gid);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home())) {
    ::lchown(entry.path().c_str(), user.uid, user.gid);
  }
}

bool running_as_root() { return ::geteuid() == 0; }

std::optional<User> unprivileged_user() {
  if (!running_as_root()) return User{::geteuid(), ::getegid()};
  const passwd* nobody = ::getpwnam("nobody");
  // An entry with uid 0 would still be root, so it counts as no account.
  if (!nobody || nobody->pw_uid == 0) return std::nullopt;
  return User{nobody->pw_uid, nobody->pw_gid};
}

}  // namespace e2e

}  // namespace vorn
