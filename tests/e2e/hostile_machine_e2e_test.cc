// The store on a hostile machine: what users and other programs do to vorn's
// files (permission bits, hard links, mounts, FIFOs and devices, rewriting a
// file while vorn reads it, hand edits), what ends a process midway (stop
// signals, SIGKILL, resource limits) and commands racing on a fresh home.
// Whatever happens, no data is lost, no signal ends vorn but the one sent to
// it, nothing is left behind, and the outcome reported is the one on disk.
//
// Everything is done for real; tests that need root (mounts, a second
// account) or a tool the machine lacks are skipped, saying so.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "elo_data.h"
#include "harness.h"
#include "store_fixture.h"

namespace vorn {

namespace e2e {
namespace {

namespace stdfs = std::filesystem;

const std::string kClub = kProjects + "/club";
const std::string kTemporaryPrefix = ".elo_data.json.tmp-";

// The lines of `vs alice gt bob` between two new players.
const std::string kAliceBeatsBob =
    "Game recorded!\nPlayer alice ELO: 1500.00 -> 1662.31 (\xCE\x94"
    "162.31)\n"
    "Player bob ELO: 1500.00 -> 1337.69 (\xCE\x94-162.31)\n";

// A sandbox whose active project club holds alice and bob, given to `user`.
void make_club_of_two(const Sandbox& sandbox, const User& user) {
  run_ok(sandbox, {"init", "club"});
  run_ok(sandbox, {"add", "alice"});
  run_ok(sandbox, {"add", "bob"});
  sandbox.give_to(user);
}

// A sandbox whose active project club holds `text` as its data file.
void make_club(const Sandbox& sandbox, const std::string& text) {
  run_ok(sandbox, {"init", "club"});
  sandbox.write_file(data_file("club"), text);
}

bool sanitized() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#else
  return false;
#endif
}

// Two inits of one name racing with adds, on homes with no ~/.vorn yet: one
// init makes the project, the other finds it, and every add that said it
// added its player did, into the pool that init made.
TEST(HostileMachineE2E, CommandsOnAFreshHomeRunOneAtATime) {
  for (int round = 0; round < 30; ++round) {
    Sandbox sandbox;
    std::vector<std::vector<std::string>> commands = {{"init", "club"}, {"init", "club"}};
    for (int i = 0; i < 6; ++i) commands.push_back({"add", "p" + std::to_string(i)});
    std::vector<Outcome> outcomes(commands.size());
    {
      std::vector<std::jthread> threads;
      for (size_t i = 0; i < commands.size(); ++i) {
        threads.emplace_back([&, i] { outcomes[i] = sandbox.run(commands[i]); });
      }
    }
    int inits = 0;
    for (size_t i = 0; i < 2; ++i) {
      if (outcomes[i].status == 0) {
        ++inits;
      } else {
        EXPECT_EQ(outcomes[i].err, "Error: Project 'club' already exists.\n")
            << round << ": status " << outcomes[i].status << ", out: " << outcomes[i].out;
      }
    }
    EXPECT_EQ(inits, 1) << round;
    std::set<std::string> added, found;
    for (size_t i = 2; i < commands.size(); ++i) {
      if (outcomes[i].status == 0) {
        EXPECT_EQ(outcomes[i].out, "Player with ID '" + commands[i][1] + "' added.\n");
        added.insert(commands[i][1]);
      } else {
        EXPECT_EQ(outcomes[i].err, "Error: No active project. Please activate a project first\n")
            << "status " << outcomes[i].status << ", out: " << outcomes[i].out;
      }
    }
    for (const Player& player : read_pool(sandbox).players) found.insert(player.id);
    EXPECT_EQ(found, added) << round;
  }
}

// With HOME unset, the home is the account database's.
TEST(PosixHostileMachineE2E, HomeFromTheAccountDatabaseWhenHomeIsUnset) {
  std::optional<User> user = unprivileged_user();
  if (!running_as_root() || !user) GTEST_SKIP() << "needs root and an account 'nobody'";
  const passwd* account = ::getpwuid(user->uid);
  ASSERT_NE(account, nullptr);
  std::string home = account->pw_dir;
  if (stdfs::exists(home)) GTEST_SKIP() << "the home of 'nobody', " << home << ", exists";
  Sandbox sandbox;
  expect_outcome(sandbox.run(Invocation{
                     .args = {"init", "club"}, .env = {{"HOME", std::nullopt}}, .user = user}),
                 "",
                 "Error: Failed to create project directory at " +
                     quoted(home + "/.vorn/projects/club") +
                     "\n\nCaused by:\n    Permission denied (os error 13)\n",
                 1, "init");
}

// Whether the passwd line of nsswitch.conf names an account source other
// than the files (no line at all means the files only).
bool accounts_beyond_files(const std::string& nsswitch_conf) {
  std::istringstream lines(nsswitch_conf);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line.substr(0, line.find('#')));
    std::string word;
    if (!(words >> word) || word != "passwd:") continue;
    while (words >> word) {
      if (word != "files" && !word.starts_with('[')) return true;
    }
    return false;
  }
  return false;
}

