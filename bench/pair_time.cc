// pair_time RUNS BASELINE... :: COMMAND...: times COMMAND against BASELINE
// in pairs, one run of each after the other, so that both meet the same load
// of a shared machine; prints the median seconds of each and the median of
// the per-pair ratio COMMAND / BASELINE, on one line.
//
// A command is one or more programs run one after the other, separated by a
// lone ";"; "> FILE" after a program sends its standard output to FILE, else
// it goes to /dev/null. Programs are started directly, without a shell, so
// that no shell's start-up is timed. Three pairs are run first, untimed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Program {
  std::vector<char*> argv;
  const char* output = "/dev/null";
};

using Command = std::vector<Program>;

Command parse_command(char** begin, char** end) {
  Command command(1);
  for (char** arg = begin; arg != end; ++arg) {
    std::string word = *arg;
    if (word == ";") {
      command.emplace_back();
    } else if (word == ">" && arg + 1 != end) {
      command.back().output = *++arg;
    } else {
      command.back().argv.push_back(*arg);
    }
  }
  for (Program& program : command) program.argv.push_back(nullptr);
  return command;
}

void run_program(const Program& program) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, program.output,
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  if (posix_spawnp(&pid, program.argv[0], &actions, nullptr, program.argv.data(), environ) != 0) {
    std::perror(program.argv[0]);
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  int status;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "pair_time: %s failed\n", program.argv[0]);
    std::exit(1);
  }
}

double run_seconds(const Command& command) {
  auto start = std::chrono::steady_clock::now();
  for (const Program& program : command) run_program(program);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::ranges::sort(values);
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  char** separator = std::find(argv + 2, argv + argc, std::string("::"));
  if (argc < 5 || separator == argv + argc || separator == argv + 2 ||
      separator + 1 == argv + argc) {
    std::fprintf(stderr, "usage: %s RUNS BASELINE... :: COMMAND...\n", argv[0]);
    return 2;
  }
  int runs = std::atoi(argv[1]);
  Command baseline = parse_command(argv + 2, separator);
  Command command = parse_command(separator + 1, argv + argc);
  for (int i = 0; i < 3; ++i) run_seconds(baseline), run_seconds(command);
  std::vector<double> a, b, ratios;
  for (int i = 0; i < runs; ++i) {
    // Which goes first alternates, so that neither always follows the other.
    double first, second;
    if (i % 2 == 0) {
      first = run_seconds(baseline);
      second = run_seconds(command);
    } else {
      second = run_seconds(command);
      first = run_seconds(baseline);
    }
    a.push_back(first);
    b.push_back(second);
    ratios.push_back(second / first);
  }
  std::printf("%.6f %.6f %.4f\n", median(a), median(b), median(ratios));
  return 0;
}
