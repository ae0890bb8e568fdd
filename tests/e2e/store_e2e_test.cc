// The project store end to end: the six project commands, loading and saving
// the active pool, the error report, and what survives failed and concurrent
// saves. Files on disk are compared byte for byte.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "elo_data.h"
#include "harness.h"
#include "platform.h"
#include "store_fixture.h"
#include "testing.h"

namespace vorn {

namespace e2e {
namespace {

namespace stdfs = std::filesystem;

// The two lines come from two steps: the project with its empty pool is made first, then the
// config that names it is written.
TEST(StoreE2E, InitFromFreshHome) {
  Sandbox sandbox;
  expect_outcome(sandbox.run({"init", "club"}),
                 "Project 'club' has been initialized.\nProject 'club' has been activated.\n", "",
                 0);
  EXPECT_EQ(sandbox.read_file(data_file("club")), pool_text({}));
  EXPECT_EQ(sandbox.read_file(kConfig), config_naming("club"));
  // The listings are compared whole, so a lock file or a temporary file left behind at any level
  // would show.
  EXPECT_EQ(names_in(sandbox.home()), std::vector<std::string>{".vorn"});
  EXPECT_EQ(names_in(sandbox.path(".vorn")), (std::vector<std::string>{"config.json", "projects"}));
  EXPECT_EQ(names_in(sandbox.path(kProjects)), std::vector<std::string>{"club"});
  EXPECT_EQ(names_in(sandbox.path(kProjects + "/club")), std::vector<std::string>{"elo_data.json"});

  // New directories and files get the usual bits minus the umask: with a umask of 022 that is 0755
  // and 0644. A file created with narrower bits and moved into place unchanged would fail here.
  unsigned mask = current_umask();
  for (const std::string& dir : {std::string(".vorn"), kProjects, kProjects + "/club"}) {
    EXPECT_EQ(mode_of(sandbox.path(dir)), 0777u & ~mask) << dir;
  }
  EXPECT_EQ(mode_of(sandbox.path(data_file("club"))), 0666u & ~mask);
  EXPECT_EQ(mode_of(sandbox.path(kConfig)), 0666u & ~mask);
}

// A plain file takes the name just as a directory does, and init must neither replace it nor
// activate it.
TEST(StoreE2E, InitOfAnExistingNameChangesNothing) {
  for (bool as_file : {false, true}) {
    Sandbox sandbox;
    if (as_file) {
      sandbox.write_file(kProjects + "/club", "not a project");
    } else {
      sandbox.make_dir(kProjects + "/club");
    }
    auto before = snapshot(sandbox);
    expect_outcome(sandbox.run({"init", "club"}), "", "Error: Project 'club' already exists.\n", 1);
    EXPECT_EQ(snapshot(sandbox), before);
  }
}

TEST(PosixStoreE2E, InitOverADanglingLinkFailsToCreateTheDirectory) {
  Sandbox sandbox;
  sandbox.make_dir(kProjects);
  stdfs::create_symlink("nowhere", sandbox.path(kProjects + "/club"));
  expect_outcome(sandbox.run({"init", "club"}), "",
                 "Error: Failed to create project directory at " +
                     quoted(sandbox.path(kProjects + "/club")) +
                     "\n\nCaused by:\n    File exists (os error 17)\n",
                 1);
}

// A file whose path the system refuses as too long (PATH_MAX with its NUL)
// is not created, as creating it by its path would not be, though the save
// names it relative to its directory; a path one byte shorter is taken.
// init keeps the project directory it made.
TEST(PosixStoreE2E, FilesWhosePathIsTooLongAreNotCreated) {
  const std::string too_long = "\n\nCaused by:\n    File name too long (os error 36)\n";
  const size_t data_file_tail = std::string("/" + data_file("club")).size();
  const size_t config_tail = std::string("/" + kConfig).size();
  for (size_t shorter : {0, 1}) {
    const std::string label = shorter ? "a byte short of the limit" : "at the limit";
    {
      Sandbox sandbox;
      std::string home = directory_of_length(sandbox, PATH_MAX - shorter - data_file_tail);
      auto run = [&](std::vector<std::string> args) {
        return sandbox.run(Invocation{.args = std::move(args), .env = {{"HOME", home}}});
      };
      if (shorter) {
        expect_outcome(run({"init", "club"}),
                       "Project 'club' has been initialized.\nProject 'club' has been activated.\n",
                       "", 0, label);
        expect_outcome(run({"add", "alice"}), "Player with ID 'alice' added.\n", "", 0, label);
      } else {
        expect_outcome(run({"init", "club"}), "",
                       "Error: Failed to create Elo data file at " +
                           quoted(home + "/" + data_file("club")) + too_long,
                       1, label);
        EXPECT_EQ(names_in(home + "/" + kProjects + "/club"), std::vector<std::string>{}) << label;
        EXPECT_EQ(names_in(home + "/.vorn"), std::vector<std::string>{"projects"}) << label;
      }
    }
    {
      Sandbox sandbox;
      std::string home = directory_of_length(sandbox, PATH_MAX - shorter - config_tail);
      stdfs::create_directories(home + "/" + kProjects + "/c");
      auto run = [&](std::vector<std::string> args) {
        return sandbox.run(Invocation{.args = std::move(args), .env = {{"HOME", home}}});
      };
      if (shorter) {
        expect_outcome(run({"activate", "c"}), "Project 'c' has been activated.\n", "", 0, label);
        expect_outcome(run({"whoami"}), "Active project: c\n", "", 0, label);
        expect_outcome(run({"deactivate"}), "Project has been deactivated.\n", "", 0, label);
      } else {
        expect_outcome(
            run({"activate", "c"}), "",
            "Error: Failed to create config file at " + quoted(home + "/" + kConfig) + too_long, 1,
            label);
        expect_outcome(run({"whoami"}), "No active project.\n", "", 0, label);
      }
    }
  }
}

TEST(StoreE2E, InitWhoseActivationFailsKeepsTheProject) {
  Sandbox sandbox;
  sandbox.make_dir(kConfig);  // a config that cannot be read
  // Windows refuses to open a directory as a file, where POSIX refuses to read it.
  expect_outcome(sandbox.run({"init", "club"}), "Project 'club' has been initialized.\n",
                 by_system("Error: Is a directory (os error 21)\n",
                           "Error: Failed to open config file at " + quoted(sandbox.path(kConfig)) +
                               "\n\nCaused by:\n    Access is denied. (os error 5)\n"),
                 1);
  EXPECT_EQ(sandbox.read_file(data_file("club")), pool_text({}));
  expect_outcome(sandbox.run({"init", "club"}), "", "Error: Project 'club' already exists.\n", 1);
}

TEST(StoreE2E, NamesBreakingTheRuleAreRefusedBeforeAnyEffect) {
  struct Case {
    std::string name;
    std::string refusal;
  };
  std::vector<Case> cases = {
      {"", "Error: Invalid project name '': a project name must not be empty.\n"},
      {".", "Error: Invalid project name '.': a project name must not be '.' or '..'.\n"},
      {"..", "Error: Invalid project name '..': a project name must not be '.' or '..'.\n"},
      {"a/b", "Error: Invalid project name 'a/b': a project name must not contain '/'.\n"},
      {"club/", "Error: Invalid project name 'club/': a project name must not contain '/'.\n"},
  };
  for (const Case& c : cases) {
    Sandbox fresh;
    expect_outcome(fresh.run({"init", c.name}), "", c.refusal, 1, "fresh init " + c.name);
    EXPECT_TRUE(snapshot(fresh).empty()) << c.name;

    // With a project active, so that a delete which went ahead would show.
    Sandbox sandbox;
    run_ok(sandbox, {"init", "club"});
    sandbox.make_dir(kProjects + "/a");
    auto before = snapshot(sandbox);
    for (std::string command : {"init", "activate", "delete"}) {
      expect_outcome(sandbox.run({command, c.name}), "", c.refusal, 1, command + " " + c.name);
      EXPECT_EQ(snapshot(sandbox), before) << command << " " << c.name;
    }
  }

  // A name that is not UTF-8 does not get past the command line (Windows
  // arguments are UTF-16: there, every name is text).
  if (under_wine()) return;
  Sandbox sandbox;
  EXPECT_EQ(sandbox.run({"init", "caf\xE9"}).status, 2);
  EXPECT_TRUE(snapshot(sandbox).empty());
}

TEST(StoreE2E, Activate) {
  Sandbox sandbox;
  // The project is looked up before the config is written, so a wrong name leaves no trace.
  expect_outcome(sandbox.run({"activate", "ghost"}), "", "Error: Project 'ghost' does not exist.\n",
                 1);
  EXPECT_TRUE(snapshot(sandbox).empty());

  // Only the directory is looked at, whatever kind of entry it is.
  sandbox.make_dir(kProjects + "/empty");
  sandbox.write_file(kProjects + "/notes", "");
  // Activation needs only an entry of that name: neither a missing data file nor a plain file in
  // place of the project stops it.
  for (std::string name : {"empty", "notes"}) {
    expect_outcome(sandbox.run({"activate", name}), "Project '" + name + "' has been activated.\n",
                   "", 0, name);
    EXPECT_EQ(sandbox.read_file(kConfig), config_naming(name));
  }
  // The active project is now "notes", a plain file. The path of its data file leads through that
  // file, and this counts as a missing data file.
  expect_outcome(sandbox.run({"head"}), "", "Error: Elo data file not found for active project.\n",
                 1);

  // Activating the active project again rewrites the file in its own form.
  sandbox.write_file(kConfig, "[\"notes\"]");
  // The file is written even though the active name stays the same.
  expect_outcome(sandbox.run({"activate", "notes"}), "Project 'notes' has been activated.\n", "",
                 0);
  EXPECT_EQ(sandbox.read_file(kConfig), config_naming("notes"));
}

TEST(StoreE2E, ListEmptyCases) {
  Sandbox sandbox;
  expect_outcome(sandbox.run({"list"}), "No projects found.\n", "", 0, "no directory");
  EXPECT_TRUE(snapshot(sandbox).empty());

  sandbox.make_dir(kProjects);
  expect_outcome(sandbox.run({"list"}), "No projects found.\n", "", 0, "empty directory");

  // An entry whose name is not UTF-8 is left out (Windows names are UTF-16).
  if (under_wine()) return;
  sandbox.make_dir(kProjects + "/bad\xFF");
  expect_outcome(sandbox.run({"list"}), "No projects found.\n", "", 0, "only a non-UTF-8 name");
}

TEST(PosixStoreE2E, ListShowsEntriesInDirectoryOrder) {
  Sandbox sandbox;
  sandbox.make_dir("elsewhere");
  std::map<std::string, std::string> lines = {
      {"club", "  - club\n"},
      {".hidden", "  - .hidden\n"},
      {"zeta", "  - zeta\n"},
      {"notes", "  - notes (file)\n"},
      {"linked", "  - linked\n"},
      {"broken", "  - broken (file)\n"},
      {"bad\xFF", ""},
      {"caf\xC3\xA9", "  - caf\xC3\xA9\n"},
      {"to_file", "  - to_file (file)\n"},
  };
  for (std::string dir : {"club", ".hidden", "zeta", "bad\xFF", "caf\xC3\xA9"}) {
    sandbox.make_dir(kProjects + "/" + dir);
  }
  sandbox.write_file(kProjects + "/notes", "");
  stdfs::create_symlink(sandbox.path("elsewhere"), sandbox.path(kProjects + "/linked"));
  stdfs::create_symlink("nowhere", sandbox.path(kProjects + "/broken"));
  stdfs::create_symlink("notes", sandbox.path(kProjects + "/to_file"));

  std::string expected = "Projects:\n";
  DIR* dir = ::opendir(sandbox.path(kProjects).c_str());
  ASSERT_NE(dir, nullptr);
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") expected += lines.at(name);
  }
  ::closedir(dir);

