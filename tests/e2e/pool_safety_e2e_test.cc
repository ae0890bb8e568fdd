// Saves that cannot rename (a second hard link, a directory the user may not
// write) and the locks of a pool, on a real machine: SIGKILL, a stopped
// writer, a full disk, ACLs and attributes, homes sharing one project, long
// paths. (A power loss at any point of a save is replayed on the save itself,
// in replace_file_test.cc.) Whatever happens, the next command sees the old pool
// or the new one, whole, and a writer waits for every other writer of its
// pool, saying so when it waits long.
//
// Everything is done for real; tests that need root (mounts, a second
// account, a loop device) or a tool the machine lacks are skipped, saying
// so.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "elo_data.h"
#include "harness.h"
#include "store_fixture.h"

namespace vorn {

namespace e2e {
namespace {

namespace stdfs = std::filesystem;

const std::string kClub = kProjects + "/club";
const std::string kJournal = ".elo_data.json.pending";

// A sandbox whose active project club holds `text` as its data file, with a
// second hard link to it (backup/pool), so that saves are made in place.
void make_linked_club(const Sandbox& sandbox, const std::string& text) {
  run_ok(sandbox, {"init", "club"});
  sandbox.write_file(data_file("club"), text);
  sandbox.make_dir("backup");
  ASSERT_EQ(::link(sandbox.path(data_file("club")).c_str(), sandbox.path("backup/pool").c_str()),
            0);
}

std::vector<std::string> ids_of(const EloSystem& pool) {
  std::vector<std::string> ids;
  for (const Player& player : pool.players) ids.push_back(player.id);
  return ids;
}

std::vector<std::string> numbered_ids(size_t count) {
  std::vector<std::string> ids;
  for (size_t i = 0; i < count; ++i) ids.push_back("p" + std::to_string(i));
  return ids;
}

unsigned link_count(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_nlink) : 0;
}

std::string waiting_line(pid_t holder) {
#if defined(__linux__) && !defined(VORN_POSIX_ONLY)
  return "Waiting for another vorn command (pid " + std::to_string(holder) +
         ") to finish with this project...\n";
#else
  (void)holder;
  return "Waiting for another vorn command to finish with this project...\n";
#endif
}

// The output of a command, run in a shell; nullopt when it fails.
std::optional<std::string> shell(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return std::nullopt;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  return ::pclose(pipe) == 0 ? std::optional(output) : std::nullopt;
}

// SIGKILL while the copy in place runs (its journal just made): the next
// command, a reader, sees the new pool whole, and the next writer completes
// the copy first, silently, keeping the second link.
TEST(PosixPoolSafetyE2E, KilledCopyInPlaceIsCompletedByTheNextCommand) {
  Sandbox sandbox;
  const std::string text = large_pool_text(300000);
  make_linked_club(sandbox, text);
  const std::string table = sandbox.run({"head", "2"}).out;
  FileWatch watch(sandbox.path(kClub), IN_CREATE | IN_MOVED_TO);
  Running add = sandbox.start(Invocation{.args = {"add", "newcomer"}});
  ASSERT_TRUE(watch.wait_for(kJournal));
  ::kill(add.pid(), SIGKILL);
  EXPECT_EQ(add.wait().status, 128 + SIGKILL);

  expect_outcome(sandbox.run({"head", "2"}), table, "", 0, "head");
  expect_outcome(sandbox.run({"info", "newcomer"}),
                 "Player: newcomer | ELO: 1500 | Wins: 0 | Losses: 0 | Ties: 0\n", "", 0, "info");
  run_ok(sandbox, {"add", "later"});
  std::vector<std::string> ids = numbered_ids(300000);
  ids.push_back("newcomer");
  ids.push_back("later");
  EXPECT_EQ(ids_of(read_pool(sandbox)), ids);
  EXPECT_EQ(names_in(sandbox.path(kClub)), std::vector<std::string>{"elo_data.json"});
  EXPECT_EQ(link_count(sandbox.path("backup/pool")), 2u);
}

// Reports the steps of a copy in place over the data file of project club:
// the journal renamed into place (the commit) and the writes to the file.
class CopyWatch {
 public:
  explicit CopyWatch(const Sandbox& sandbox) : fd_(::inotify_init1(IN_CLOEXEC)) {
    journal_watch_ = ::inotify_add_watch(fd_, sandbox.path(kClub).c_str(), IN_MOVED_TO);
    ::inotify_add_watch(fd_, sandbox.path(data_file("club")).c_str(), IN_MODIFY);
  }
  ~CopyWatch() { ::close(fd_); }
  CopyWatch(const CopyWatch&) = delete;
  CopyWatch& operator=(const CopyWatch&) = delete;

