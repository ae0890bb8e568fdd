#include "fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <span>
#include <thread>
#include <utility>

#include "fd.h"
#include "platform.h"
#include "stop_signals.h"
#include "utf8.h"
#include "worker_thread.h"

namespace vorn {

namespace fs {
namespace {

std::unexpected<ErrorChain> last_os_error() { return std::unexpected(os_error(errno)); }

// The system would read such a path only up to the NUL, as another file.
bool names_no_file(const std::string& path) { return path.find('\0') != std::string::npos; }

// The part of `path` before its last component ("" when there is none).
std::string parent_of(const std::string& path) {
  size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return "";  // "/" or ""
  size_t slash = path.rfind('/', end);
  if (slash == std::string::npos) return "";
  size_t parent_end = path.find_last_not_of('/', slash);
  return parent_end == std::string::npos ? "/" : path.substr(0, parent_end + 1);
}

std::string directory_of(const std::string& path) {
  std::string parent = parent_of(path);
  return parent.empty() ? "." : parent;
}

std::string base_name_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Fills `buffer` from `offset` on; false at the end of the file before it is
// full (`error` 0) or on a failure (`error` set).
bool read_exactly(int fd, char* buffer, size_t size, off_t offset, int& error) {
  while (size > 0) {
    ssize_t n = ::pread(fd, buffer, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : 0;
      return false;
    }
    buffer += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

// A large file is read in parts of at least this many bytes, each on its
// own thread, up to a few of them: copying into the buffer's fresh pages is
// shared out, and a few threads are as quick as more.
constexpr size_t kLeastPartBytes = size_t{1} << 20;
constexpr size_t kMostReadingThreads = 4;

// How a part of a file was read: kWhole, kShort (the file ended before it),
// or the error number of a failed read.
constexpr int kWhole = 0;
constexpr int kShort = -1;

// Fills `buffer`, the file's first `outcomes.size()` parts, each on its own
// thread where one is to be had.
void read_in_parts(int fd, std::span<char> buffer, std::vector<int>& outcomes) {
  size_t parts = outcomes.size();
  size_t step = buffer.size() / parts;
  auto read_part = [&](size_t k) {
    size_t begin = k * step;
    size_t end = k + 1 == parts ? buffer.size() : begin + step;
    int error = 0;
    bool whole =
        read_exactly(fd, buffer.data() + begin, end - begin, static_cast<off_t>(begin), error);
    outcomes[k] = whole ? kWhole : error != 0 ? error : kShort;
  };
  std::vector<std::jthread> threads;
  size_t k = 1;
  try {
    threads.reserve(parts - 1);
    for (; k < parts; ++k) threads.push_back(start_worker([&, k] { read_part(k); }));
  } catch (const std::exception&) {
    // No more threads to be had: the rest are read here.
  }
  read_part(0);
  for (; k < parts; ++k) read_part(k);
}

// The file from its start to wherever its end now is.
Result<FileText> read_to_end(int fd) {
  std::string text;
  size_t used = 0;
  for (;;) {
    text.resize(std::max<size_t>(text.size() * 2, 65536));
    ssize_t n = ::pread(fd, text.data() + used, text.size() - used, static_cast<off_t>(used));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_os_error();
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  FileText whole(used);
  std::copy_n(text.data(), used, whole.data());
  return whole;
}

// `expected` is the size the file's status gives; a file that turns out to
// be of another size (rewritten meanwhile, or one like those of /proc that
// tell no size) is read again from its start to its end.
Result<FileText> read_contents(int fd, size_t expected) {
  std::vector<int> outcomes(std::clamp<size_t>(expected / kLeastPartBytes, 1,
                                               std::min(usable_cpus(), kMostReadingThreads)));
  FileText text(expected);
  read_in_parts(fd, {text.data(), expected}, outcomes);
  for (int outcome : outcomes) {
    if (outcome > 0) return std::unexpected(os_error(outcome));
  }
  if (std::ranges::all_of(outcomes, [](int outcome) { return outcome == kWhole; })) {
    char probe;
    ssize_t more = ::pread(fd, &probe, 1, static_cast<off_t>(expected));
    if (more == 0) return text;
    if (more < 0 && errno != EINTR) return last_os_error();
  }
  return read_to_end(fd);
}

// Why a file of this status is not read as a file, if it is not.
std::optional<ReadError> refusal_to_read(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return std::nullopt;
  if (S_ISDIR(st.st_mode)) return ReadError{false, os_error(EISDIR)};
  return ReadError{true, ErrorChain(std::string(kNotRegularFile))};
}

// Flushes the directory's entries to disk. Called once a change is in place,
// so it cannot fail: a directory that cannot be opened for reading is flushed
// with the whole file system that `member`, a descriptor of a file in it,
// lies on.
void flush_directory(const std::string& path, int member) {
  Fd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) {
    ::fsync(dir.get());
    return;
  }
  if (member >= 0) flush_file_system(member);
}

// The file that writing to `path` would write to: `path` with every symbolic
// link in its last component followed, dangling or not.
// Gives up, as the system itself does, after 40 links.
Result<std::string> resolve_links(std::string path) {
  constexpr int kMaxLinks = 40;
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    if (hops == kMaxLinks) return std::unexpected(os_error(ELOOP));
    char target[PATH_MAX];
    ssize_t length = ::readlink(path.c_str(), target, sizeof target);
    if (length < 0) return last_os_error();
    if (static_cast<size_t>(length) == sizeof target)
      return std::unexpected(os_error(ENAMETOOLONG));
    std::string link(target, static_cast<size_t>(length));
    path = link.starts_with('/') ? link : directory_of(path) + "/" + link;
  }
}

// Temporary files of `target` are named ".{target's name}.tmp-{pid}-{n}" in
// its directory.
std::string temporary_prefix(const std::string& target) {
  return "." + base_name_of(target) + ".tmp-";
}

// The process that named the temporary file `name`, when it is one of the
// target whose temporary files start with `prefix`.
std::optional<pid_t> temporary_writer(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return std::nullopt;
  name.remove_prefix(prefix.size());
  size_t dash = name.find('-');
  auto digits = [](std::string_view part) {
    return !part.empty() && part.size() < 10 &&
           std::ranges::all_of(part, [](char c) { return c >= '0' && c <= '9'; });
  };
  if (dash == std::string_view::npos || !digits(name.substr(0, dash)) ||
      !digits(name.substr(dash + 1))) {
    return std::nullopt;
  }
  return static_cast<pid_t>(std::stol(std::string(name.substr(0, dash))));
}

// Removes the temporary files of `target` that no process is writing: their
// writer is gone, and no process holds the lock that each writer holds on
// its own until it is renamed or removed. Best effort: a directory that
// cannot be listed keeps them.
void remove_stale_temporaries(const std::string& target) {
  DIR* dir = ::opendir(directory_of(target).c_str());
  if (!dir) return;
  std::string prefix = temporary_prefix(target);
  while (const dirent* entry = ::readdir(dir)) {
    std::optional<pid_t> writer = temporary_writer(entry->d_name, prefix);
    if (!writer || !(::kill(*writer, 0) != 0 && errno == ESRCH)) continue;
    Fd file(::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened, named;
    if (!file || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0 || ::fstat(file.get(), &opened) != 0 ||
        !S_ISREG(opened.st_mode) ||
        ::fstatat(::dirfd(dir), entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        named.st_ino != opened.st_ino || named.st_dev != opened.st_dev) {
      continue;
    }
    ::unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
}

// A new, empty file beside a target, 0666 before umask like any new file,
// locked while it is written, and removed again when the object goes unless
// it took the target's name. A stop signal removes it too.
class TemporaryFile {
 public:
  static Result<TemporaryFile> create_beside(const std::string& target) {
    std::string stem =
        directory_of(target) + "/" + temporary_prefix(target) + std::to_string(::getpid()) + "-";
    for (int attempt = 0;; ++attempt) {
      TemporaryFile temporary(stem + std::to_string(attempt));
      StopSignalsHeld held;
      temporary.fd_ = Fd(::open(temporary.path_.c_str(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
      if (temporary.fd_) {
        ::flock(temporary.fd_.get(), LOCK_EX);
        remove_on_stop_signal(temporary.path_.c_str());
        return temporary;
      }
      if (errno != EEXIST || attempt == 100) return last_os_error();
    }
  }

  TemporaryFile(TemporaryFile&& other) noexcept
      : path_(std::move(other.path_)),
        fd_(std::move(other.fd_)),
        owned_(std::exchange(other.owned_, false)) {}
  TemporaryFile& operator=(TemporaryFile&&) = delete;

  ~TemporaryFile() {
    if (!owned_) return;
    StopSignalsHeld held;
    remove_on_stop_signal(nullptr);
    if (fd_) ::unlink(path_.c_str());
  }

  int fd() const { return fd_.get(); }

  // Gives the file the target's name: 0, or the error number of a failure,
  // after which it stays a temporary file.
  int rename_to(const std::string& target) {
    StopSignalsHeld held;
    if (::rename(path_.c_str(), target.c_str()) != 0) return errno;
    remove_on_stop_signal(nullptr);
    owned_ = false;
    return 0;
  }

 private:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}

  std::string path_;
  Fd fd_;
  bool owned_ = true;
};

// Gives the new file the existing one's owner and group where they differ;
// false when the process may not.
bool take_owner(int file, const struct stat& existing) {
  struct stat st;
  if (::fstat(file, &st) != 0) return false;
  if (st.st_uid == existing.st_uid && st.st_gid == existing.st_gid) return true;
  return ::fchown(file, existing.st_uid, existing.st_gid) == 0;
}

// Copies the finished temporary file over the target in place. The space the
// target grows by is reserved first, so that a full disk fails the save
// before the target's content is touched; stop signals wait until the copy
// is whole.
Status overwrite_in_place(int target, int source) {
  struct stat st;
  if (::fstat(source, &st) != 0) return last_os_error();
  StopSignalsHeld held;
  if (int error = reserve_space(target, st.st_size); error != 0) {
    return std::unexpected(os_error(error));
  }
  std::string buffer(1 << 20, '\0');
  for (off_t offset = 0; offset < st.st_size;) {
    ssize_t n = ::pread(source, buffer.data(), buffer.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_os_error();
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w =
          ::pwrite(target, buffer.data() + done, static_cast<size_t>(n - done), offset + done);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return last_os_error();
      done += w;
    }
    offset += n;
  }
  if (::ftruncate(target, st.st_size) != 0 || ::fsync(target) != 0) return last_os_error();
  return {};
}

// Unlinks every entry of the open directory but its subdirectories, and
// gives their names.
Result<std::vector<std::string>> unlink_all_but_subdirectories(int dir_fd) {
  Fd listing_fd(::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing_fd) return last_os_error();
  DIR* dir = ::fdopendir(listing_fd.get());
  if (!dir) return last_os_error();
  listing_fd.release();
  std::vector<std::string> subdirectories;
  Status status;
  while (status) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) {
      if (errno != 0) status = last_os_error();
      break;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    bool is_dir = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st;
      if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        status = last_os_error();
        break;
      }
      is_dir = S_ISDIR(st.st_mode);
    }
    if (is_dir) {
      subdirectories.emplace_back(entry->d_name);
    } else if (::unlinkat(dir_fd, entry->d_name, 0) != 0) {
      status = last_os_error();
    }
  }
  ::closedir(dir);
  if (!status) return std::unexpected(std::move(status.error()));
  return subdirectories;
}

// Empties the directory `root` (an open descriptor) depth first, holding a
// descriptor of only the directory being emptied, so that neither the call
// stack nor the open files grow with the depth: going back up is by "..",
// checked against the directory it came down from, so that a tree moved
// meanwhile is never left for another one.
Status remove_directory_contents(Fd root) {
  struct Level {
    std::vector<std::string> subdirectories;  // still to remove
    std::string name;                         // within the level above
    dev_t above_dev = 0;
    ino_t above_ino = 0;
  };
  auto first = unlink_all_but_subdirectories(root.get());
  if (!first) return std::unexpected(std::move(first.error()));
  std::vector<Level> path;
  path.push_back({std::move(*first)});
  Fd current = std::move(root);
  for (;;) {
    Level& level = path.back();
    if (!level.subdirectories.empty()) {
      std::string name = std::move(level.subdirectories.back());
      level.subdirectories.pop_back();
      struct stat st;
      if (::fstat(current.get(), &st) != 0) return last_os_error();
      Fd child(
          ::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!child) return last_os_error();
      auto below = unlink_all_but_subdirectories(child.get());
      if (!below) return std::unexpected(std::move(below.error()));
      path.push_back({std::move(*below), std::move(name), st.st_dev, st.st_ino});
      current = std::move(child);
      continue;
    }
    if (path.size() == 1) return {};
    Fd above(::openat(current.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (!above || ::fstat(above.get(), &st) != 0) return last_os_error();
    if (st.st_dev != level.above_dev || st.st_ino != level.above_ino) {
      return std::unexpected(os_error(ENOENT));  // moved away while being removed
    }
    current = std::move(above);
    if (::unlinkat(current.get(), level.name.c_str(), AT_REMOVEDIR) != 0) return last_os_error();
    path.pop_back();
  }
}

// Opens and locks the directory at `path`, waiting for the lock.
Result<Fd> lock_directory(const std::string& path) {
  Fd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return last_os_error();
  while (::flock(dir.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return last_os_error();
  }
  return dir;
}

}  // namespace

bool exists(const std::string& path) {
  struct stat st;
  return !names_no_file(path) && ::stat(path.c_str(), &st) == 0;
}

bool is_directory(const std::string& path) {
  struct stat st;
  return !names_no_file(path) && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

FileText::FileText(size_t size)
    : bytes_(static_cast<char*>(allocate_in_huge_pages(size))), size_(size) {}

void FileText::Free::operator()(char* bytes) const { std::free(bytes); }

std::expected<FileText, ReadError> read_file(const std::string& path) {
  if (names_no_file(path)) return std::unexpected(ReadError{true, os_error(ENOENT)});
  // Looked at before it is opened: opening a device can itself do something.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(ReadError{true, os_error(errno)});
  if (auto refused = refusal_to_read(st)) return std::unexpected(std::move(*refused));
  // Not blocking, for what another program put in its place meanwhile.
  Fd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file) return std::unexpected(ReadError{true, os_error(errno)});
  if (::fstat(file.get(), &st) != 0) return std::unexpected(ReadError{false, os_error(errno)});
  if (auto refused = refusal_to_read(st)) return std::unexpected(std::move(*refused));
  auto text = read_contents(file.get(), static_cast<size_t>(st.st_size));
  if (!text) return std::unexpected(ReadError{false, std::move(text.error())});
  return std::move(*text);
}

Status check_text(std::string_view content) {
  if (!is_valid_utf8(content)) return fail("stream did not contain valid UTF-8");
  return {};
}

std::expected<void, WriteError> replace_file(const std::string& path, std::string_view text) {
  return replace_file(path, [&](const TextSink& write) { write(text); });
}

std::expected<void, WriteError> replace_file(const std::string& path,
                                             const std::function<void(const TextSink&)>& produce) {
  auto creating = [](ErrorChain error) { return std::unexpected(WriteError{true, error}); };
  auto writing = [](ErrorChain error) { return std::unexpected(WriteError{false, error}); };

  if (names_no_file(path)) return creating(os_error(ENOENT));
  auto target = resolve_links(path);
  if (!target) return creating(target.error());
  // The file as it stands must be one that could be written in place.
  Fd existing(::open(target->c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat existing_st;
  if (!existing && errno != ENOENT) return creating(os_error(errno));
  if (existing && (::fstat(existing.get(), &existing_st) != 0)) return creating(os_error(errno));
  if (existing && !S_ISREG(existing_st.st_mode)) {
    return creating(ErrorChain(std::string(kNotRegularFile)));
  }

  remove_stale_temporaries(*target);
  auto temporary = TemporaryFile::create_beside(*target);
  if (!temporary) return creating(temporary.error());
  bool in_place = false;
  if (existing) {
    // The owner first: giving one away can clear set-id bits.
    in_place = existing_st.st_nlink > 1 || !take_owner(temporary->fd(), existing_st);
    if (::fchmod(temporary->fd(), existing_st.st_mode & 07777) != 0) {
      return creating(os_error(errno));
    }
  }

  // The first failed piece fails the whole; the pieces after it are dropped.
  // Each piece starts on its way to the disk as the next is made, so that
  // the flush below waits for the last few only.
  Status written;
  off_t sent = 0;
  produce([&](std::string_view piece) {
    if (!written) return;
    if (int error = write_all(temporary->fd(), piece); error != 0) {
      written = std::unexpected(os_error(error));
      return;
    }
    start_writeback(temporary->fd(), sent, piece.size());
    sent += static_cast<off_t>(piece.size());
  });
  if (!written) return writing(written.error());
  if (::fsync(temporary->fd()) != 0) return writing(os_error(errno));

  if (!in_place) {
    int error = temporary->rename_to(*target);
    if (error == 0) {
      flush_directory(directory_of(*target), temporary->fd());
      return {};
    }
    // A file that is a mount point of its own cannot be renamed over.
    if (!existing || (error != EBUSY && error != EXDEV)) return creating(os_error(error));
  }
  if (Status copied = overwrite_in_place(existing.get(), temporary->fd()); !copied) {
    return writing(copied.error());
  }
  return {};
}

Status create_directories(const std::string& path) {
  if (path.empty()) return {};
  if (names_no_file(path)) return std::unexpected(os_error(ENOENT));
  auto made = [&] {
    flush_directory(directory_of(path), -1);
    return Status();
  };
  if (::mkdir(path.c_str(), 0777) == 0) return made();
  int error = errno;
  if (error == ENOENT) {
    std::string parent = parent_of(path);
    if (!parent.empty() && parent != path) {
      if (auto made_parent = create_directories(parent); !made_parent) return made_parent;
      if (::mkdir(path.c_str(), 0777) == 0) return made();
      error = errno;
    }
  }
  if (is_directory(path)) return {};  // made meanwhile, or there before
  return std::unexpected(os_error(error));
}

Result<std::vector<DirectoryEntry>> list_directory(const std::string& path) {
  if (names_no_file(path)) return std::unexpected(os_error(ENOENT));
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return last_os_error();
  std::vector<DirectoryEntry> entries;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    struct stat st;
    bool is_dir = ::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    entries.push_back({entry->d_name, is_dir});
  }
  ::closedir(dir);
  return entries;
}

Status remove_all(const std::string& path) {
  if (names_no_file(path)) return std::unexpected(os_error(ENOENT));
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return last_os_error();
  if (S_ISLNK(st.st_mode)) {
    if (::unlink(path.c_str()) != 0) return last_os_error();
    return {};
  }
  Fd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) return last_os_error();
  if (auto emptied = remove_directory_contents(std::move(dir)); !emptied) return emptied;
  if (::rmdir(path.c_str()) != 0) return last_os_error();
  return {};
}

PathLock::PathLock(PathLock&& other) noexcept
    : chain_(std::move(other.chain_)), held_(other.held_), fd_(std::exchange(other.fd_, -1)) {}

// Closing the descriptor releases the lock.
PathLock::~PathLock() {
  if (fd_ >= 0) ::close(fd_);
}

Result<PathLock> PathLock::acquire(const std::string& path) {
  PathLock lock;
  if (names_no_file(path)) return std::unexpected(os_error(ENOENT));
  lock.chain_.push_back(path);
  for (;;) {
    std::string parent = parent_of(lock.chain_.back());
    if (parent.empty() && !lock.chain_.back().starts_with('/')) parent = ".";
    if (parent.empty() || parent == lock.chain_.back()) break;
    lock.chain_.push_back(std::move(parent));
  }
  lock.held_ = 0;
  while (lock.held_ + 1 < lock.chain_.size() && !is_directory(lock.chain_[lock.held_])) {
    ++lock.held_;
  }
  auto locked = lock_directory(lock.chain_[lock.held_]);
  if (!locked) {
    if (lock.held_ == 0) return std::unexpected(std::move(locked.error()));
    return lock;
  }
  lock.fd_ = locked->release();
  // Directories made while this one was awaited: the lock moves down into them.
  while (lock.held_ > 0 && is_directory(lock.chain_[lock.held_ - 1])) {
    auto below = lock_directory(lock.chain_[lock.held_ - 1]);
    if (!below) {
      if (lock.held_ == 1) return std::unexpected(std::move(below.error()));
      break;
    }
    ::close(std::exchange(lock.fd_, below->release()));
    --lock.held_;
  }
  return lock;
}

Status PathLock::make_path() {
  while (held_ > 0) {
    const std::string& next = chain_[held_ - 1];
    if (::mkdir(next.c_str(), 0777) != 0 && !(errno == EEXIST && is_directory(next))) {
      // Told as making the whole path at once tells it: the deepest
      // directory's own failure names the fault (a file in the way, say).
      if (auto made = create_directories(chain_[0]); !made) return made;
    }
    flush_directory(chain_[held_], fd_);
    auto locked = lock_directory(next);
    if (!locked) return std::unexpected(std::move(locked.error()));
    if (fd_ >= 0) ::close(fd_);
    fd_ = locked->release();
    --held_;
  }
  return {};
}

std::optional<std::string> read_binary(const std::string& path, size_t max_bytes) {
  if (names_no_file(path)) return std::nullopt;
  // Non-blocking and regular files only: a FIFO or device standing in the
  // path must not stall the command.
  Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st;
  if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string bytes;
  char buffer[8192];
  while (bytes.size() < max_bytes) {
    ssize_t n = ::read(file.get(), buffer, std::min(sizeof buffer, max_bytes - bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return bytes;
}

}  // namespace fs

}  // namespace vorn