// With HOME unset, a user id that no account has (a container run with
// `-u 4242`, a service's dynamic user) has no home: the lookup goes past
// /etc/passwd to the other sources nsswitch.conf names, whose modules the C
// library loads into the process (systemd's, in Debian's default
// `passwd: files systemd`), and none knows the id. Where the machine looks
// in the files only, the binary gets Debian's default in a mount namespace
// of its own, so that the module is loaded for real.
TEST(PosixHostileMachineE2E, NoHomeForAUserIdOfNoAccount) {
  if (!running_as_root()) GTEST_SKIP() << "needs root, to run as a user id of no account";
  uid_t id = 4242;
  while (::getpwuid(id)) ++id;
  Sandbox sandbox;
  Invocation invocation{.env = {{"HOME", std::nullopt}}, .user = User{id, id}};
  if (!accounts_beyond_files(test::read_whole_file("/etc/nsswitch.conf"))) {
    void* module = ::dlopen("libnss_systemd.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (!module) {
      GTEST_SKIP() << "/etc/nsswitch.conf looks up accounts in the files only, and the module "
                      "of systemd's (libnss-systemd) is not installed to look further";
    }
    ::dlclose(module);
    sandbox.write_file("nsswitch.conf", "passwd: files systemd\n");
    invocation.bind_mounts = {{sandbox.path("nsswitch.conf"), "/etc/nsswitch.conf"}};
  }
  for (std::vector<std::string> args :
       {std::vector<std::string>{"whoami"}, {"init", "club"}, {"head"}}) {
    invocation.args = args;
    expect_outcome(sandbox.run(invocation), "", "Error: Failed to get home directory\n", 1,
                   args[0]);
  }
}

// Permission bits refuse what writing the file in place would refuse, and a
// change that was not saved is not reported.
TEST(PosixHostileMachineE2E, ReadOnlyFilesAreNotChanged) {
  std::optional<User> user = unprivileged_user();
  if (!user) GTEST_SKIP() << "running as root, with no account 'nobody' to drop to";
  Sandbox sandbox;
  make_club_of_two(sandbox, *user);
  ::chmod(sandbox.path(data_file("club")).c_str(), 0444);
  ::chmod(sandbox.path(kConfig).c_str(), 0444);
  auto before = snapshot(sandbox);

  const std::string denied = "\n\nCaused by:\n    Permission denied (os error 13)\n";
  const std::string data_refusal = "Error: Failed to create Elo data file at " +
                                   quoted(sandbox.path(data_file("club"))) + denied;
  const std::string config_refusal =
      "Error: Failed to create config file at " + quoted(sandbox.path(kConfig)) + denied;
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
  };
  for (const Case& c : std::vector<Case>{
           {{"add", "carol"}, "", data_refusal},
           {{"vs", "alice", "gt", "bob"}, "", data_refusal},
           // A refusal is true whatever the save does.
           {{"add", "alice"}, "Player with ID 'alice' already exists.\n", data_refusal},
           {{"activate", "club"}, "", config_refusal},
           {{"deactivate"}, "", config_refusal},
       }) {
    expect_outcome(sandbox.run(Invocation{.args = c.args, .user = user}), c.out, c.err, 1,
                   c.args[0]);
    EXPECT_EQ(snapshot(sandbox), before) << c.args[0];
  }
}

