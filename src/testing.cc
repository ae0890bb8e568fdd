#include "testing.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vorn::test {

namespace stdfs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (stdfs::temp_directory_path() / "vorn-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp " << pattern << " failed";
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may leave directories that cannot be written or read; made
  // removable first.
  for (auto it = stdfs::recursive_directory_iterator(path_, ignored);
       it != stdfs::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) ::chmod(it->path().c_str(), 0700);
  }
  stdfs::remove_all(path_, ignored);
}

ScopedHome::ScopedHome(const std::optional<std::string>& value) {
  if (const char* former = std::getenv("HOME")) saved_ = former;
  set(value);
}

ScopedHome::~ScopedHome() { set(saved_); }

void ScopedHome::set(const std::optional<std::string>& value) const {
  if (value) {
    ::setenv("HOME", value->c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
}

namespace {

constexpr const char* kTestEntries =
    "vorn-8|eight colours,\n"
    "\tcolors#8, setaf=\\E[3%p1%dm, setab=\\E[4%p1%dm, sgr0=\\E[0m,\n"
    "vorn-4|four colours,\n"
    "\tcolors#4, setaf=\\E[3%p1%dm, setab=\\E[4%p1%dm, sgr0=\\E[0m,\n"
    "vorn-nosgr0|no sgr0 but sgr,\n"
    "\tcolors#8, setaf=\\E[3%p1%dm, setab=\\E[4%p1%dm,\n"
    "\tsgr=\\E[0%?%p1%t;7%;m, op=\\E[39;49m,\n"
    "vorn-op|only op,\n"
    "\tcolors#8, setaf=\\E[3%p1%dm, setab=\\E[4%p1%dm, op=\\E[39;49m,\n"
    "vorn-plain|no reset at all,\n"
    "\tcolors#256, setaf=\\E[38;5;%p1%dm, setab=\\E[48;5;%p1%dm,\n"
    "vorn-direct|numbers past 16 bits,\n"
    "\tcolors#0x1000000, setaf=\\E[38;2;%p1%dm, setab=\\E[48;2;%p1%dm, sgr0=\\E[m,\n";

}  // namespace

::testing::AssertionResult compile_terminfo(const std::string& directory,
                                            const std::string& source) {
  std::string file = directory + "/entries.src";
  std::ofstream(file) << source;
  std::string command = "tic -o '" + directory + "' '" + file + "' 2>/dev/null";
  int status = std::system(command.c_str());
  stdfs::remove(file);
  if (status != 0) {
    return ::testing::AssertionFailure() << "tic exited with " << status << " on\n" << source;
  }
  return ::testing::AssertionSuccess();
}

TestTerminfoDatabase::TestTerminfoDatabase() {
  EXPECT_TRUE(compile_terminfo(path(), kTestEntries));
}

std::string TestTerminfoDatabase::compiled(const std::string& name) const {
  return read_whole_file(at(name.substr(0, 1) + "/" + name));
}

}  // namespace vorn::test