  expect_outcome(sandbox.run({"list"}), expected, "", 0);
}

TEST(StoreE2E, ListWithAFileInPlaceOfTheProjectsDirectory) {
  Sandbox sandbox;
  sandbox.write_file(kProjects, "");
  expect_outcome(sandbox.run({"list"}), "",
                 by_system("Error: Not a directory (os error 20)\n",
                           "Error: The filename, directory name, or volume label syntax is "
                           "incorrect. (os error 123)\n"),
                 1);
}

// The name comes from the config alone: whoami does not look whether the project still exists. A
// missing config and a null name give the same answer, and asking creates nothing.
TEST(StoreE2E, Whoami) {
  Sandbox sandbox;
  expect_outcome(sandbox.run({"whoami"}), "No active project.\n", "", 0, "no config");
  EXPECT_TRUE(snapshot(sandbox).empty());

  sandbox.write_file(kConfig, config_naming("gone"));
  expect_outcome(sandbox.run({"whoami"}), "Active project: gone\n", "", 0, "missing project");
  sandbox.write_file(kConfig, kNoActive);
  expect_outcome(sandbox.run({"whoami"}), "No active project.\n", "", 0, "null");
}

TEST(StoreE2E, ConfigThatDoesNotParse) {
  struct Case {
    std::string content;
    std::string report;
  };
  // The whole file is checked for UTF-8 before its content is judged. So a bad byte in an
  // unrelated member, or after a name of the wrong type, gives the same report as one inside the
  // name. An empty file is a parse error at column 0, not a config with nothing active.
  std::vector<Case> cases = {
      {"x",
       "Error: Failed to parse config file\n\nCaused by:\n    expected value at line 1 column 1\n"},
      {"",
       "Error: Failed to parse config file\n\nCaused by:\n"
       "    EOF while parsing a value at line 1 column 0\n"},
      {"{\"active_project\": \"caf\xE9\"}", "Error: stream did not contain valid UTF-8\n"},
      {"{\"other\": [\"caf\xE9\"]}", "Error: stream did not contain valid UTF-8\n"},
      {"{\"active_project\": 1}\xE9", "Error: stream did not contain valid UTF-8\n"},
  };
  for (const Case& c : cases) {
    Sandbox sandbox;
    sandbox.write_file(kConfig, c.content);
    // Commands that read the config stop there, before any output or change. For delete this
    // matters most, since it deactivates before it removes anything.
    for (std::vector<std::string> args : {std::vector<std::string>{"whoami"},
                                          {"deactivate"},
                                          {"add", "alice"},
                                          {"delete", "club"}}) {
      expect_outcome(sandbox.run(args), "", c.report, 1, args[0] + " on " + c.content);
    }
    EXPECT_EQ(sandbox.read_file(kConfig), c.content);
  }
}

// Whether addr2line names one of vorn's functions at an offset that a
// backtrace of vorn.exe gives as "vorn.exe+0x..." from the image's base (the
// linker's default).
bool names_a_vorn_function(const std::string& backtrace) {
  std::regex offset(R"(vorn\.exe\+(0x[0-9a-f]+))");
  uint64_t base = 0x140000000;
  std::string command = std::string("x86_64-w64-mingw32-addr2line -Cfe ") + binary();
  for (std::sregex_iterator it(backtrace.begin(), backtrace.end(), offset), end; it != end; ++it) {
    char address[32];
    std::snprintf(address, sizeof address, " 0x%llx",
                  static_cast<unsigned long long>(base + std::stoull((*it)[1].str(), nullptr, 16)));
    command += address;
  }
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return false;
  std::string names;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) names.append(buffer, n);
  ::pclose(pipe);
  return names.find("vorn::") != std::string::npos;
}

TEST(StoreE2E, BacktraceSwitches) {
  const std::string report =
      "Error: Failed to parse config file\n\nCaused by:\n    expected value at line 1 column 1\n";
  struct Case {
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    bool backtrace;
  };
  std::vector<Case> cases = {
      {{}, false},
      {{{"VORN_BACKTRACE", "1"}}, true},
      {{{"VORN_BACKTRACE", "0"}}, false},
      {{{"VORN_ERROR_BACKTRACE", "1"}}, true},
      {{{"VORN_ERROR_BACKTRACE", "0"}, {"VORN_BACKTRACE", "1"}}, false},
      {{{"VORN_ERROR_BACKTRACE", "full"}, {"VORN_BACKTRACE", "0"}}, true},
  };
  Sandbox sandbox;
  sandbox.write_file(kConfig, "x");
  for (const Case& c : cases) {
    Outcome outcome = sandbox.run(Invocation{.args = {"whoami"}, .env = c.env});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    if (!c.backtrace) {
      EXPECT_EQ(outcome.err, report);
      continue;
    }
    std::string prefix = report.substr(0, report.size() - 1) + "\n\nStack backtrace:\n";
    ASSERT_TRUE(outcome.err.starts_with(prefix)) << outcome.err;
    ASSERT_GT(outcome.err.size(), prefix.size() + 1);
    EXPECT_TRUE(outcome.err.ends_with("\n"));
    EXPECT_NE(outcome.err[outcome.err.size() - 2], ' ');
    EXPECT_NE(outcome.err[outcome.err.size() - 2], '\n');
    // Frames of vorn's own functions are named from the dynamic symbol
    // table; vorn.exe's are offsets in it, which addr2line names.
    EXPECT_TRUE(under_wine() ? names_a_vorn_function(outcome.err)
                             : outcome.err.find(": vorn::") != std::string::npos)
        << outcome.err;
  }
}

TEST(StoreE2E, Deactivate) {
  Sandbox sandbox;
  // With nothing to deactivate no config is written, so a fresh home stays empty.
  expect_outcome(sandbox.run({"deactivate"}), "No active project to deactivate.\n", "", 0);
  EXPECT_TRUE(snapshot(sandbox).empty());

  // A hand-written file with nothing active is left as it is.
  sandbox.write_file(kConfig, "{ \"other\": 1 }");
  expect_outcome(sandbox.run({"deactivate"}), "No active project to deactivate.\n", "", 0);
  EXPECT_EQ(sandbox.read_file(kConfig), "{ \"other\": 1 }");

  sandbox.write_file(kConfig, config_naming("gone"));
  // The named project need not exist. The file stays and says that nothing is active; it is not
  // removed.
  expect_outcome(sandbox.run({"deactivate"}), "Project has been deactivated.\n", "", 0);
  EXPECT_EQ(sandbox.read_file(kConfig), kNoActive);
}

// Delete first clears the active project and then removes the tree, which the two lines of output
// show. Whatever the user put into the project goes with it, at any depth, while the projects
// directory itself stays.
TEST(StoreE2E, DeleteTheActiveProject) {
  Sandbox sandbox;
  run_ok(sandbox, {"init", "club"});
  run_ok(sandbox, {"add", "alice"});
  sandbox.make_dir(kProjects + "/club/nested/deeper");
  sandbox.write_file(kProjects + "/club/nested/deeper/file", "x");
  expect_outcome(sandbox.run({"delete", "club"}),
                 "Project has been deactivated.\nProject 'club' has been deleted.\n", "", 0);
  EXPECT_EQ(names_in(sandbox.path(kProjects)), std::vector<std::string>{});
  EXPECT_EQ(sandbox.read_file(kConfig), kNoActive);
}

// The second init made "club" active, yet deleting "old" clears it: the deactivation does not
// depend on which project is named.
TEST(StoreE2E, DeleteAnotherProjectClearsTheActiveOne) {
  Sandbox sandbox;
  run_ok(sandbox, {"init", "old"});
  run_ok(sandbox, {"init", "club"});
  expect_outcome(sandbox.run({"delete", "old"}),
                 "Project has been deactivated.\nProject 'old' has been deleted.\n", "", 0);
  EXPECT_EQ(names_in(sandbox.path(kProjects)), std::vector<std::string>{"club"});
  EXPECT_EQ(sandbox.read_file(kConfig), kNoActive);
}

// The deactivation comes before the check that the project exists, so a mistyped name still clears
// the active project. The config is saved by then, and the error does not bring it back.
TEST(StoreE2E, DeleteOfAMissingProjectStillDeactivates) {
  struct Case {
    bool active;
    std::string out;
  };
  for (const Case& c : std::vector<Case>{{false, "No active project to deactivate.\n"},
                                         {true, "Project has been deactivated.\n"}}) {
    Sandbox sandbox;
    if (c.active) sandbox.write_file(kConfig, config_naming("club"));
    stdfs::create_directories(sandbox.path(kProjects));
    stdfs::create_symlink("nowhere", sandbox.path(kProjects + "/ghost"));  // dangling: missing
    expect_outcome(sandbox.run({"delete", "ghost"}), c.out,
                   "Error: Project 'ghost' does not exist.\n", 1);
    if (c.active) {
      EXPECT_EQ(sandbox.read_file(kConfig), kNoActive);
    }
    // The link counts as missing because its target is, but it is left in place.
    EXPECT_TRUE(sandbox.exists(kProjects + "/ghost"));
  }
}

TEST(PosixStoreE2E, DeleteRemovesALinkAndNeverItsTarget) {
  Sandbox sandbox;
  sandbox.write_file("elsewhere/club/elo_data.json", pool_text({"alice"}));
  sandbox.write_file("elsewhere/file", "precious");
  sandbox.make_dir(kProjects + "/real");
  stdfs::create_symlink(sandbox.path("elsewhere/club"), sandbox.path(kProjects + "/club"));
  stdfs::create_symlink(sandbox.path("elsewhere/file"), sandbox.path(kProjects + "/filelink"));
  stdfs::create_symlink(sandbox.path("elsewhere"), sandbox.path(kProjects + "/real/inner"));
  auto outside = [&] {
    auto all = snapshot(sandbox);
    std::erase_if(all, [](const auto& entry) { return !entry.first.starts_with("elsewhere"); });
    return all;
  };
  auto before = outside();

  for (std::string name : {"club", "filelink", "real"}) {
    expect_outcome(sandbox.run({"delete", name}),
                   "No active project to deactivate.\nProject '" + name + "' has been deleted.\n",
                   "", 0, name);
    EXPECT_FALSE(sandbox.exists(kProjects + "/" + name)) << name;
  }
  EXPECT_EQ(outside(), before);
}

TEST(StoreE2E, DeleteOfAPlainFileFailsAfterDeactivating) {
  Sandbox sandbox;
  sandbox.write_file(kConfig, config_naming("notes"));
  sandbox.write_file(kProjects + "/notes", "keep me");
  expect_outcome(sandbox.run({"delete", "notes"}), "Project has been deactivated.\n",
                 "Error: Failed to delete project directory at " +
                     quoted(sandbox.path(kProjects + "/notes")) + "\n\nCaused by:\n    " +
                     by_system("Not a directory (os error 20)",
                               "The directory name is invalid. (os error 267)") +
                     "\n",
                 1);
  EXPECT_EQ(sandbox.read_file(kProjects + "/notes"), "keep me");
  EXPECT_EQ(sandbox.read_file(kConfig), kNoActive);
}

// delete stays on the project's own file system: a project that is a mount
// point, or holds one at any depth, is refused before anything is removed,
// in it or beyond it. Each mount is made in a mount namespace of the
// binary's own. Most are bind mounts of the sandbox's own file system, which
// only a mount id tells apart: their device is the same.
TEST(PosixStoreE2E, DeleteNeverCrossesAMount) {
  if (!running_as_root()) GTEST_SKIP() << "bind mounts need root (in a mount namespace)";
  struct Case {
    std::string label;
    std::string source;  // bound over the target; in the home, or "/dev/shm"
    std::string target;
  };
  const std::string other = "other/" + kProjects + "/q";
  for (const Case& c : std::vector<Case>{
           {"the project is another home's", other, kProjects + "/p"},
           {"another home's project deep inside", other, kProjects + "/p/a/b/c"},
           {"another home's data file inside", other + "/elo_data.json",
            kProjects + "/p/a/elo_data.json"},
           {"a directory of another file system inside", "/dev/shm", kProjects + "/p/a/b"},
       }) {
    Sandbox sandbox;
    std::string source = sandbox.path(c.source);
    // A directory of /dev/shm's, for the last case, removed with the case.
    struct Shared {
      std::string path;
      ~Shared() {
        std::error_code ignored;
        if (!path.empty()) stdfs::remove_all(path, ignored);
      }
    } shared;
    if (c.source == "/dev/shm") {
      struct stat shm, home;
      if (::stat("/dev/shm", &shm) != 0 || ::stat(sandbox.home().c_str(), &home) != 0 ||
          shm.st_dev == home.st_dev) {
        std::cout << "[  SKIPPED ] " << c.label << ": /dev/shm is no file system of its own\n";
        continue;
      }
      std::string made = "/dev/shm/vorn-test-XXXXXX";
      ASSERT_NE(::mkdtemp(made.data()), nullptr);
      shared.path = source = made;
      std::ofstream(made + "/keep") << "precious";
    } else if (mount_identity() == MountIdentity::kDevice) {
      std::cout << "[  SKIPPED ] " << c.label
                << ": this build tells mounts apart by their device only, which a bind mount of "
                   "the same file system shares\n";
      continue;
    }
    for (std::vector<std::string> args : {std::vector<std::string>{"init", "q"}, {"add", "bob"}}) {
      Outcome made =
          sandbox.run(Invocation{.args = args, .env = {{"HOME", sandbox.path("other")}}});
      ASSERT_EQ(made.status, 0) << made.err;
    }
    run_ok(sandbox, {"init", "p"});
    sandbox.write_file(kProjects + "/p/a/elo_data.json", pool_text({"alice"}));
    sandbox.make_dir(kProjects + "/p/a/b/c");
    auto before = snapshot(sandbox);

    Outcome outcome = sandbox.run(
        Invocation{.args = {"delete", "p"}, .bind_mounts = {{source, sandbox.path(c.target)}}});
    if (outcome.status == 124) {
      GTEST_SKIP() << "cannot bind-mount in a mount namespace of the binary's own (unshare -m)";
    }
    expect_outcome(outcome, "Project has been deactivated.\n",
                   "Error: Failed to delete project directory at " +
                       quoted(sandbox.path(kProjects + "/p")) +
                       "\n\nCaused by:\n    Device or resource busy (os error 16)\n",
                   1, c.label);
    auto after = snapshot(sandbox);
    EXPECT_EQ(after[kConfig].substr(after[kConfig].find(": ")), ": " + kNoActive) << c.label;
    after[kConfig] = before[kConfig];
    EXPECT_EQ(after, before) << c.label;
    if (!shared.path.empty()) {
      EXPECT_EQ(test::read_whole_file(shared.path + "/keep"), "precious") << c.label;
    }
  }
}

// Each add loads the pool and writes all of it again, with the new player at the end.
TEST(StoreE2E, AddSavesTheWholePool) {
  Sandbox sandbox;
  run_ok(sandbox, {"init", "club"});
  run_ok(sandbox, {"add", "alice"});
  EXPECT_EQ(sandbox.read_file(data_file("club")), pool_text({"alice"}));
  run_ok(sandbox, {"add", "bob"});
  EXPECT_EQ(sandbox.read_file(data_file("club")), pool_text({"alice", "bob"}));
  // Only the data file is in the project: no lock file, no temporary file.
  EXPECT_EQ(names_in(sandbox.path(kProjects + "/club")), std::vector<std::string>{"elo_data.json"});
  EXPECT_EQ(names_in(sandbox.path(".vorn")), (std::vector<std::string>{"config.json", "projects"}));
}

TEST(StoreE2E, LoadFailuresLeaveTheDataFileAlone) {
  struct Case {
    std::string label;
    std::string content;  // written as the data file; "" with `as_dir` makes a directory
    bool as_dir;
    std::string report;
  };
  std::vector<Case> cases = {
      {"empty", "", false,
       "Error: Failed to parse Elo data file\n\nCaused by:\n"
       "    EOF while parsing a value at line 1 column 0\n"},
      {"not UTF-8", "{\"players\": [\"\xFF\"]}", false,
       "Error: stream did not contain valid UTF-8\n"},
      // Not being UTF-8 is the first fault, wherever the bytes stand.
      {"not UTF-8 in a skipped member", "{\"players\": [], \"note\": \"caf\xE9\"}", false,
       "Error: stream did not contain valid UTF-8\n"},
      {"not UTF-8 outside strings", "{\"players\": []}\xFF", false,
       "Error: stream did not contain valid UTF-8\n"},
      {"not UTF-8 after a fault", "{\"players\": [}\n\"\xC3\"", false,
       "Error: stream did not contain valid UTF-8\n"},
      {"directory", "", true, "Error: Is a directory (os error 21)\n"},
  };
  for (Case& c : cases) {
    Sandbox sandbox;
    if (c.as_dir && under_wine()) {
      // Windows refuses to open a directory as a file.
      c.report = "Error: Failed to open Elo data file at " +
                 quoted(sandbox.path(data_file("club"))) +
                 "\n\nCaused by:\n    Access is denied. (os error 5)\n";
    }
    sandbox.write_file(kConfig, config_naming("club"));
    if (c.as_dir) {
      sandbox.make_dir(data_file("club"));
    } else {
      sandbox.write_file(data_file("club"), c.content);
    }
    auto before = snapshot(sandbox);
    expect_outcome(sandbox.run({"add", "alice"}), "", c.report, 1, c.label);
    EXPECT_EQ(snapshot(sandbox), before) << c.label;
  }

  Sandbox missing;
  missing.write_file(kConfig, config_naming("club"));
  missing.make_dir(kProjects + "/club");
  expect_outcome(missing.run({"add", "alice"}), "",
                 "Error: Elo data file not found for active project.\n", 1);
  EXPECT_EQ(names_in(missing.path(kProjects + "/club")), std::vector<std::string>{});
}

TEST(PosixStoreE2E, SavesWriteThroughSymbolicLinks) {
  Sandbox sandbox;
  run_ok(sandbox, {"init", "club"});
  sandbox.write_file("elsewhere/pool.json", pool_text({}));
  stdfs::remove(sandbox.path(data_file("club")));
  stdfs::create_symlink("../../../elsewhere/pool.json", sandbox.path(data_file("club")));
  stdfs::remove(sandbox.path(kConfig));
  stdfs::create_symlink("../elsewhere/config.json", sandbox.path(kConfig));  // dangling

  run_ok(sandbox, {"activate", "club"});
  EXPECT_TRUE(stdfs::is_symlink(sandbox.path(kConfig)));
  EXPECT_EQ(sandbox.read_file("elsewhere/config.json"), config_naming("club"));

  run_ok(sandbox, {"add", "alice"});
  EXPECT_TRUE(stdfs::is_symlink(sandbox.path(data_file("club"))));
  EXPECT_EQ(sandbox.read_file("elsewhere/pool.json"), pool_text({"alice"}));
  EXPECT_EQ(names_in(sandbox.path("elsewhere")),
            (std::vector<std::string>{"config.json", "pool.json"}));
}

TEST(PosixStoreE2E, SavesKeepPermissionBits) {
  Sandbox sandbox;
  run_ok(sandbox, {"init", "club"});
  ::chmod(sandbox.path(data_file("club")).c_str(), 0604);
  ::chmod(sandbox.path(kConfig).c_str(), 0600);
  run_ok(sandbox, {"add", "alice"});
  run_ok(sandbox, {"activate", "club"});
  EXPECT_EQ(mode_of(sandbox.path(data_file("club"))), 0604u);
  EXPECT_EQ(mode_of(sandbox.path(kConfig)), 0600u);
}

// The set-user-id, set-group-id and sticky bits are kept too, as the owner
// saving their own file meets it (not root, unless there is no other
// account): a process without the right to keep set-id bits clears them
// when it writes a file, as the system does on a plain write.
TEST(PosixStoreE2E, SavesKeepSetIdAndStickyBits) {
  std::optional<User> user = unprivileged_user();
  for (unsigned mode : {04755u, 02750u, 02640u, 01600u, 07700u}) {
    Sandbox sandbox;
    run_ok(sandbox, {"init", "club"});
    // A change of owner clears set-id bits: the bits are given after it.
    if (user) sandbox.give_to(*user);
    for (const std::string& file : {data_file("club"), kConfig}) {
      ASSERT_EQ(::chmod(sandbox.path(file).c_str(), mode), 0);
      ASSERT_EQ(mode_of(sandbox.path(file)), mode) << file;
    }
    for (std::vector<std::string> args :
         {std::vector<std::string>{"add", "alice"}, std::vector<std::string>{"activate", "club"}}) {
      Outcome outcome = sandbox.run(Invocation{.args = args, .user = user});
      EXPECT_EQ(outcome.err, "") << args[0];
      EXPECT_EQ(outcome.status, 0) << args[0];
    }
    EXPECT_EQ(sandbox.read_file(data_file("club")), pool_text({"alice"}));
    auto octal = [](unsigned bits) { return (std::ostringstream() << std::oct << bits).str(); };
    EXPECT_EQ(octal(mode_of(sandbox.path(data_file("club")))), octal(mode));
    EXPECT_EQ(octal(mode_of(sandbox.path(kConfig))), octal(mode));
  }
}

// A home that is not there reads as an empty store, and none of these commands may create it. Only
// init makes directories.
TEST(StoreE2E, HomeThatDoesNotExist) {
  Sandbox sandbox;
  std::string home = sandbox.path("missing/home");
  auto run = [&](std::vector<std::string> args) {
    return sandbox.run(Invocation{.args = std::move(args), .env = {{"HOME", home}}});
  };
  expect_outcome(run({"whoami"}), "No active project.\n", "", 0);
  expect_outcome(run({"list"}), "No projects found.\n", "", 0);
  expect_outcome(run({"deactivate"}), "No active project to deactivate.\n", "", 0);
  expect_outcome(run({"add", "alice"}), "",
                 "Error: No active project. Please activate a project first\n", 1);
  expect_outcome(run({"activate", "club"}), "", "Error: Project 'club' does not exist.\n", 1);
  EXPECT_FALSE(sandbox.exists("missing"));

  // init makes every missing ancestor.
  expect_outcome(run({"init", "club"}),
                 "Project 'club' has been initialized.\nProject 'club' has been activated.\n", "",
                 0);
  EXPECT_EQ(sandbox.read_file("missing/home/" + data_file("club")), pool_text({}));
}

TEST(StoreE2E, HomeBelowAPlainFile) {
  Sandbox sandbox;
  sandbox.write_file("file", "");
  std::string home = sandbox.path("file/home");
  auto run = [&](std::vector<std::string> args) {
    return sandbox.run(Invocation{.args = std::move(args), .env = {{"HOME", home}}});
  };
  expect_outcome(
      run({"init", "club"}), "",
      "Error: Failed to create project directory at " + quoted(home + "/" + kProjects + "/club") +
          "\n\nCaused by:\n    " +
          by_system("Not a directory (os error 20)",
                    "Cannot create a file when that file already exists. (os error 183)") +
          "\n",
      1);
  expect_outcome(run({"whoami"}), "No active project.\n", "", 0);
  expect_outcome(run({"list"}), "No projects found.\n", "", 0);
  expect_outcome(run({"activate", "club"}), "", "Error: Project 'club' does not exist.\n", 1);
}

// A plain file where a directory of the store should be: nothing can be made
// in it, and the report says why.
TEST(StoreE2E, InitBelowAPlainFileInTheStore) {
  for (std::string in_the_way : {std::string(".vorn"), kProjects}) {
    Sandbox sandbox;
    sandbox.write_file(in_the_way, "not a directory");
    auto before = snapshot(sandbox);
    expect_outcome(sandbox.run({"init", "club"}), "",
                   "Error: Failed to create project directory at " +
                       quoted(sandbox.path(kProjects + "/club")) + "\n\nCaused by:\n    " +
                       by_system("Not a directory (os error 20)",
                                 "Cannot create a file when that file already exists. (os error "
                                 "183)") +
                       "\n",
                   1, in_the_way);
    EXPECT_EQ(snapshot(sandbox), before) << in_the_way;
  }
}

TEST(PosixStoreE2E, ReadOnlyHome) {
  Sandbox sandbox;
  std::string home = sandbox.path("home");
  TmpfsMount mount(home, "size=1m");
  if (!mount.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  auto run = [&](std::vector<std::string> args) {
    return sandbox.run(Invocation{.args = std::move(args), .env = {{"HOME", home}}});
  };
  ASSERT_EQ(run({"init", "club"}).status, 0);
  ASSERT_EQ(run({"init", "other"}).status, 0);
  ASSERT_TRUE(mount.remount_read_only());
  auto before = snapshot(sandbox);

  const std::string erofs = "\n\nCaused by:\n    Read-only file system (os error 30)\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
  };
  std::vector<Case> cases = {
      {{"init", "new"},
       "",
       "Error: Failed to create project directory at " + quoted(home + "/" + kProjects + "/new") +
           erofs},
      {{"add", "alice"},
       "",
       "Error: Failed to create Elo data file at " + quoted(home + "/" + data_file("other")) +
           erofs},
      {{"activate", "club"},
       "",
       "Error: Failed to create config file at " + quoted(home + "/" + kConfig) + erofs},
      {{"deactivate"},
       "",
       "Error: Failed to create config file at " + quoted(home + "/" + kConfig) + erofs},
      {{"whoami"}, "Active project: other\n", ""},
  };
  for (const Case& c : cases) {
    Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.out, c.out) << c.args[0];
    EXPECT_EQ(outcome.err, c.err) << c.args[0];
    EXPECT_EQ(outcome.status, c.err.empty() ? 0 : 1) << c.args[0];
  }
  EXPECT_EQ(run({"list"}).status, 0);
  EXPECT_EQ(snapshot(sandbox), before);
}