// Another program rewriting the data file in place (restoring a backup with
// cp, or truncating it) while vorn reads it: each head reads a whole text or
// fails with the error report, and no signal ends it.
TEST(HostileMachineE2E, FileRewrittenWhileReadNeverEndsVornWithASignal) {
  Sandbox sandbox;
  const std::string text = large_pool_text(100000);
  make_club(sandbox, text);
  const std::string table = sandbox.run({"head", "2"}).out;
  ASSERT_NE(table, "");

  // Asked to stop, and joined, when the test ends, however it ends.
  std::jthread rewriter([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      ::truncate(sandbox.path(data_file("club")).c_str(), 100);
      std::ofstream(sandbox.path(data_file("club")), std::ios::binary | std::ios::trunc) << text;
    }
  });
  for (int i = 0; i < 30; ++i) {
    Outcome outcome = sandbox.run({"head", "2"});
    ASSERT_LT(outcome.status, 128) << "ended by signal " << outcome.status - 128;
    if (outcome.status == 0) {
      EXPECT_EQ(outcome.out, table);
    } else {
      EXPECT_EQ(outcome.status, 1);
      EXPECT_TRUE(outcome.err.starts_with("Error: ")) << outcome.err;
    }
  }
}

// Ctrl-C, SIGTERM and SIGHUP in the middle of a save: the process ends by the
// signal, the old file is whole, and its temporary file is gone.
TEST(PosixHostileMachineE2E, StopSignalsMidSaveLeaveNothingBehind) {
  Sandbox sandbox;
  const std::string text = large_pool_text(300000);
  make_club(sandbox, text);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    FileWatch watch(sandbox.path(kClub));
    Running add = sandbox.start(Invocation{.args = {"add", "newcomer"}});
    ASSERT_TRUE(watch.wait_for(kTemporaryPrefix)) << signal;
    ::kill(add.pid(), signal);
    Outcome outcome = add.wait();
    EXPECT_EQ(outcome.status, 128 + signal);
    EXPECT_EQ(outcome.out, "") << signal;
    EXPECT_EQ(names_in(sandbox.path(kClub)), std::vector<std::string>{"elo_data.json"}) << signal;
    EXPECT_EQ(sandbox.read_file(data_file("club")), text) << signal;
  }
}

// A stop signal once the new pool has begun to take the old one's place
// ends nothing: the save is finished and reported, and the status is 0, so
// that a script never repeats a change that was made. Seen for the rename
// over the old file, and for the journal of the copy in place that a hard
// link asks for.
TEST(PosixHostileMachineE2E, StopSignalsAfterTheCommitWaitForTheReport) {
  const std::string text = large_pool_text(300000);
  struct Case {
    std::string label;
    bool hard_link;
    std::string committed;  // the name that the commit moves into the directory
  };
  for (const Case& c :
       {Case{"rename", false, "elo_data.json"}, Case{"in place", true, ".elo_data.json.pending"}}) {
    Sandbox sandbox;
    make_club(sandbox, text);
    if (c.hard_link) {
      ASSERT_EQ(::link(sandbox.path(data_file("club")).c_str(), sandbox.path("backup").c_str()), 0);
    }
    EloSystem pool = read_pool(sandbox);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
      std::string id = "newcomer" + std::to_string(signal);
      FileWatch watch(sandbox.path(kClub), IN_MOVED_TO);
      Running add = sandbox.start(Invocation{.args = {"add", id}});
      ASSERT_TRUE(watch.wait_for(c.committed)) << c.label << " " << signal;
      ::kill(add.pid(), signal);
      expect_outcome(add.wait(), "Player with ID '" + id + "' added.\n", "", 0,
                     c.label + " " + std::to_string(signal));
      pool.players.push_back(Player{.id = id});
      EXPECT_EQ(sandbox.read_file(data_file("club")), to_json(pool)) << c.label << " " << signal;
      EXPECT_EQ(names_in(sandbox.path(kClub)), std::vector<std::string>{"elo_data.json"});
    }
  }
}

