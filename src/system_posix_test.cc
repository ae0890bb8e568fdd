#include "directories.h"
#include "path_lock.h"
#include "read_file.h"
#include "replace_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "fault_system.h"
#include "platform.h"
#include "testing.h"

namespace vorn {

namespace {

namespace stdfs = std::filesystem;

class FsTest : public ::testing::Test {
 protected:
  std::string at(const std::string& relative) const { return dir_.at(relative); }

  void write(const std::string& relative, const std::string& content) const {
    std::ofstream(at(relative), std::ios::binary) << content;
  }
  std::string read(const std::string& relative) const {
    return test::read_whole_file(at(relative));
  }
  unsigned mode_of(const std::string& relative) const {
    struct stat st;
    EXPECT_EQ(::stat(at(relative).c_str(), &st), 0);
    return st.st_mode & 07777;
  }
  std::vector<std::string> names_in(const std::string& relative) const {
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(at(relative))) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  test::TempDir dir_;
  const std::string& root_ = dir_.path();
};

TEST_F(FsTest, ExistsAndIsDirectoryFollowLinks) {
  stdfs::create_directory(at("dir"));
  write("file", "x");
  stdfs::create_symlink("dir", at("to_dir"));
  stdfs::create_symlink("file", at("to_file"));
  stdfs::create_symlink("missing", at("dangling"));
  struct Case {
    std::string name;
    bool exists;
    bool is_directory;
  };
  for (const Case& c : std::vector<Case>{{"dir", true, true},
                                         {"file", true, false},
                                         {"to_dir", true, true},
                                         {"to_file", true, false},
                                         {"dangling", false, false},
                                         {"missing", false, false},
                                         {"file/below", false, false}}) {
    EXPECT_EQ(fs::exists(at(c.name)), c.exists) << c.name;
    EXPECT_EQ(fs::is_directory(at(c.name)), c.is_directory) << c.name;
  }
}

TEST_F(FsTest, ReadFile) {
  write("plain", "caf\xC3\xA9\n");
  write("empty", "");
  write("latin1", "caf\xE9");
  stdfs::create_directory(at("dir"));

  EXPECT_EQ(fs::read_file(at("plain")).value(), "caf\xC3\xA9\n");
  EXPECT_EQ(fs::read_file(at("empty")).value(), "");
  EXPECT_EQ(fs::read_file(at("latin1")).value(), "caf\xE9");  // whether text is not asked
  // A file whose size the system gives as zero is read to its end all the same.
  EXPECT_NE(fs::read_file("/proc/self/stat").value(), "");
  // Large files are read in parts; every byte lands where it belongs.
  std::string large;
  for (size_t i = 0; large.size() < (size_t{20} << 20); ++i) large += std::to_string(i) + ",";
  write("large", large);
  EXPECT_EQ(fs::read_file(at("large")).value(), large);

  // Only regular files are read: a FIFO would wait for a writer forever and
  // a device may never end. Neither is opened.
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
  stdfs::create_symlink("/dev/zero", at("zero"));
  // A socket cannot stall a reader: it is left to fail to open.
  int socket_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  ASSERT_LT(at("socket").size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, at("socket").c_str());
  ASSERT_EQ(::bind(socket_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(socket_fd);

  struct Case {
    std::string name;
    bool opening;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {"missing", true, "No such file or directory (os error 2)"},
           {"plain/below", true, "Not a directory (os error 20)"},
           {"dir", false, "Is a directory (os error 21)"},
           {"fifo", true, "not a regular file"},
           {"zero", true, "not a regular file"},
           {"socket", true, "No such device or address (os error 6)"},
           {std::string("plain\0", 6), true, "No such file or directory (os error 2)"},
       }) {
    auto text = fs::read_file(at(c.name));
    ASSERT_FALSE(text) << c.name;
    EXPECT_EQ(text.error().opening, c.opening) << c.name;
    EXPECT_EQ(text.error().error.message(), c.message) << c.name;
    EXPECT_TRUE(text.error().error.causes().empty()) << c.name;
  }
}

TEST(FsCheckTextTest, RefusesWhatIsNotUtf8) {
  EXPECT_TRUE(fs::check_text("caf\xC3\xA9 " + std::string(100, 'x')));
  for (std::string content :
       std::vector<std::string>{"caf\xE9", std::string(40, 'x') + "\xC3", "\xED\xA0\x80"}) {
    Status checked = fs::check_text(content);
    ASSERT_FALSE(checked) << content;
    EXPECT_EQ(checked.error().message(), "stream did not contain valid UTF-8");
    EXPECT_TRUE(checked.error().causes().empty());
  }
}

TEST_F(FsTest, ReplaceFileCreatesWithUmaskAndKeepsExistingMode) {
  mode_t old_umask = ::umask(027);
  auto created = fs::replace_file(at("new"), "fresh");
  ::umask(old_umask);
  ASSERT_TRUE(created);
  EXPECT_EQ(read("new"), "fresh");
  EXPECT_EQ(mode_of("new"), 0640u);

  write("kept", "old content that is longer");
  ::chmod(at("kept").c_str(), 0604);
  ASSERT_TRUE(fs::replace_file(at("kept"), "new"));
  EXPECT_EQ(read("kept"), "new");
  EXPECT_EQ(mode_of("kept"), 0604u);

  EXPECT_EQ(names_in(""), (std::vector<std::string>{"kept", "new"}));
}

TEST_F(FsTest, ReplaceFileWritesThroughLinks) {
  stdfs::create_directory(at("real"));
  write("real/target", "old");
  stdfs::create_symlink("real/target", at("hop"));
  stdfs::create_symlink(at("hop"), at("link"));  // absolute, to a relative one
  stdfs::create_symlink("real/created", at("dangling"));

  ASSERT_TRUE(fs::replace_file(at("link"), "through"));
  EXPECT_TRUE(stdfs::is_symlink(at("link")));
  EXPECT_TRUE(stdfs::is_symlink(at("hop")));
  EXPECT_EQ(read("real/target"), "through");

  ASSERT_TRUE(fs::replace_file(at("dangling"), "made"));
  EXPECT_TRUE(stdfs::is_symlink(at("dangling")));
  EXPECT_EQ(read("real/created"), "made");
  EXPECT_EQ(names_in("real"), (std::vector<std::string>{"created", "target"}));
}

TEST_F(FsTest, ReplaceFileFailuresLeaveNothingBehind) {
  stdfs::create_directory(at("dir"));
  write("dir/inside", "x");
  write("file", "x");
  stdfs::create_symlink("loop", at("loop"));
  struct Case {
    std::string name;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {"missing/file", "No such file or directory (os error 2)"},
           {"file/below", "Not a directory (os error 20)"},
           {"dir", "Is a directory (os error 21)"},
           {"loop", "Too many levels of symbolic links (os error 40)"},
       }) {
    auto written = fs::replace_file(at(c.name), "text");
    ASSERT_FALSE(written) << c.name;
    EXPECT_TRUE(written.error().creating) << c.name;
    EXPECT_EQ(written.error().error.message(), c.message) << c.name;
  }
  EXPECT_EQ(names_in(""), (std::vector<std::string>{"dir", "file", "loop"}));
  EXPECT_EQ(names_in("dir"), std::vector<std::string>{"inside"});
}

// A copy in place ended midway leaves the file torn and its journal, the
// whole new text, beside it: readers read the journal, and the next save
// completes the copy before its own, whether it renames or copies in place.
TEST_F(FsTest, ACopyInPlaceLeftMidwayIsReadFromItsJournalAndCompletedFirst) {
  for (bool linked : {false, true}) {
    stdfs::remove_all(at("dir"));
    stdfs::create_directory(at("dir"));
    write("dir/pool", "new start, old en");
    write("dir/.pool.pending", "new start, new end");
    if (linked) stdfs::create_hard_link(at("dir/pool"), at("dir/link"));
    EXPECT_EQ(fs::read_file(at("dir/pool")).value(), "new start, new end") << linked;
    EXPECT_EQ(read("dir/pool"), "new start, old en") << linked;

    ASSERT_TRUE(fs::replace_file(at("dir/pool"), "newer")) << linked;
    EXPECT_EQ(read("dir/pool"), "newer") << linked;
    if (linked) {
      EXPECT_EQ(read("dir/link"), "newer");
      EXPECT_EQ(names_in("dir"), (std::vector<std::string>{"link", "pool"}));
    } else {
      EXPECT_EQ(names_in("dir"), std::vector<std::string>{"pool"});
    }
  }
}

// A save in place that grows the file: the link keeps the new text, no
// journal or temporary file stays, and a shrinking save cuts the file.
TEST_F(FsTest, ReplaceFileInPlaceGrowsAndShrinksTheFile) {
  write("pool", "old");
  stdfs::create_hard_link(at("pool"), at("link"));
  ASSERT_TRUE(fs::replace_file(at("pool"), std::string(300000, 'n')));
  EXPECT_EQ(read("link"), std::string(300000, 'n'));
  ASSERT_TRUE(fs::replace_file(at("pool"), "short"));
  EXPECT_EQ(read("link"), "short");
  EXPECT_EQ(names_in(""), (std::vector<std::string>{"link", "pool"}));
}

// A text handed in pieces is saved whole, whatever the pieces' sizes against
// the blocks that the file is written in (256 KiB): pieces that complete no
// block, one or several, that end on a boundary, empty ones, and an end that
// makes no whole block. The pieces are parts of one text that outlives the
// save, so that each stays readable as long as a sink may need (TextSink).
TEST_F(FsTest, ReplaceFileSavesATextHandedInPiecesOfAnySize) {
  constexpr size_t kBlock = size_t{256} << 10;
  struct Case {
    const char* name;
    std::vector<size_t> pieces;
  };
  const Case cases[] = {
      {"one small piece", {19}},
      {"small pieces, some empty", {16, 0, 3000, 1, 0}},
      {"short of a block, then over it", {kBlock - 1, 1, kBlock - 7, 20}},
      {"several blocks and a part at once", {3 * kBlock + 5}},
      {"whole blocks", {kBlock, 2 * kBlock}},
      {"a large pool's parts", {16, 245000, 245137, 0, 244891, 245042, 244144, 6, 0}},
      {"many small pieces across boundaries", std::vector<size_t>(600, 1000)},
  };
  for (const Case& c : cases) {
    size_t size = 0;
    for (size_t piece : c.pieces) size += piece;
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i * 7 % 23);
    write("pool", "old");
    ASSERT_TRUE(fs::replace_file(at("pool"), [&](const TextSink& sink) {
      size_t offset = 0;
      for (size_t piece : c.pieces) {
        sink(std::string_view(text).substr(offset, piece));
        offset += piece;
      }
    })) << c.name;
    EXPECT_EQ(read("pool"), text) << c.name;
  }
  EXPECT_EQ(names_in(""), std::vector<std::string>{"pool"});
}

TEST_F(FsTest, CreateDirectories) {
  ASSERT_TRUE(fs::create_directories(at("a/b/c")));
  EXPECT_TRUE(stdfs::is_directory(at("a/b/c")));
  EXPECT_TRUE(fs::create_directories(at("a/b/c")));
  EXPECT_TRUE(fs::create_directories(at("a//b/") + "/"));
  stdfs::create_symlink("a", at("link"));
  EXPECT_TRUE(fs::create_directories(at("link/b/d")));
  EXPECT_TRUE(stdfs::is_directory(at("a/b/d")));

  write("file", "x");
  stdfs::create_symlink("nowhere", at("dangling"));
  struct Case {
    std::string name;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {"file", "File exists (os error 17)"},
           {"file/below/deeper", "Not a directory (os error 20)"},
           {"dangling", "File exists (os error 17)"},
       }) {
    auto made = fs::create_directories(at(c.name));
    ASSERT_FALSE(made) << c.name;
    EXPECT_EQ(made.error().message(), c.message) << c.name;
  }
}

