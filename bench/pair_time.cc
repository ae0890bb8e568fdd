// pair_time RUNS BASELINE... :: COMMAND...: times COMMAND against BASELINE
// in pairs, one run of each after the other, so that both meet the same load
// of a shared machine. Prints on one line the median of each side's wall
// time, the median of the per-pair ratio COMMAND / BASELINE, the median of
// each side's CPU time (user + system) and the median of each side's peak
// resident set: seconds, seconds, ratio, seconds, seconds, bytes, bytes.
//
// A command is one or more programs run one after the other, separated by a
// lone ";"; "> FILE" after a program sends its standard output to FILE, else
// it goes to /dev/null. Programs are started directly, without a shell, so
// that no shell's start-up is timed. A command's CPU time is its programs'
// sum, its peak resident set the largest of theirs. Three pairs are run
// first, untimed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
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

// What one run of a command took.
struct Run {
  double wall_seconds = 0;
  double cpu_seconds = 0;
  double peak_bytes = 0;
};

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

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// Runs one program to its end and adds its CPU time and peak resident set to
// `run`.
void run_program(const Program& program, Run& run) {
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
  rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "pair_time: %s failed\n", program.argv[0]);
    std::exit(1);
  }
  run.cpu_seconds += seconds(usage.ru_utime) + seconds(usage.ru_stime);
  // Linux gives ru_maxrss in KiB.
  run.peak_bytes = std::max(run.peak_bytes, static_cast<double>(usage.ru_maxrss) * 1024);
}

Run run_command(const Command& command) {
  Run run;
  auto start = std::chrono::steady_clock::now();
  for (const Program& program : command) run_program(program, run);
  run.wall_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return run;
}

double median(std::vector<double> values) {
  std::ranges::sort(values);
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The median of one measure of a side's runs.
double median_of(const std::vector<Run>& runs, double Run::*measure) {
  std::vector<double> values;
  for (const Run& run : runs) values.push_back(run.*measure);
  return median(std::move(values));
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
  if (runs < 1) {
    std::fprintf(stderr, "pair_time: RUNS must be at least 1, not '%s'\n", argv[1]);
    return 2;
  }
  Command baseline = parse_command(argv + 2, separator);
  Command command = parse_command(separator + 1, argv + argc);
  for (int i = 0; i < 3; ++i) run_command(baseline), run_command(command);
  std::vector<Run> a, b;
  std::vector<double> ratios;
  for (int i = 0; i < runs; ++i) {
    // Which goes first alternates, so that neither always follows the other.
    Run first, second;
    if (i % 2 == 0) {
      first = run_command(baseline);
      second = run_command(command);
    } else {
      second = run_command(command);
      first = run_command(baseline);
    }
    a.push_back(first);
    b.push_back(second);
    ratios.push_back(second.wall_seconds / first.wall_seconds);
  }
  std::printf("%.6f %.6f %.4f %.6f %.6f %.0f %.0f\n", median_of(a, &Run::wall_seconds),
              median_of(b, &Run::wall_seconds), median(ratios), median_of(a, &Run::cpu_seconds),
              median_of(b, &Run::cpu_seconds), median_of(a, &Run::peak_bytes),
              median_of(b, &Run::peak_bytes));
  return 0;
}