// What no handler can clean up (SIGKILL, a crash, power loss) the next
// writing command of that directory removes: vorn's own temporary files that
// no process is writing, and nothing else.
TEST(PosixHostileMachineE2E, TemporaryFilesLeftByKilledSavesAreRemovedByTheNextSave) {
  Sandbox sandbox;
  const std::string text = large_pool_text(300000);
  make_club(sandbox, text);
  FileWatch watch(sandbox.path(kClub));
  Running add = sandbox.start(Invocation{.args = {"add", "newcomer"}});
  ASSERT_TRUE(watch.wait_for(kTemporaryPrefix));
  ::kill(add.pid(), SIGKILL);
  EXPECT_EQ(add.wait().status, 128 + SIGKILL);
  ASSERT_EQ(names_in(sandbox.path(kClub)).size(), 2u);
  EXPECT_EQ(sandbox.read_file(data_file("club")), text);

  // Look-alikes that are not vorn's, and one that a live save is writing.
  const std::vector<std::string> others = {".elo_data.json.tmp-notes", ".elo_data.json.tmp-1-2-3",
                                           "elo_data.json.tmp-1-2", ".other.json.tmp-1-2",
                                           ".elo_data.json.tmp-7-x"};
  for (const std::string& name : others) sandbox.write_file(kClub + "/" + name, "mine");
  const std::string writing = ".elo_data.json.tmp-" + std::to_string(::getpid()) + "-0";
  sandbox.write_file(kClub + "/" + writing, "being written");
  int live = ::open(sandbox.path(kClub + "/" + writing).c_str(), O_RDONLY);
  ASSERT_EQ(::flock(live, LOCK_EX), 0);
  // No process ever has a number this large.
  sandbox.write_file(".vorn/.config.json.tmp-999999999-0", "left by a killed activate");

  run_ok(sandbox, {"add", "later"});
  std::vector<std::string> expected = others;
  expected.push_back(writing);
  expected.push_back("elo_data.json");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(sandbox.path(kClub)), expected);
  ::close(live);
  EXPECT_EQ(read_pool(sandbox).players.back().id, "later");

  run_ok(sandbox, {"activate", "club"});
  EXPECT_EQ(names_in(sandbox.path(".vorn")), (std::vector<std::string>{"config.json", "projects"}));
}

// A project directory the user may write but not read: the game is saved,
// and so reported, though the directory cannot be opened to flush it.
TEST(PosixHostileMachineE2E, SaveIntoADirectoryThatCannotBeReadSucceeds) {
  std::optional<User> user = unprivileged_user();
  if (!user) GTEST_SKIP() << "running as root, with no account 'nobody' to drop to";
  Sandbox sandbox;
  make_club_of_two(sandbox, *user);
  ::chmod(sandbox.path(kClub).c_str(), 0300);
  expect_outcome(sandbox.run(Invocation{.args = {"vs", "alice", "gt", "bob"}, .user = user}),
                 kAliceBeatsBob, "", 0);
  ::chmod(sandbox.path(kClub).c_str(), 0700);
  EloSystem pool = read_pool(sandbox);
  ASSERT_EQ(pool.players.size(), 2u);
  EXPECT_EQ(pool.players[0].wins, 1u);
  EXPECT_EQ(names_in(sandbox.path(kClub)), std::vector<std::string>{"elo_data.json"});
}

// A FIFO or a device in place of a file fails at once: nothing waits for a
// writer that never comes, or reads without end.
TEST(PosixHostileMachineE2E, FilesThatAreNotRegularFilesFailAtOnce) {
  const std::string not_regular = "\n\nCaused by:\n    not a regular file\n";
  Sandbox fifo_data;
  run_ok(fifo_data, {"init", "club"});
  stdfs::remove(fifo_data.path(data_file("club")));
  ASSERT_EQ(::mkfifo(fifo_data.path(data_file("club")).c_str(), 0600), 0);
  Sandbox device_data;
  run_ok(device_data, {"init", "club"});
  stdfs::remove(device_data.path(data_file("club")));
  stdfs::create_symlink("/dev/zero", device_data.path(data_file("club")));
  for (const Sandbox* sandbox : {&fifo_data, &device_data}) {
    auto before = snapshot(*sandbox);
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"head"}, {"info", "alice"}, {"add", "alice"}, {"vs", "alice", "gt", "bob"}}) {
      expect_outcome(sandbox->run(Invocation{.args = args, .timeout_seconds = 10}), "",
                     "Error: Failed to open Elo data file at " +
                         quoted(sandbox->path(data_file("club"))) + not_regular,
                     1, args[0]);
    }
    EXPECT_EQ(snapshot(*sandbox), before);
  }

  Sandbox fifo_config;
  run_ok(fifo_config, {"init", "club"});
  stdfs::remove(fifo_config.path(kConfig));
  ASSERT_EQ(::mkfifo(fifo_config.path(kConfig).c_str(), 0600), 0);
  auto before = snapshot(fifo_config);
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"whoami"}, {"head"}, {"add", "alice"}, {"activate", "club"}, {"deactivate"}}) {
    expect_outcome(
        fifo_config.run(Invocation{.args = args, .timeout_seconds = 10}), "",
        "Error: Failed to open config file at " + quoted(fifo_config.path(kConfig)) + not_regular,
        1, args[0]);
  }
  EXPECT_EQ(snapshot(fifo_config), before);
}