TEST_F(FsTest, CreateDirectoriesUsesUmask) {
  mode_t old_umask = ::umask(022);
  auto made = fs::create_directories(at("x/y"));
  ::umask(old_umask);
  ASSERT_TRUE(made);
  EXPECT_EQ(mode_of("x"), 0755u);
  EXPECT_EQ(mode_of("x/y"), 0755u);
}

TEST_F(FsTest, ListDirectory) {
  stdfs::create_directory(at("list"));
  stdfs::create_directory(at("list/dir"));
  write("list/file", "");
  write("list/.hidden", "");
  stdfs::create_symlink("dir", at("list/to_dir"));
  stdfs::create_symlink("nowhere", at("list/dangling"));

  auto entries = fs::list_directory(at("list"));
  ASSERT_TRUE(entries);
  std::vector<std::string> described;
  for (const auto& entry : *entries) {
    described.push_back(entry.name + (entry.is_directory ? "/" : ""));
  }
  std::sort(described.begin(), described.end());
  EXPECT_EQ(described,
            (std::vector<std::string>{".hidden", "dangling", "dir/", "file", "to_dir/"}));

  EXPECT_EQ(fs::list_directory(at("list/file")).error().message(), "Not a directory (os error 20)");
  EXPECT_EQ(fs::list_directory(at("none")).error().message(),
            "No such file or directory (os error 2)");
}