// Fills the file system holding `dir` until `free_pages` pages are left.
void fill_file_system(const std::string& dir, size_t free_pages) {
  std::string filler = dir + "/filler";
  // Opened for appending and without truncation, so a second call goes on from the filler that the
  // first one left.
  int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  ASSERT_GE(fd, 0);
  std::string page(4096, 'x');
  // Writes whole pages until the file system takes no more; the check below makes sure that lack
  // of space was the reason and not some other error.
  while (::write(fd, page.data(), page.size()) > 0) {
  }
  ASSERT_EQ(errno, ENOSPC);
  struct stat st;
  ASSERT_EQ(::fstat(fd, &st), 0);
  // The size includes pages from an earlier call. Cutting the file frees the pages at its end:
  // with 40 pages written and one to be left free, it is cut to 39 times 4096 bytes. The filler
  // must hold more pages than are to be freed.
  off_t pages = st.st_size / 4096;
  ASSERT_GT(pages, static_cast<off_t>(free_pages));
  ASSERT_EQ(::ftruncate(fd, (pages - static_cast<off_t>(free_pages)) * 4096), 0);
  ::close(fd);
}

TEST(PosixStoreE2E, SaveOnAFullDiskLeavesThePreviousFile) {
  Sandbox sandbox;
  TmpfsMount mount(sandbox.path(".vorn"), "size=256k");
  if (!mount.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  run_ok(sandbox, {"init", "club"});
  // Long ids make the pool span several pages, so the save fails part-way.
  std::vector<std::string> ids;
  for (int i = 0; i < 12; ++i) {
    ids.push_back(std::string(500, static_cast<char>('a' + i)));
    run_ok(sandbox, {"add", ids.back()});
  }
  std::string before = sandbox.read_file(data_file("club"));
  ASSERT_EQ(before, pool_text(ids));
  ASSERT_GT(before.size(), 2 * 4096u);

  fill_file_system(sandbox.path(".vorn"), 1);
  // Nothing is saved, and so nothing is reported as done.
  for (std::vector<std::string> args :
       std::vector<std::vector<std::string>>{{"add", "newcomer"}, {"vs", ids[0], "gt", ids[1]}}) {
    expect_outcome(sandbox.run(args), "", "Error: No space left on device (os error 28)\n", 1,
                   args[0]);
    EXPECT_EQ(sandbox.read_file(data_file("club")), before);
    EXPECT_EQ(names_in(sandbox.path(kProjects + "/club")),
              std::vector<std::string>{"elo_data.json"});
  }

  fill_file_system(sandbox.path(".vorn"), 0);
  expect_outcome(sandbox.run({"deactivate"}), "", "Error: No space left on device (os error 28)\n",
                 1);
  EXPECT_EQ(sandbox.read_file(kConfig), config_naming("club"));
  EXPECT_EQ(names_in(sandbox.path(".vorn")),
            (std::vector<std::string>{"config.json", "filler", "projects"}));

  stdfs::remove(sandbox.path(".vorn/filler"));
  run_ok(sandbox, {"add", "newcomer"});
  ids.push_back("newcomer");
  EXPECT_EQ(sandbox.read_file(data_file("club")), pool_text(ids));
}

// Starts vorn without waiting for it; its output goes nowhere.
pid_t spawn(const Sandbox& sandbox, const std::vector<std::string>& args) {
  std::vector<std::string> strings = {"vorn"};
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // execve wants a null-terminated array of mutable pointers. They point into `strings`, which
  // must not change from here on.
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::string home = "HOME=" + sandbox.home();
  char path[] = "PATH=/usr/bin:/bin";
  // The child gets these two variables only, so nothing from the test's own environment can affect
  // it.
  char* envp[] = {home.data(), path, nullptr};
  pid_t pid = ::fork();
  // All memory was prepared before the fork, so the child only makes system calls. If the program
  // can't be started, _exit ends the child with 127 without running the exit handlers of the test
  // process.
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execve(binary(), argv.data(), envp);
    ::_exit(127);
  }
  // Negative if the fork failed. Otherwise the caller has to wait for the process, or it stays
  // behind as a zombie.
  return pid;
}

