#include "store_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "elo_data.h"

namespace vorn {

namespace e2e {

namespace stdfs = std::filesystem;

std::string config_naming(const std::string& name) {
  return "{\n  \"active_project\": \"" + name + "\"\n}";
}

std::string data_file(const std::string& project) {
  return kProjects + "/" + project + "/elo_data.json";
}

// Ids go in without JSON escaping, so they must not contain quotes or backslashes.
std::string pool_text(const std::vector<std::string>& ids) {
  // The loop form would leave a blank line between the brackets for an empty list.
  if (ids.empty()) return "{\n  \"players\": []\n}";
  std::string text = "{\n  \"players\": [\n";
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) text += ",\n";
    text += "    {\n      \"id\": \"" + ids[i] +
            "\",\n      \"wins\": 0,\n      \"losses\": 0,\n      \"ties\": 0,\n"
            "      \"rating\": {\n        \"rating\": 1500.0,\n        \"deviation\": 350.0,\n"
            "        \"volatility\": 0.06\n      }\n    }";
  }
  return text + "\n  ]\n}";
}

std::string quoted(const std::string& path) {
  std::string escaped;
  for (char c : shown_path(path)) {
    if (c == '\\' || c == '"') escaped += '\\';
    escaped += c;
  }
  return "'\"" + escaped + "\"'";
}

namespace {

// A Windows build's lock file: empty, named `.lock`.
bool is_lock_file(const stdfs::directory_entry& entry) {
  return under_wine() && entry.path().filename() == ".lock" && entry.is_regular_file() &&
         entry.file_size() == 0;
}

}  // namespace

std::map<std::string, std::string> snapshot(const Sandbox& sandbox) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : stdfs::recursive_directory_iterator(sandbox.home())) {
    if (is_lock_file(entry)) continue;
    std::string relative = entry.path().lexically_relative(sandbox.home()).string();
    struct stat st;
    ::lstat(entry.path().c_str(), &st);
    std::string description = std::to_string(st.st_mode);
    if (S_ISLNK(st.st_mode)) {
      description += " -> " + stdfs::read_symlink(entry.path()).string();
    } else if (S_ISREG(st.st_mode)) {
      description += ": " + sandbox.read_file(relative);
    }
    entries[relative] = description;
  }
  return entries;
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : stdfs::directory_iterator(dir)) {
    if (is_lock_file(entry)) continue;
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

unsigned mode_of(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // The mask drops the file type: 0100644 becomes 0644.
  return st.st_mode & 07777;
}

mode_t current_umask() {
  // umask can only be read by setting it, so the second call restores the old value.
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

void expect_outcome(const Outcome& outcome, const std::string& out, const std::string& err,
                    int status, const std::string& label) {
  EXPECT_EQ(outcome.out, out) << label;
  EXPECT_EQ(comparable_report(outcome.err), comparable_report(err)) << label;
  EXPECT_EQ(outcome.status, status) << label;
}

// ASSERT returns from this helper only, so the calling test carries on after a failure. args must
// not be empty.
void run_ok(const Sandbox& sandbox, std::vector<std::string> args) {
  Outcome outcome = sandbox.run(args);
  ASSERT_EQ(outcome.status, 0) << args[0] << ": " << outcome.err;
  ASSERT_EQ(outcome.err, "") << args[0];
}

EloSystem read_pool(const Sandbox& sandbox) {
  auto pool = parse_elo_data(sandbox.read_file(data_file("club")));
  EXPECT_TRUE(pool) << (pool ? "" : pool.error().report());
  // A parse failure is already recorded, so the test continues with an empty pool.
  return pool.value_or(EloSystem{});
}

std::string large_pool_text(size_t count) {
  EloSystem pool;
  for (size_t i = 0; i < count; ++i) pool.players.push_back(Player{.id = "p" + std::to_string(i)});
  return to_json(pool);
}

FileWatch::FileWatch(const std::string& path, uint32_t mask) : fd_(::inotify_init1(IN_CLOEXEC)) {
  ::inotify_add_watch(fd_, path.c_str(), mask);
}

FileWatch::~FileWatch() { ::close(fd_); }

bool FileWatch::wait_for(const std::string& prefix) {
  pollfd ready = {fd_, POLLIN, 0};
  while (::poll(&ready, 1, 30000) > 0) {
    alignas(inotify_event) char buffer[4096];
    ssize_t n = ::read(fd_, buffer, sizeof buffer);
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (prefix.empty() || (event->len > 0 && std::string(event->name).starts_with(prefix))) {
        return true;
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return false;
}

std::string directory_of_length(const Sandbox& sandbox, size_t length) {
  std::string path = sandbox.home();
  int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  while (dir >= 0 && path.size() + 1 < length) {
    std::string name(std::min<size_t>(200, length - path.size() - 1), 'h');
    int below = -1;
    if (::mkdirat(dir, name.c_str(), 0700) == 0) {
      below = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    ::close(dir);
    dir = below;
    path += "/" + name;
  }
  if (dir >= 0) ::close(dir);
  EXPECT_EQ(path.size(), length);
  return path;
}

TmpfsMount::TmpfsMount(const std::string& path, const std::string& options, unsigned long flags)
    : path_(path) {
  stdfs::create_directories(path);
  mounted_ = ::mount("tmpfs", path.c_str(), "tmpfs", flags, options.c_str()) == 0;
}

TmpfsMount::~TmpfsMount() {
  // MNT_DETACH unmounts even while files there are still open.
  if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
}

bool TmpfsMount::remount_read_only() const {
  return ::mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

}  // namespace e2e

}  // namespace vorn