TEST_F(FsTest, RemoveAllNeverFollowsLinks) {
  stdfs::create_directories(at("outside/keep"));
  write("outside/keep/data", "precious");
  stdfs::create_directories(at("tree/a/b"));
  write("tree/a/b/file", "x");
  write("tree/.hidden", "x");
  stdfs::create_symlink(at("outside"), at("tree/link_to_dir"));
  stdfs::create_symlink(at("outside/keep/data"), at("tree/a/link_to_file"));

  ASSERT_TRUE(fs::remove_all(at("tree")));
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(at("tree"))));
  EXPECT_EQ(read("outside/keep/data"), "precious");

  stdfs::create_symlink(at("outside"), at("top_link"));
  ASSERT_TRUE(fs::remove_all(at("top_link")));
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(at("top_link"))));
  EXPECT_EQ(read("outside/keep/data"), "precious");
}

TEST_F(FsTest, RemoveAllFailures) {
  write("file", "x");
  EXPECT_EQ(fs::remove_all(at("file")).error().message(), "Not a directory (os error 20)");
  EXPECT_EQ(read("file"), "x");
  EXPECT_EQ(fs::remove_all(at("missing")).error().message(),
            "No such file or directory (os error 2)");
}

// A mount made after the whole tree was looked at, before the removal comes
// to it, is never gone down into: the removal too stays on the tree's own
// mount. Made in a mount namespace of a child process's own.
TEST_F(FsTest, RemoveAllNeverGoesDownIntoAMountMadeMeanwhile) {
  if (::geteuid() != 0) GTEST_SKIP() << "bind mounts need root";
  if (mount_identity() == MountIdentity::kDevice) {
    GTEST_SKIP() << "this build tells mounts apart by their device only, which a bind mount of "
                    "the same file system shares";
  }
  stdfs::create_directories(at("tree/empty"));
  write("tree/file", "x");
  stdfs::create_directories(at("outside"));
  write("outside/keep", "precious");
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      ::_exit(77);
    }
    test::FaultSystem system(fs::real_system());
    bool mounted = false;
    // The first removal comes after the look at the whole tree.
    system.before_first("remove", [&] {
      mounted =
          ::mount(at("outside").c_str(), at("tree/empty").c_str(), nullptr, MS_BIND, nullptr) == 0;
    });
    auto removed = fs::remove_tree(system, at("tree"));
    if (!mounted) ::_exit(78);
    ::_exit(!removed && removed.error().code == EBUSY ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace of its own (unshare -m)";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "78: the bind mount failed; 1: the removal went on";
  EXPECT_EQ(read("outside/keep"), "precious");
  EXPECT_FALSE(stdfs::exists(at("tree/file")));
  EXPECT_TRUE(stdfs::is_directory(at("tree/empty")));
}