TEST(StoreE2E, ProcessKilledMidSaveLeavesACompleteFile) {
  Sandbox sandbox;
  run_ok(sandbox, {"init", "club"});
  std::vector<std::string> ids;
  // Forty ids of 205 or 206 characters give a pool of more than 8 KB, so that each save has a fair
  // amount to write.
  for (int i = 0; i < 40; ++i) ids.push_back("seed" + std::to_string(i) + std::string(200, 'x'));
  for (const std::string& id : ids) run_ok(sandbox, {"add", id});

  // Kills land at scattered points of the run, before, during and after the save.
  for (int i = 0; i < 150; ++i) {
    std::string id = "p" + std::to_string(i);
    // The delay before the kill is i * 37 modulo 4000 microseconds: 0, 37, 74 up to 3996 for i =
    // 108, then 33, 70 and so on between the earlier points. If the add has already ended, the
    // kill does no harm: its process id is not reused before waitpid has collected it.
    pid_t pid = spawn(sandbox, {"add", id});
    ASSERT_GT(pid, 0);
    ::usleep(static_cast<useconds_t>(i * 37 % 4000));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);

    std::string text = sandbox.read_file(data_file("club"));
    std::vector<std::string> grown = ids;
    grown.push_back(id);
    // The kill may come before or after the new file takes effect, so both the old and the grown
    // pool are right, but nothing in between. `ids` follows what is on disk, since the next add
    // builds on that. This also shows that a killed process leaves no lock that blocks the next
    // one.
    if (text == pool_text(grown)) {
      ids = grown;
    } else {
      ASSERT_EQ(text, pool_text(ids)) << "after killing the add of " << id;
    }
  }
}