// Binds a Unix domain socket at `path`; it stays there once closed.
void make_socket(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

// A socket is no file that could stall a reader: it fails to open, and the
// report gives the system's own failure.
TEST(PosixHostileMachineE2E, SocketsFailToOpenWithTheirOwnCause) {
  const std::string no_device = "\n\nCaused by:\n    No such device or address (os error 6)\n";
  Sandbox data;
  run_ok(data, {"init", "club"});
  stdfs::remove(data.path(data_file("club")));
  make_socket(data.path(data_file("club")));
  auto before = snapshot(data);
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"head"}, {"info", "alice"}, {"add", "alice"}, {"vs", "alice", "gt", "bob"}}) {
    expect_outcome(data.run(Invocation{.args = args, .timeout_seconds = 10}), "",
                   "Error: Failed to open Elo data file at " +
                       quoted(data.path(data_file("club"))) + no_device,
                   1, args[0]);
  }
  EXPECT_EQ(snapshot(data), before);

  Sandbox config;
  run_ok(config, {"init", "club"});
  stdfs::remove(config.path(kConfig));
  make_socket(config.path(kConfig));
  before = snapshot(config);
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"whoami"}, {"head"}, {"add", "alice"}, {"activate", "club"}, {"deactivate"}}) {
    expect_outcome(
        config.run(Invocation{.args = args, .timeout_seconds = 10}), "",
        "Error: Failed to open config file at " + quoted(config.path(kConfig)) + no_device, 1,
        args[0]);
  }
  EXPECT_EQ(snapshot(config), before);
}

unsigned link_count(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_nlink) : 0;
}

// A save keeps a second hard link: both names hold the new pool.
TEST(HostileMachineE2E, SavesKeepHardLinks) {
  Sandbox sandbox;
  run_ok(sandbox, {"init", "club"});
  sandbox.make_dir("backup");
  ASSERT_EQ(::link(sandbox.path(data_file("club")).c_str(), sandbox.path("backup/pool").c_str()),
            0);
  run_ok(sandbox, {"add", "alice"});
  EXPECT_EQ(sandbox.read_file(data_file("club")), pool_text({"alice"}));
  EXPECT_EQ(sandbox.read_file("backup/pool"), pool_text({"alice"}));
  EXPECT_EQ(link_count(sandbox.path(data_file("club"))), 2u);
  EXPECT_EQ(names_in(sandbox.path(kClub)), std::vector<std::string>{"elo_data.json"});
}

std::pair<uid_t, gid_t> owner_of(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return {st.st_uid, st.st_gid};
}

// Files keep their owner and group: root saving a user's files (sudo -E)
// gives them back to the user, and a user saving a file of another owner
// that they may write writes it in place.
TEST(PosixHostileMachineE2E, SavesKeepOwnerAndGroup) {
  std::optional<User> user = unprivileged_user();
  if (!running_as_root() || !user) GTEST_SKIP() << "needs root and an account 'nobody'";
  Sandbox sandbox;
  run_ok(sandbox, {"init", "club"});
  sandbox.give_to(*user);
  std::pair<uid_t, gid_t> users = {user->uid, user->gid};
  run_ok(sandbox, {"add", "alice"});
  run_ok(sandbox, {"activate", "club"});
  EXPECT_EQ(owner_of(sandbox.path(data_file("club"))), users);
  EXPECT_EQ(owner_of(sandbox.path(kConfig)), users);
  EXPECT_EQ(sandbox.read_file(data_file("club")), pool_text({"alice"}));

  // Root's file, which the user may write but not take.
  ::chown(sandbox.path(data_file("club")).c_str(), 0, 0);
  ::chmod(sandbox.path(data_file("club")).c_str(), 0666);
  expect_outcome(sandbox.run(Invocation{.args = {"add", "bob"}, .user = user}),
                 "Player with ID 'bob' added.\n", "", 0);
  EXPECT_EQ(owner_of(sandbox.path(data_file("club"))), (std::pair<uid_t, gid_t>{0, 0}));
  EXPECT_EQ(sandbox.read_file(data_file("club")), pool_text({"alice", "bob"}));
  EXPECT_EQ(names_in(sandbox.path(kClub)), std::vector<std::string>{"elo_data.json"});
}