// flock locks belong to the open file description, so a second descriptor of
// the same directory stands in for another process.
bool can_lock_from_elsewhere(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
  bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

TEST_F(FsTest, PathLockIsExclusiveUntilReleased) {
  stdfs::create_directory(at("project"));
  {
    auto lock = fs::PathLock::acquire(at("project"));
    ASSERT_TRUE(lock);
    EXPECT_FALSE(can_lock_from_elsewhere(at("project")));
    EXPECT_TRUE(can_lock_from_elsewhere(root_));
    fs::PathLock moved = std::move(*lock);
    EXPECT_FALSE(can_lock_from_elsewhere(at("project")));
  }
  EXPECT_TRUE(can_lock_from_elsewhere(at("project")));
  EXPECT_EQ(names_in("project"), std::vector<std::string>{});
}

// A missing path holds nothing, and locks nothing outside it, until
// make_path() makes it and takes its lock; a second holder that found it
// missing waits in its own make_path() for the first.
TEST_F(FsTest, PathLockOfAMissingPathIsTakenAsItIsMade) {
  auto lock = fs::PathLock::acquire(at("a/b/c"));
  ASSERT_TRUE(lock);
  EXPECT_TRUE(can_lock_from_elsewhere(root_));
  EXPECT_EQ(names_in(""), std::vector<std::string>{});

  ASSERT_TRUE(lock->make_path());
  EXPECT_TRUE(stdfs::is_directory(at("a/b/c")));
  EXPECT_TRUE(can_lock_from_elsewhere(root_));
  EXPECT_TRUE(can_lock_from_elsewhere(at("a/b")));
  EXPECT_FALSE(can_lock_from_elsewhere(at("a/b/c")));
  EXPECT_TRUE(lock->make_path());  // nothing left to make

  // (The pause only makes it likely that the second holder is waiting.)
  std::optional<fs::PathLock> maker(*fs::PathLock::acquire(at("x/y")));
  fs::PathLock second = *fs::PathLock::acquire(at("x/y"));
  ASSERT_TRUE(maker->make_path());
  auto waiting = std::async(std::launch::async, [&] { return second.make_path(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(waiting.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  maker.reset();
  EXPECT_TRUE(waiting.get());
  EXPECT_TRUE(can_lock_from_elsewhere(root_));
  EXPECT_FALSE(can_lock_from_elsewhere(at("x/y")));
}

// What stands in the way is no directory to make the rest in, at the path
// itself too.
TEST_F(FsTest, PathLockMakePathFailsAsCreateDirectoriesDoes) {
  write("file", "x");
  for (std::string path : {"file/home/.vorn", "file"}) {
    auto lock = fs::PathLock::acquire(at(path));
    ASSERT_TRUE(lock) << path;
    EXPECT_TRUE(can_lock_from_elsewhere(root_)) << path;
    EXPECT_EQ(lock->make_path().error().message(), "Not a directory (os error 20)") << path;
  }
}

// Told on the waiting thread, looked at on the test's.
std::mutex notices_mutex;
std::vector<std::optional<long>> notices;
void record_notice(std::optional<long> holder) {
  std::lock_guard lock(notices_mutex);
  notices.push_back(holder);
}
size_t notice_count() {
  std::lock_guard lock(notices_mutex);
  return notices.size();
}

// A lock held elsewhere for more than about a second is told once, naming
// its holder where the system tells it, and then waited for to its end.
TEST_F(FsTest, AWaitForALockOfMoreThanASecondIsToldOnce) {
  stdfs::create_directory(at("project"));
  fs::set_lock_wait_notice(record_notice);
  int holder = ::open(at("project").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  auto waiting =
      std::async(std::launch::async, [&] { return fs::PathLock::acquire(at("project")); });
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(notice_count(), 1u);
  ::close(holder);
  EXPECT_TRUE(waiting.get());
#if defined(__linux__) && !defined(VORN_POSIX_ONLY)
  EXPECT_EQ(notices, std::vector<std::optional<long>>{::getpid()});
#else
  EXPECT_EQ(notices, std::vector<std::optional<long>>{std::nullopt});
#endif
  fs::set_lock_wait_notice(nullptr);
}

}  // namespace

}  // namespace vorn