// Runs 16 workers at once, each running vorn with `command_of(worker, step)` 50 times,
// and expects every run to succeed.
void run_concurrently(const Sandbox& sandbox,
                      std::function<std::vector<std::string>(int worker, int step)> command_of) {
  constexpr int kWorkers = 16, kSteps = 50;
  std::vector<std::vector<Outcome>> outcomes(kWorkers);
  std::vector<std::thread> threads;
  for (int w = 0; w < kWorkers; ++w) {
    threads.emplace_back([&, w] {
      for (int s = 0; s < kSteps; ++s) outcomes[w].push_back(sandbox.run(command_of(w, s)));
    });
  }
  for (std::thread& t : threads) t.join();
  for (int w = 0; w < kWorkers; ++w) {
    for (int s = 0; s < kSteps; ++s) {
      ASSERT_EQ(outcomes[w][s].status, 0)
          << w << "/" << s << ": " << outcomes[w][s].err << outcomes[w][s].out;
    }
  }
}

TEST(StoreE2E, ConcurrentAddsLoseNothing) {
  Sandbox sandbox;
  run_ok(sandbox, {"init", "club"});
  // Gives every run its own id, such as "w3-17", so that no add is refused as a duplicate.
  auto id_of = [](int w, int s) { return "w" + std::to_string(w) + "-" + std::to_string(s); };
  run_concurrently(sandbox, [&](int w, int s) -> std::vector<std::string> {
    return {"add", id_of(w, s)};
  });

  std::vector<std::string> found, expected;
  for (const Player& player : read_pool(sandbox).players) found.push_back(player.id);
  for (int w = 0; w < 16; ++w) {
    for (int s = 0; s < 50; ++s) expected.push_back(id_of(w, s));
  }
  // The runs finish in any order, so both lists are sorted. Comparing them whole finds lost
  // players as well as doubled ones. Two adds that loaded the same pool and saved one after the
  // other would lose the first player.
  std::sort(found.begin(), found.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found, expected);
}