// A data file that is a mount point of its own, as containers bind files
// in: it cannot be renamed over, so it is written in place.
TEST(PosixHostileMachineE2E, SavesIntoABindMountedFile) {
  Sandbox sandbox;
  run_ok(sandbox, {"init", "club"});
  sandbox.write_file("outside/pool.json", pool_text({}));
  std::string target = sandbox.path(data_file("club"));
  if (::mount(sandbox.path("outside/pool.json").c_str(), target.c_str(), nullptr, MS_BIND,
              nullptr) != 0) {
    GTEST_SKIP() << "bind-mounting a file needs root";
  }
  Outcome outcome = sandbox.run({"add", "alice"});
  ::umount2(target.c_str(), MNT_DETACH);
  expect_outcome(outcome, "Player with ID 'alice' added.\n", "", 0);
  EXPECT_EQ(sandbox.read_file("outside/pool.json"), pool_text({"alice"}));
  EXPECT_EQ(names_in(sandbox.path(kClub)), std::vector<std::string>{"elo_data.json"});
}

// A project name holding a NUL names no file, and no other file is read or
// written in its place.
TEST(HostileMachineE2E, ActiveProjectNameHoldingANulNamesNoFile) {
  for (std::string name : {std::string("club\\u0000"), std::string("club/elo_data.json\\u0000")}) {
    Sandbox sandbox;
    run_ok(sandbox, {"init", "club"});
    run_ok(sandbox, {"add", "alice"});
    sandbox.write_file(kConfig, "{\"active_project\": \"" + name + "\"}");
    auto before = snapshot(sandbox);
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"head"}, {"info", "alice"}, {"add", "bob"}, {"vs", "alice", "gt", "bob"}}) {
      expect_outcome(sandbox.run(args), "", "Error: Elo data file not found for active project.\n",
                     1, name + " " + args[0]);
    }
    EXPECT_EQ(snapshot(sandbox), before) << name;
  }
}

// A tree far deeper than any call stack, removed with a handful of
// descriptors.
TEST(PosixHostileMachineE2E, DeleteRemovesTreesOfAnyDepth) {
  Sandbox sandbox;
  run_ok(sandbox, {"init", "club"});
  int dir = ::open(sandbox.path(kClub).c_str(), O_RDONLY | O_DIRECTORY);
  for (int depth = 0; depth < 20000; ++depth) {
    ASSERT_EQ(::mkdirat(dir, "d", 0700), 0) << depth;
    if (depth % 1000 == 0) ::close(::openat(dir, "file", O_WRONLY | O_CREAT, 0600));
    int below = ::openat(dir, "d", O_RDONLY | O_DIRECTORY);
    ::close(dir);
    dir = below;
  }
  ::close(dir);
  expect_outcome(
      sandbox.run(Invocation{.args = {"delete", "club"}, .limits = {{RLIMIT_NOFILE, 32}}}),
      "Project has been deactivated.\nProject 'club' has been deleted.\n", "", 0);
  EXPECT_EQ(names_in(sandbox.path(kProjects)), std::vector<std::string>{});
}

// Running out of memory is an error report, and nothing is written.
TEST(PosixHostileMachineE2E, OutOfMemoryIsAnErrorReport) {
  if (sanitized()) GTEST_SKIP() << "the sanitizers' shadow memory needs the address space";
  Sandbox sandbox;
  make_club(sandbox, large_pool_text(200000));
  auto before = snapshot(sandbox);
  for (std::vector<std::string> args :
       std::vector<std::vector<std::string>>{{"head"}, {"add", "alice"}}) {
    expect_outcome(sandbox.run(Invocation{.args = args, .limits = {{RLIMIT_AS, 32 << 20}}}), "",
                   "Error: Cannot allocate memory (os error 12)\n", 1, args[0]);
  }
  EXPECT_EQ(snapshot(sandbox), before);
}