  // Whether, within 30 s, the file is written (`after_commit`: written once
  // its journal is in place, that is by the copy).
  bool wait_for_write(bool after_commit) {
    bool committed = false;
    pollfd ready = {fd_, POLLIN, 0};
    while (::poll(&ready, 1, 30000) > 0) {
      alignas(inotify_event) char buffer[4096];
      ssize_t n = ::read(fd_, buffer, sizeof buffer);
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->wd != journal_watch_) {
          if (committed || !after_commit) return true;
        } else if (event->len > 0 && event->name == kJournal) {
          committed = true;
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return false;
  }

 private:
  int fd_;
  int journal_watch_;
};

// Whether the child `pid` has ended, leaving it to be waited for.
bool has_ended(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// A reader started while a copy in place is stopped (SIGSTOP) waits for it
// and reads the new pool whole: stopped at its first write to the file (the
// padding, before the journal is made) and inside the copy over the file,
// when the file is torn and only the journal is whole. Readers come through
// the project's path, where the journal lies beside the file, and through a
// hard link to the file in another home, where none does: only the file's
// lock keeps that one from the torn text.
TEST(PosixPoolSafetyE2E, ReadersBesideACopyInPlaceReadItWhole) {
  Sandbox sandbox;
  run_ok(sandbox, {"init", "club"});
  sandbox.write_file(data_file("club"), large_pool_text(200000));
  stdfs::create_directories(sandbox.path("other/" + kClub));
  sandbox.write_file("other/" + kConfig, config_naming("club"));
  ASSERT_EQ(::link(sandbox.path(data_file("club")).c_str(),
                   sandbox.path("other/" + data_file("club")).c_str()),
            0);
  // Each save is a new player or a game of two new players near the start,
  // so that the text grows there and a copy torn anywhere past its first
  // piece leaves no pool.
  size_t saves = 0;
  struct Case {
    std::string command;
    bool inside_copy;
  };
  const Case cases[] = {{"add", false}, {"vs", false}, {"vs", true}};
  for (const Case& c : cases) {
    std::string label = c.command + (c.inside_copy ? " inside the copy" : " at the padding");
    // A stop that comes late is tried again with another save.
    for (int attempt = 1;; ++attempt) {
      std::string changed = "p" + std::to_string(2 * saves);
      std::vector<std::string> args = {"vs", changed, "gt", "p" + std::to_string(2 * saves + 1)};
      if (c.command == "add") args = {"add", changed = "newcomer" + std::to_string(saves)};
      ++saves;
      CopyWatch watch(sandbox);
      Running writer = sandbox.start(Invocation{.args = args});
      ASSERT_TRUE(watch.wait_for_write(c.inside_copy)) << label;
      ::kill(writer.pid(), SIGSTOP);
      siginfo_t stopped;
      ASSERT_EQ(::waitid(P_PID, writer.pid(), &stopped, WSTOPPED | WNOWAIT), 0) << label;
      // At the padding the file is the old text and spaces, and there is no
      // journal yet; inside the copy there is, and the file is no pool.
      bool journal = sandbox.exists(kClub + "/" + kJournal);
      std::string text = sandbox.read_file(data_file("club"));
      if (c.inside_copy ? !journal || parse_elo_data(text).has_value()
                        : journal || !text.ends_with(' ')) {
        ::kill(writer.pid(), SIGCONT);
        EXPECT_EQ(writer.wait().status, 0) << label;
        ASSERT_LT(attempt, 20) << label << ": never stopped there";
        continue;
      }
      const std::vector<std::string> info = {"info", changed};
      Running beside = sandbox.start(Invocation{.args = info});
      Running linked =
          sandbox.start(Invocation{.args = info, .env = {{"HOME", sandbox.path("other")}}});
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_FALSE(has_ended(beside.pid())) << label << ": the reader did not wait";
      EXPECT_FALSE(has_ended(linked.pid())) << label << ": the reader through a link did not wait";
      ::kill(writer.pid(), SIGCONT);
      EXPECT_EQ(writer.wait().status, 0) << label;
      const std::string saved = "Player: " + changed + " | ELO: " +
                                (c.command == "add" ? "1500 | Wins: 0" : "1662 | Wins: 1") +
                                " | Losses: 0 | Ties: 0\n";
      for (Running* reader : {&beside, &linked}) {
        // It may have waited long enough to say so: the copy goes on after it.
        Outcome read = reader->wait();
        if (read.err == waiting_line(writer.pid())) read.err.clear();
        expect_outcome(read, saved, "", 0, label);
      }
      break;
    }
  }
  EXPECT_EQ(names_in(sandbox.path(kClub)), std::vector<std::string>{"elo_data.json"});
  EXPECT_EQ(link_count(sandbox.path(data_file("club"))), 2u);
}

// A compact data file (no whitespace) that the pretty text of the same pool
// outgrows by about two thirds.
std::string compact_pool_text(size_t count) {
  std::string text = "{\"players\":[";
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) text += ",";
    text += "{\"id\":\"p" + std::to_string(i) +
            "\",\"wins\":0,\"losses\":0,\"ties\":0,\"rating\":{\"rating\":1500.0,"
            "\"deviation\":350.0,\"volatility\":0.06}}";
  }
  return text + "]}";
}

// A small file system of its own, mounted for the length of a test.
class SmallDisk {
 public:
  // kind: "ext2" (an image on a loop device: no space reservation) or
  // "tmpfs".
  SmallDisk(const std::string& kind, const std::string& image, const std::string& dir) : dir_(dir) {
    stdfs::create_directories(dir);
    if (kind == "tmpfs") {
      mounted_ = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=2m") == 0;
    } else {
      mounted_ = shell("truncate -s 2M " + image + " && /sbin/mkfs.ext2 -q -F -m 0 " + image +
                       " && mount -o loop " + image + " " + dir)
                     .has_value();
    }
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

  // Fills the disk until `left` bytes are free.
  void fill_leaving(size_t left) const {
    struct statvfs vfs;
    ASSERT_EQ(::statvfs(dir_.c_str(), &vfs), 0);
    size_t free = vfs.f_bavail * vfs.f_frsize;
    ASSERT_GT(free, left);
    std::ofstream(dir_ + "/filler", std::ios::binary) << std::string(free - left, 'x');
  }

 private:
  std::string dir_;
  bool mounted_ = false;
};

// A save in place that would outgrow a full disk fails before the file is
// touched, also where the file system cannot reserve space (ext2): the file
// and its link keep the old text, and nothing is left behind.
TEST(PosixPoolSafetyE2E, FullDiskLeavesAFileSavedInPlaceWhole) {
  if (!running_as_root()) GTEST_SKIP() << "mounting a small file system needs root";
  for (std::string kind : {"ext2", "tmpfs"}) {
    Sandbox sandbox;
    SmallDisk disk(kind, sandbox.path("image"), sandbox.path("disk"));
    if (!disk.mounted()) {
      GTEST_SKIP() << "cannot mount a small " << kind << " (no loop device?)";
    }
    const std::string home = sandbox.path("disk/home");
    Invocation init{.args = {"init", "club"}, .env = {{"HOME", home}}};
    expect_outcome(sandbox.run(init),
                   "Project 'club' has been initialized.\nProject 'club' has been activated.\n", "",
                   0, kind);
    const std::string text = compact_pool_text(2000);
    std::vector<std::string> ids = numbered_ids(2000);
    ids.push_back("newcomer");
    const std::string grown = pool_text(ids);
    sandbox.write_file("disk/home/" + data_file("club"), text);
    ASSERT_EQ(::link(sandbox.path("disk/home/" + data_file("club")).c_str(),
                     sandbox.path("disk/home/pool").c_str()),
              0);
    // Room for the temporary file, not for the growth of the file as well.
    disk.fill_leaving(grown.size() + (grown.size() - text.size()) / 2);

    Outcome full = sandbox.run(Invocation{.args = {"add", "newcomer"}, .env = {{"HOME", home}}});
    expect_outcome(full, "", "Error: No space left on device (os error 28)\n", 1, kind);
    EXPECT_EQ(sandbox.read_file("disk/home/" + data_file("club")), text) << kind;
    EXPECT_EQ(sandbox.read_file("disk/home/pool"), text) << kind;
    EXPECT_EQ(names_in(sandbox.path("disk/home/" + kClub)),
              std::vector<std::string>{"elo_data.json"})
        << kind;

    stdfs::remove(sandbox.path("disk/filler"));
    expect_outcome(sandbox.run(Invocation{.args = {"add", "newcomer"}, .env = {{"HOME", home}}}),
                   "Player with ID 'newcomer' added.\n", "", 0, kind);
    EXPECT_EQ(sandbox.read_file("disk/home/pool"), grown) << kind;
  }
}

// What `getfacl`, `getfattr` and `lsattr` say of a file, and its mode.
std::string attributes_of(const std::string& path) {
  auto acl = shell("getfacl -cn " + path);
  auto xattrs = shell("getfattr -d -m '^user\\.' --absolute-names " + path + " | tail -n +2");
  auto flags = shell("lsattr -d " + path + " | cut -d' ' -f1");
  struct stat st;
  ::stat(path.c_str(), &st);
  return "mode " + std::to_string(st.st_mode & 07777) + "\n" + acl.value_or("no acl\n") +
         xattrs.value_or("no xattrs\n") + flags.value_or("no flags\n");
}

// A save keeps the file's ACL (and with it the mode's group bits, which are
// the ACL's mask), its user.* attributes and its inode flags; a new file
// that inherits a default ACL its old file did not have loses it, so that
// no save grants what the old file did not.
TEST(PosixPoolSafetyE2E, SavesKeepAclsAttributesAndFlags) {
#if !defined(__linux__) || defined(VORN_POSIX_ONLY)
  GTEST_SKIP() << "this build carries no ACLs, attributes or inode flags over";
#endif
  std::optional<User> user = unprivileged_user();
  if (!user) GTEST_SKIP() << "running as root, with no account 'nobody' to name in an ACL";
  Sandbox sandbox;
  run_ok(sandbox, {"init", "club"});
  const std::string data = sandbox.path(data_file("club"));
  ::chmod(data.c_str(), 0640);
  const std::string uid = std::to_string(user->uid);
  if (!shell("setfacl -m u:" + uid + ":rw " + data) ||
      !shell("setfattr -n user.note -v kept " + data) || !shell("chattr +d " + data)) {
    GTEST_SKIP() << "this file system (or machine) has no ACLs, user attributes or chattr";
  }
  const std::string before = attributes_of(data);
  ASSERT_NE(before.find("user:" + uid + ":rw-"), std::string::npos) << before;
  ASSERT_NE(before.find("user.note=\"kept\""), std::string::npos) << before;
  run_ok(sandbox, {"add", "alice"});
  EXPECT_EQ(attributes_of(data), before);
  EXPECT_EQ(sandbox.read_file(data_file("club")), pool_text({"alice"}));

  // A default ACL on the directory, which the old file does not have.
  const std::string plain = sandbox.path(kClub + "/plain.json");
  sandbox.write_file(kClub + "/plain.json", pool_text({}));
  ::chmod(plain.c_str(), 0640);
  ASSERT_TRUE(shell("setfacl -d -m u:" + uid + ":rw " + sandbox.path(kClub)));
  const std::string plain_before = attributes_of(plain);
  stdfs::remove(data);
  stdfs::create_symlink("plain.json", data);
  run_ok(sandbox, {"add", "bob"});
  EXPECT_EQ(attributes_of(plain), plain_before);
  EXPECT_EQ(sandbox.read_file(kClub + "/plain.json"), pool_text({"bob"}));
}

// Two homes reaching one project (a symbolic link to a shared folder, a
// bind mount): a writer through one waits for a writer through the other,
// stopped while it holds the pool, and neither update is lost.
TEST(PoolSafetyE2E, HomesSharingAProjectWaitForEachOther) {
  for (std::string reach : {"symlink", "bind mount"}) {
    Sandbox sandbox;
    const std::string first = sandbox.path("first"), second = sandbox.path("second");
    stdfs::create_directories(first);
    stdfs::create_directories(second + "/" + kProjects);
    expect_outcome(sandbox.run(Invocation{.args = {"init", "club"}, .env = {{"HOME", first}}}),
                   "Project 'club' has been initialized.\nProject 'club' has been activated.\n", "",
                   0, reach);
    sandbox.write_file("first/" + data_file("club"), large_pool_text(50000));
    sandbox.write_file("second/" + kConfig, config_naming("club"));
    const std::string shared = first + "/" + kClub, other = second + "/" + kClub;
    if (reach == "symlink") {
      stdfs::create_symlink(shared, other);
    } else {
      stdfs::create_directory(other);
      if (::mount(shared.c_str(), other.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        std::cout << "[  SKIPPED ] bind mounts need root\n";
        continue;
      }
    }
    FileWatch watch(shared, IN_CREATE);
    Running held =
        sandbox.start(Invocation{.args = {"add", "from-first"}, .env = {{"HOME", first}}});
    ASSERT_TRUE(watch.wait_for(".elo_data.json.tmp-")) << reach;
    ::kill(held.pid(), SIGSTOP);
    Running waiting =
        sandbox.start(Invocation{.args = {"add", "from-second"}, .env = {{"HOME", second}}});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ::kill(held.pid(), SIGCONT);
    expect_outcome(held.wait(), "Player with ID 'from-first' added.\n", "", 0, reach);
    Outcome waited = waiting.wait();
    if (waited.err == waiting_line(held.pid()))
      waited.err.clear();  // a slow save, as with sanitizers
    expect_outcome(waited, "Player with ID 'from-second' added.\n", "", 0, reach);
    std::vector<std::string> ids =
        ids_of(parse_elo_data(sandbox.read_file("first/" + data_file("club"))).value());
    EXPECT_EQ(std::vector<std::string>(ids.end() - 2, ids.end()),
              (std::vector<std::string>{"from-first", "from-second"}))
        << reach;
    if (reach != "symlink") ::umount2(other.c_str(), MNT_DETACH);
  }
}

// A writer that waits more than a second for a stopped one says so once on
// standard error, naming it, and goes on waiting; Ctrl-C ends the wait.
TEST(PosixPoolSafetyE2E, AWriterWaitingForAStoppedOneSaysSo) {
  Sandbox sandbox;
  run_ok(sandbox, {"init", "club"});
  sandbox.write_file(data_file("club"), large_pool_text(100000));
  FileWatch watch(sandbox.path(kClub), IN_CREATE);
  Running held = sandbox.start(Invocation{.args = {"add", "first"}});
  ASSERT_TRUE(watch.wait_for(".elo_data.json.tmp-"));
  ::kill(held.pid(), SIGSTOP);
  Running waits = sandbox.start(Invocation{.args = {"add", "second"}});
  Running gives_up = sandbox.start(Invocation{.args = {"vs", "first", "gt", "second"}});
  // Long enough past the second after which the line comes, also when a
  // loaded machine (or a sanitizer build) is slow to start both commands.
  std::this_thread::sleep_for(std::chrono::milliseconds(4000));
  ::kill(gives_up.pid(), SIGINT);
  expect_outcome(gives_up.wait(), "", waiting_line(held.pid()), 128 + SIGINT, "interrupted");
  ::kill(held.pid(), SIGCONT);
  expect_outcome(held.wait(), "Player with ID 'first' added.\n", "", 0, "held");
  expect_outcome(waits.wait(), "Player with ID 'second' added.\n", waiting_line(held.pid()), 0,
                 "waited");
  EXPECT_EQ(names_in(sandbox.path(kClub)), std::vector<std::string>{"elo_data.json"});
  EXPECT_EQ(read_pool(sandbox).players.size(), 100002u);
}

// Where a plain write would work, so does a save: a file the user may write
// in a directory they may not (written in place), a hidden directory that
// can be written but not read (mode 0300), and a home so long that the data
// file's path fits the system's limit but its temporary file's would not.
TEST(PosixPoolSafetyE2E, NoRefusalWhereAPlainWriteWorks) {
  std::optional<User> user = unprivileged_user();
  if (!user) GTEST_SKIP() << "running as root, with no account 'nobody' to drop to";
  {
    Sandbox sandbox;
    run_ok(sandbox, {"init", "club"});
    sandbox.give_to(*user);
    ::chown(sandbox.path(kClub).c_str(), 0, 0);
    ::chmod(sandbox.path(kClub).c_str(), 0755);
    if (!running_as_root()) ::chmod(sandbox.path(kClub).c_str(), 0555);
    expect_outcome(sandbox.run(Invocation{.args = {"add", "alice"}, .user = user}),
                   "Player with ID 'alice' added.\n", "", 0, "unwritable directory");
    EXPECT_EQ(sandbox.read_file(data_file("club")), pool_text({"alice"}));
    EXPECT_EQ(names_in(sandbox.path(kClub)), std::vector<std::string>{"elo_data.json"});
  }
  {
    Sandbox sandbox;
    run_ok(sandbox, {"init", "club"});
    sandbox.give_to(*user);
    ::chmod(sandbox.path(".vorn").c_str(), 0300);
    expect_outcome(sandbox.run(Invocation{.args = {"add", "alice"}, .user = user}),
                   "Player with ID 'alice' added.\n", "", 0, "0300 store");
    expect_outcome(sandbox.run(Invocation{.args = {"activate", "club"}, .user = user}),
                   "Project 'club' has been activated.\n", "", 0, "0300 store");
    ::chmod(sandbox.path(".vorn").c_str(), 0700);
    EXPECT_EQ(sandbox.read_file(data_file("club")), pool_text({"alice"}));
  }
  {
    Sandbox sandbox;
    // The data file's path is 4 bytes short of PATH_MAX - 1; its temporary
    // file's would be longer.
    std::string home = directory_of_length(
        sandbox, PATH_MAX - 1 - 4 - std::string("/" + data_file("club")).size());
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"init", "club"}, {"add", "alice"}}) {
      Outcome outcome = sandbox.run(Invocation{.args = args, .env = {{"HOME", home}}});
      EXPECT_EQ(outcome.err, "") << args[0];
      EXPECT_EQ(outcome.status, 0) << args[0];
    }
  }
}

}  // namespace
}  // namespace e2e

}  // namespace vorn