// Switching the active project while adds run must never move a pool into
// the other project's file: every add lands whole in one of the two.
TEST(StoreE2E, AddsRacingActivationsLoseNothing) {
  Sandbox sandbox;
  run_ok(sandbox, {"init", "other"});
  run_ok(sandbox, {"init", "club"});
  auto id_of = [](int w, int s) { return "w" + std::to_string(w) + "-" + std::to_string(s); };
  run_concurrently(sandbox, [&](int w, int s) -> std::vector<std::string> {
    // Even workers switch the project back and forth while odd workers add, which makes 8 * 50 =
    // 400 players.
    if (w % 2 == 0) return {"activate", s % 2 == 0 ? "other" : "club"};
    return {"add", id_of(w, s)};
  });

  std::vector<std::string> found, expected;
  // Which project gets a player depends on timing, so only the two pools together are compared. If
  // a pool loaded from one project were saved into the other, players would be missing or appear
  // twice.
  for (const std::string project : {"club", "other"}) {
    auto pool = parse_elo_data(sandbox.read_file(data_file(project)));
    ASSERT_TRUE(pool) << project;
    for (const Player& player : pool->players) found.push_back(player.id);
  }
  // Only the odd workers added players.
  for (int w = 1; w < 16; w += 2) {
    for (int s = 0; s < 50; ++s) expected.push_back(id_of(w, s));
  }
  std::sort(found.begin(), found.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found, expected);
}