// Every directory init makes is flushed into its parent, so that a power loss
// right after it cannot lose a project whose files reached the disk. Seen in
// the system calls the command makes.
TEST(PosixHostileMachineE2E, InitFlushesEveryDirectoryItMakes) {
  if (std::system("/usr/bin/strace -qq -o /dev/null /bin/true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "strace cannot trace here";
  }
  Sandbox sandbox;
  std::string home = sandbox.path("new/home");
  std::string log = sandbox.path("trace");
  expect_outcome(
      sandbox.run(Invocation{.args = {"init", "club"},
                             // The leak checker cannot run under a tracer.
                             .env = {{"HOME", home}, {"ASAN_OPTIONS", "detect_leaks=0"}},
                             .prefix = {"/usr/bin/strace", "-f", "-qq", "-y", "-o", log, "-e",
                                        "trace=mkdir,mkdirat,fsync,fdatasync,syncfs"}}),
      "Project 'club' has been initialized.\nProject 'club' has been activated.\n", "", 0);

  std::ifstream trace(log);
  std::stringstream lines;
  lines << trace.rdbuf();
  std::regex made(R"re(mkdir(?:at)?\((?:[^,"]*, )?"([^"]*)"[^)]*\)\s*= 0)re");
  std::regex flushed(R"re(fsync\(\d+<([^>]*)>\)\s*= 0)re");
  std::vector<std::string> unflushed;
  std::string line;
  std::vector<std::string> made_dirs;
  while (std::getline(lines, line)) {
    std::smatch match;
    if (std::regex_search(line, match, made)) {
      unflushed.push_back(stdfs::path(match[1].str()).parent_path().string());
      made_dirs.push_back(match[1].str());
    } else if (std::regex_search(line, match, flushed)) {
      std::erase(unflushed, match[1].str());
    }
  }
  EXPECT_EQ(made_dirs, (std::vector<std::string>{sandbox.path("new"), home, home + "/.vorn",
                                                 home + "/" + kProjects, home + "/" + kClub}));
  EXPECT_EQ(unflushed, std::vector<std::string>{});
}

// A command reads each file's bytes once: a short file is not taken for one
// that was cut short while read and read again (as the 28 bytes of a config
// file naming no project were), and no step reads the configuration again.
// Seen in the reads it makes.
TEST(PosixHostileMachineE2E, CommandsReadEachFileOnce) {
  if (std::system("/usr/bin/strace -qq -o /dev/null /bin/true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "strace cannot trace here";
  }
  Sandbox sandbox;
  run_ok(sandbox, {"init", "club"});
  run_ok(sandbox, {"add", "alice"});
  auto bytes_read = [&](const std::vector<std::string>& args) {
    std::string log = sandbox.path("trace");
    Outcome outcome = sandbox.run(Invocation{
        .args = args,
        .env = {{"ASAN_OPTIONS", "detect_leaks=0"}},
        .prefix = {"/usr/bin/strace", "-f", "-qq", "-y", "-o", log, "-e", "trace=read,pread64"}});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    std::ifstream trace(log);
    std::regex read(R"re((?:pread64|read)\(\d+<([^>]*)>,.*\)\s*= (\d+)$)re");
    std::map<std::string, uintmax_t> bytes;
    for (std::string line; std::getline(trace, line);) {
      std::smatch match;
      if (std::regex_search(line, match, read)) bytes[match[1].str()] += std::stoull(match[2]);
    }
    return bytes;
  };
  auto path_of = [&](const std::string& file) {
    return stdfs::canonical(sandbox.path(file)).string();
  };
  std::map<std::string, uintmax_t> head = bytes_read({"head"});
  for (const std::string& file : {kConfig, data_file("club")}) {
    EXPECT_EQ(head[path_of(file)], stdfs::file_size(path_of(file))) << "head, " << file;
  }
  // The rating commands find the data file once, for the lock, the load and
  // the save alike.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"add", "bob"}, {"vs", "alice", "gt", "bob"}}) {
    EXPECT_EQ(bytes_read(args)[path_of(kConfig)], stdfs::file_size(path_of(kConfig))) << args[0];
  }
  run_ok(sandbox, {"deactivate"});
  ASSERT_EQ(sandbox.read_file(kConfig), "{\n  \"active_project\": null\n}");
  EXPECT_EQ(bytes_read({"whoami"})[path_of(kConfig)], stdfs::file_size(path_of(kConfig)))
      << "whoami";
}

}  // namespace
}  // namespace e2e

}  // namespace vorn