TEST(StoreE2E, ConcurrentGamesKeepEveryCounter) {
  Sandbox sandbox;
  run_ok(sandbox, {"init", "club"});
  const std::vector<std::string> players = {"p0", "p1", "p2", "p3"};
  for (const std::string& p : players) run_ok(sandbox, {"add", p});
  const char* results[] = {"gt", "lt", "eq"};
  // Worker w plays p(w % 4) against p((w + 1) % 4); its results cycle gt, lt, eq.
  run_concurrently(sandbox, [&](int w, int s) -> std::vector<std::string> {
    // Worker 3, for example, plays p3 against p0. Neighbouring workers share a player, and workers
    // four apart play the same pair, so the runs compete for the same counters.
    return {"vs", players[w % 4], results[s % 3], players[(w + 1) % 4]};
  });

  std::map<std::string, std::array<uint32_t, 3>> expected;  // wins, losses, ties
  for (int w = 0; w < 16; ++w) {
    for (int s = 0; s < 50; ++s) {
      // A new entry starts with three zeros. Adding the second one leaves the first reference
      // valid, as a std::map does not move its elements.
      auto& first = expected[players[w % 4]];
      auto& second = expected[players[(w + 1) % 4]];
      // A win for one side is a loss for the other, and a tie counts for both. Of 50 steps, 17 are
      // gt, 17 lt and 16 eq. Each player is first for four workers and second for four others,
      // which makes 4 * (17 + 17) = 136 wins, 136 losses and 8 * 16 = 128 ties.
      if (s % 3 == 0) ++first[0], ++second[1];
      if (s % 3 == 1) ++first[1], ++second[0];
      if (s % 3 == 2) ++first[2], ++second[2];
    }
  }
  EloSystem pool = read_pool(sandbox);
  ASSERT_EQ(pool.players.size(), players.size());
  for (const Player& player : pool.players) {
    // Only the counters are compared: their sums are the same in whatever order the games were
    // saved, while ratings depend on that order.
    EXPECT_EQ((std::array{player.wins, player.losses, player.ties}), expected[player.id])
        << player.id;
  }
}

}  // namespace
}  // namespace e2e

}  // namespace vorn
