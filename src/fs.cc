#include "fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "fd.h"
#include "platform.h"
#include "stop_signals.h"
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
// shared out, and a few threads are as quick as more. Copying a byte costs
// far less than parsing it, so a part copied is larger than a part parsed
// (kParsedPartBytes, elo_data.cc) before a thread pays for itself.
constexpr size_t kLeastReadPartBytes = size_t{1} << 20;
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
  std::vector<int> outcomes(std::clamp<size_t>(expected / kLeastReadPartBytes, 1,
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

// Why a file of this status is not read as a file, if it is not. A socket
// is left to fail to open, with the system's own failure.
std::optional<ReadError> refusal_to_read(const struct stat& st, bool opened) {
  if (S_ISREG(st.st_mode) || (S_ISSOCK(st.st_mode) && !opened)) return std::nullopt;
  if (S_ISDIR(st.st_mode)) return ReadError{false, os_error(EISDIR)};
  return ReadError{true, ErrorChain(std::string(kNotRegularFile))};
}

// Told the first time the process has waited about a second for a lock.
void (*lock_wait_notice)(std::optional<long> holder) = nullptr;
bool told_waiting = false;

// Takes the flock `operation` (LOCK_SH or LOCK_EX) of `fd`, waiting for it as
// long as it takes: 0, or the error number of the failure. A wait of more
// than about a second is told, once a process, to lock_wait_notice, and the
// wait goes on; what ends the process (Ctrl-C) ends it.
int take_lock(int fd, int operation) {
  using Clock = std::chrono::steady_clock;
  auto tell_at = Clock::now() + std::chrono::seconds(1);
  for (;;) {
    if (::flock(fd, operation | LOCK_NB) == 0) return 0;
    if (errno != EWOULDBLOCK && errno != EINTR) return errno;
    if (Clock::now() >= tell_at) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!told_waiting && lock_wait_notice) {
    told_waiting = true;
    lock_wait_notice(lock_holder(fd));
  }
  while (::flock(fd, operation) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// take_lock for the lock of a file that readers and copies in place share:
// on a file system that has no such locks (ENOLCK: an NFS mount without a
// lock manager, say) no process can hold it, so it is gone without.
int take_file_lock(int fd, int operation) {
  int error = take_lock(fd, operation);
  return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL ? 0 : error;
}

// The directory a file is made, renamed and removed in, named by a
// descriptor so that the system is never handed a path longer than the
// directory's own (a temporary file's name is longer than the file's). A
// directory that cannot be opened so (one that cannot be read, where naming
// into it needs reading it) is named by its path.
class Directory {
 public:
  explicit Directory(std::string path)
      : path_(std::move(path)), fd_(open_directory_to_name_in(path_.c_str())) {}

  // For the *at calls: the descriptor, or AT_FDCWD with name() a path.
  int fd() const { return fd_ ? fd_.get() : AT_FDCWD; }
  std::string name(std::string_view name) const {
    return fd_ ? std::string(name) : path_ + "/" + std::string(name);
  }
  const std::string& path() const { return path_; }

  // A descriptor that reads the directory (to list or flush it), or none.
  Fd open_for_reading() const {
    if (fd_) return Fd(::openat(fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return Fd(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }

  // Flushes the directory's entries to disk. Called once a change is in
  // place, so it cannot fail: a directory that cannot be opened for reading
  // is flushed with the whole file system that `member`, a descriptor of a
  // file in it, lies on.
  void flush(int member) const {
    if (Fd dir = open_for_reading()) {
      ::fsync(dir.get());
    } else if (member >= 0) {
      flush_file_system(member);
    }
  }

 private:
  std::string path_;
  Fd fd_;
};

// A directory's entries being read, closed (with its descriptor) when the
// object goes.
class Listing {
 public:
  // Lists the directory open as `dir`, which the listing then owns; when
  // the listing cannot be opened (false, errno telling why), `dir` is left
  // to its holder.
  explicit Listing(Fd& dir) : stream_(dir ? ::fdopendir(dir.get()) : nullptr) {
    if (stream_) dir.release();
  }
  explicit Listing(const std::string& path) : stream_(::opendir(path.c_str())) {}
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;
  ~Listing() {
    if (stream_) ::closedir(stream_);
  }

  explicit operator bool() const { return stream_ != nullptr; }
  int fd() const { return ::dirfd(stream_); }
  // The next entry, or null at the end or on a failure (errno set).
  const dirent* next() { return ::readdir(stream_); }

 private:
  DIR* stream_;
};

// Flushes the entries of the directory at `path` to disk (as
// Directory::flush does).
void flush_directory(const std::string& path, int member) { Directory(path).flush(member); }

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

// Temporary files of the file `name` are named ".{name}.tmp-{pid}-{n}" in its
// directory.
std::string temporary_prefix(std::string_view name) { return "." + std::string(name) + ".tmp-"; }

// The journal of a copy in place: the finished new text of the file `name`,
// under this name beside it until the copy is whole.
std::string pending_name(std::string_view name) { return "." + std::string(name) + ".pending"; }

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

// Removes the temporary files of `name` in `dir` that no process is writing:
// their writer is gone, and no process holds the lock that each writer holds
// on its own until it is renamed or removed. Best effort: a directory that
// cannot be listed keeps them.
void remove_stale_temporaries(const Directory& dir, std::string_view name) {
  Fd listing_fd = dir.open_for_reading();
  Listing listing(listing_fd);
  if (!listing) return;
  int list_fd = listing.fd();
  std::string prefix = temporary_prefix(name);
  while (const dirent* entry = listing.next()) {
    std::optional<pid_t> writer = temporary_writer(entry->d_name, prefix);
    if (!writer || !(::kill(*writer, 0) != 0 && errno == ESRCH)) continue;
    Fd file(::openat(list_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened, named;
    if (!file || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0 || ::fstat(file.get(), &opened) != 0 ||
        !S_ISREG(opened.st_mode) ||
        ::fstatat(list_fd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        named.st_ino != opened.st_ino || named.st_dev != opened.st_dev) {
      continue;
    }
    ::unlinkat(list_fd, entry->d_name, 0);
  }
}

// Whether `name` in `dir` names the file open as `fd`.
bool names_file(const Directory& dir, const std::string& name, int fd) {
  struct stat named, opened;
  return ::fstatat(dir.fd(), dir.name(name).c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         ::fstat(fd, &opened) == 0 && named.st_ino == opened.st_ino &&
         named.st_dev == opened.st_dev;
}

// A new, empty file beside a target, made with `mode` (before umask),
// registered for removal by a stop signal and locked against cleanup by other
// processes; removed again unless it is renamed.
class TemporaryFile {
 public:
  static std::expected<TemporaryFile, int> create_in(const Directory& dir, std::string_view target,
                                                     mode_t mode) {
    std::string stem = temporary_prefix(target) + std::to_string(::getpid()) + "-";
    for (int attempt = 0;; ++attempt) {
      TemporaryFile temporary(dir, stem + std::to_string(attempt));
      StopSignalsHeld held;
      temporary.fd_ = Fd(::openat(dir.fd(), dir.name(temporary.name_).c_str(),
                                  O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
      if (temporary.fd_) {
        ::flock(temporary.fd_.get(), LOCK_EX);
        // Cleanup may have taken it in the moment before it was locked (its
        // writer's number tells nothing across process namespaces): it is
        // used only once it is locked under its name.
        if (!names_file(dir, temporary.name_, temporary.fd_.get())) {
          temporary.owned_ = false;
          continue;
        }
        remove_on_stop_signal(temporary.path_.c_str());
        return temporary;
      }
      if (errno != EEXIST || attempt == 100) return std::unexpected(errno);
    }
  }

  TemporaryFile(TemporaryFile&& other) noexcept
      : dir_(other.dir_),
        name_(std::move(other.name_)),
        path_(std::move(other.path_)),
        fd_(std::move(other.fd_)),
        owned_(std::exchange(other.owned_, false)) {}
  TemporaryFile& operator=(TemporaryFile&&) = delete;

  ~TemporaryFile() {
    if (!owned_) return;
    StopSignalsHeld held;
    remove_on_stop_signal(nullptr);
    if (fd_) ::unlinkat(dir_.fd(), dir_.name(name_).c_str(), 0);
  }

  int fd() const { return fd_.get(); }

  // Gives the file the name `name` in its directory: 0, or the error number
  // of a failure, after which it stays a temporary file.
  int rename_to(const std::string& name) {
    StopSignalsHeld held;
    if (::renameat(dir_.fd(), dir_.name(name_).c_str(), dir_.fd(), dir_.name(name).c_str()) != 0) {
      return errno;
    }
    hold_stop_signals_until_exit();
    remove_on_stop_signal(nullptr);
    owned_ = false;
    return 0;
  }

 private:
  TemporaryFile(const Directory& dir, std::string name)
      : dir_(dir), name_(std::move(name)), path_(dir.path() + "/" + name_) {}

  const Directory& dir_;
  std::string name_;
  std::string path_;  // for the stop signal's removal
  Fd fd_;
  bool owned_ = true;
};

// A new file's text is written in whole blocks of this many bytes, each at a
// block boundary of the file, but for its end: the page cache then holds it
// in large pieces, which cost far less to fill, to write back and to free
// than the small ones that writes across the boundaries leave (vs of 100 000
// players on disk spent 11 ms in its writes and their writeback with pieces
// written as they came, 8-9 ms in blocks, and freeing the file it replaced
// took 1 ms less). Larger blocks copy more of what waits between pieces.
constexpr size_t kWriteBlock = size_t{256} << 10;

// Writes all of `parts`, one after the other, at the position of `fd`: 0, or
// the error number of the write that failed.
int write_gathered(int fd, std::span<std::string_view> parts) {
  std::vector<iovec> vectors;
  for (std::string_view part : parts) {
    if (!part.empty()) vectors.push_back({const_cast<char*>(part.data()), part.size()});
  }
  std::span<iovec> left(vectors);
  while (!left.empty()) {
    ssize_t n = ::writev(fd, left.data(), static_cast<int>(std::min<size_t>(left.size(), IOV_MAX)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    for (auto done = static_cast<size_t>(n); done > 0;) {
      size_t taken = std::min(done, left.front().iov_len);
      left.front().iov_base = static_cast<char*>(left.front().iov_base) + taken;
      left.front().iov_len -= taken;
      done -= taken;
      if (left.front().iov_len == 0) left = left.subspan(1);
    }
  }
  return 0;
}

// Writes a text handed in pieces to a new file in whole blocks of
// kWriteBlock bytes. What completes no block yet waits: the end of the last
// piece where it is (a piece stays readable until the next is handed,
// TextSink), anything before it copied; the next piece that completes a
// block is written with it in one call. Each block starts on its way to the
// disk as it is written, so that the flush waits for the last few only.
class BlockWriter {
 public:
  explicit BlockWriter(int fd) : fd_(fd) {}

  // After a failed write, the pieces are dropped.
  void add(std::string_view piece) {
    if (error_ != 0) return;
    size_t waiting = copied_.size() + kept_.size();
    size_t whole = (waiting + piece.size()) / kWriteBlock * kWriteBlock;
    if (whole == 0) {
      copied_.append(kept_);
      kept_ = piece;
      return;
    }
    // What waits is less than a block, so the piece gives the rest of it.
    size_t taken = whole - waiting;
    std::string_view parts[] = {copied_, kept_, piece.substr(0, taken)};
    write(parts, whole);
    copied_.clear();
    kept_ = piece.substr(taken);
  }

  // Writes what waits: 0, or the error number of the first write that failed.
  int finish() {
    std::string_view parts[] = {copied_, kept_};
    if (error_ == 0) write(parts, copied_.size() + kept_.size());
    return error_;
  }

 private:
  void write(std::span<std::string_view> parts, size_t size) {
    if (size == 0) return;
    error_ = write_gathered(fd_, parts);
    if (error_ != 0) return;
    start_writeback(fd_, written_, size);
    written_ += static_cast<off_t>(size);
  }

  int fd_;
  off_t written_ = 0;      // whole blocks, until finish()
  std::string copied_;     // the start of what waits
  std::string_view kept_;  // the rest of it, the end of the last piece
  int error_ = 0;
};

// Gives the new file the existing one's owner and group where they differ;
// false when the process may not.
bool take_owner(int file, const struct stat& existing) {
  struct stat st;
  if (::fstat(file, &st) != 0) return false;
  if (st.st_uid == existing.st_uid && st.st_gid == existing.st_gid) return true;
  return ::fchown(file, existing.st_uid, existing.st_gid) == 0;
}

// Gives the new file `file` what the existing file `existing` (of status
// `st`) has that a rename would otherwise lose: owner and group, permission
// bits, ACL, the user's extended attributes and inode flags. False where
// something cannot be carried, so that the file is to be written in place;
// a failure to set the permission bits fails.
Result<bool> carry_over(int existing, const struct stat& st, int file) {
  // The owner first: giving one away can clear set-id bits.
  bool owned = take_owner(file, st);
  if (::fchmod(file, st.st_mode & 07777) != 0) return last_os_error();
  // The ACL after the bits: where there is one, the bits' group part is its
  // mask, which setting the ACL puts back.
  return owned && carry_extended_attributes(existing, file) == 0 &&
         carry_inode_flags(existing, file) == 0;
}

// Writes all of `size` bytes at `data` to `fd` at `offset`: 0, or the error
// number of the write that failed.
int write_all_at(int fd, const char* data, size_t size, off_t offset) {
  while (size > 0) {
    ssize_t n = ::pwrite(fd, data, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    data += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return 0;
}

off_t size_of(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 ? st.st_size : -1;
}

// Grows the file `fd` from `from` to `to` bytes with spaces and flushes it, so
// that the blocks an overwrite of its first `to` bytes needs are there: a
// full disk fails this, and the file is cut back to `from`, as it was. A
// reader of JSON reads the spaces as nothing, so the old text stays whole.
Status pad(int fd, off_t from, off_t to) {
  if (to <= from) return {};
  const std::string spaces(std::min<off_t>(to - from, 1 << 16), ' ');
  int error = 0;
  for (off_t at = from; at < to && error == 0;) {
    size_t n = static_cast<size_t>(std::min<off_t>(to - at, static_cast<off_t>(spaces.size())));
    error = write_all_at(fd, spaces.data(), n, at);
    at += static_cast<off_t>(n);
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (error == 0) return {};
  ::ftruncate(fd, from);
  return std::unexpected(os_error(error));
}

// Overwrites the file `target` with the first `size` bytes that `read_at`
// (buffer, size, offset: bytes read, or -1 with errno) gives, cuts it to
// `size` and flushes it.
template <typename ReadAt>
Status overwrite(int target, off_t size, ReadAt read_at) {
  std::string buffer(1 << 20, '\0');
  for (off_t offset = 0; offset < size;) {
    size_t wanted = static_cast<size_t>(std::min<off_t>(size - offset, 1 << 20));
    ssize_t n = read_at(buffer.data(), wanted, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_os_error();
    if (n == 0) return std::unexpected(os_error(EIO));  // the journal cut short
    if (int error = write_all_at(target, buffer.data(), static_cast<size_t>(n), offset)) {
      return std::unexpected(os_error(error));
    }
    offset += n;
  }
  if (::ftruncate(target, size) != 0 || ::fsync(target) != 0) return last_os_error();
  return {};
}

// Copies the journal `pending` (open, named pending_name(name) in `dir`) over
// the file `target`, which the caller holds locked, and then removes it:
// what a copy in place does after its journal is made, and what the next
// command does when one was ended midway. Stop signals wait until it is
// done.
Status complete_copy(int target, int pending, const Directory& dir, const std::string& name) {
  StopSignalsHeld held;
  off_t size = size_of(pending);
  if (size < 0) return last_os_error();
  if (auto padded = pad(target, size_of(target), size); !padded) return padded;
  auto read_at = [&](char* buffer, size_t n, off_t offset) {
    return ::pread(pending, buffer, n, offset);
  };
  if (auto copied = overwrite(target, size, read_at); !copied) return copied;
  if (::unlinkat(dir.fd(), dir.name(pending_name(name)).c_str(), 0) != 0) return last_os_error();
  dir.flush(target);
  return {};
}

// Finishes the copy in place that a process ended midway left, if any: its
// journal beside the file `target` (named `name` in `dir`) is copied over it.
// Silent: the next command sees the text that the save made.
Status complete_left_copy(int target, const Directory& dir, const std::string& name) {
  Fd pending(::openat(dir.fd(), dir.name(pending_name(name)).c_str(),
                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!pending) return {};
  struct stat st;
  if (::fstat(pending.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  if (int error = take_file_lock(target, LOCK_EX); error != 0) {
    return std::unexpected(os_error(error));
  }
  Status done = complete_copy(target, pending.get(), dir, name);
  ::flock(target, LOCK_UN);
  return done;
}

// Copies the finished temporary file over the file `target` in place, with
// a journal: under the file's lock, which readers of vorn wait for, the file
// first grows to the new size (so that a full disk fails the save before
// the text is touched), then the temporary file becomes the journal (the
// commit), then the copy is made and the journal goes. A process ended at
// any point leaves the old text or the journal, which the next command
// copies.
Status copy_in_place(int target, TemporaryFile& temporary, const Directory& dir,
                     const std::string& name) {
  if (int error = take_file_lock(target, LOCK_EX); error != 0) {
    return std::unexpected(os_error(error));
  }
  struct Unlock {
    int fd;
    ~Unlock() { ::flock(fd, LOCK_UN); }
  } unlock{target};
  off_t old_size = size_of(target);
  if (auto padded = pad(target, old_size, size_of(temporary.fd())); !padded) return padded;
  StopSignalsHeld held;
  if (int error = temporary.rename_to(pending_name(name)); error != 0) {  // the commit
    ::ftruncate(target, old_size);
    return std::unexpected(os_error(error));
  }
  // The journal's name reaches the disk before the file's text is touched.
  dir.flush(temporary.fd());
  return complete_copy(target, temporary.fd(), dir, name);
}

// Writes `text` over the file `target` in place with no journal, where none
// can be made beside it: grown first as copy_in_place does, then
// overwritten. A process ended midway leaves it torn.
Status write_in_place(int target, std::string_view text) {
  if (int error = take_file_lock(target, LOCK_EX); error != 0) {
    return std::unexpected(os_error(error));
  }
  off_t size = static_cast<off_t>(text.size());
  Status done = pad(target, size_of(target), size);
  if (done) {
    StopSignalsHeld held;
    hold_stop_signals_until_exit();  // the commit: the text is overwritten from here on
    done = overwrite(target, size, [&](char* buffer, size_t n, off_t offset) {
      std::memcpy(buffer, text.data() + offset, n);
      return static_cast<ssize_t>(n);
    });
  }
  ::flock(target, LOCK_UN);
  return done;
}

// The journal that a copy in place over the file at `path` left when it was
// ended midway, if there is one.
Fd open_left_journal(const std::string& path) {
  auto target = resolve_links(path);
  if (!target) return Fd();
  Directory dir(directory_of(*target));
  return Fd(::openat(dir.fd(), dir.name(pending_name(base_name_of(*target))).c_str(),
                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

// Unlinks every entry of the open directory but its subdirectories, and
// gives their names.
Result<std::vector<std::string>> unlink_all_but_subdirectories(int dir_fd) {
  Fd listing_fd(::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing_fd) return last_os_error();
  Listing listing(listing_fd);
  if (!listing) return last_os_error();
  std::vector<std::string> subdirectories;
  Status status;
  while (status) {
    errno = 0;
    const dirent* entry = listing.next();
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

// Opens and locks the directory at `path`, waiting for the lock: its
// descriptor, or the error number of the failure.
std::expected<Fd, int> lock_directory(const std::string& path) {
  Fd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return std::unexpected(errno);
  if (int error = take_lock(dir.get(), LOCK_EX); error != 0) return std::unexpected(error);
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

std::expected<FileText, ReadError> read_file(const std::string& path) {
  if (names_no_file(path)) return std::unexpected(ReadError{true, os_error(ENOENT)});
  // Looked at before it is opened: opening a device can itself do something.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(ReadError{true, os_error(errno)});
  if (auto refused = refusal_to_read(st, false)) return std::unexpected(std::move(*refused));
  // Not blocking, for what another program put in its place meanwhile.
  Fd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file) return std::unexpected(ReadError{true, os_error(errno)});
  if (::fstat(file.get(), &st) != 0) return std::unexpected(ReadError{false, os_error(errno)});
  if (auto refused = refusal_to_read(st, true)) return std::unexpected(std::move(*refused));
  // A copy in place holds the file's lock until it is whole; one that was
  // ended midway left its journal, the whole new text, which is read instead.
  if (int error = take_file_lock(file.get(), LOCK_SH); error != 0) {
    return std::unexpected(ReadError{false, os_error(error)});
  }
  if (Fd journal = open_left_journal(path)) {
    struct stat journal_st;
    if (::fstat(journal.get(), &journal_st) == 0 && S_ISREG(journal_st.st_mode)) {
      file = std::move(journal);
      st = journal_st;
    }
  }
  auto text = read_contents(file.get(), static_cast<size_t>(st.st_size));
  if (!text) return std::unexpected(ReadError{false, std::move(text.error())});
  return std::move(*text);
}

std::expected<void, WriteError> replace_file(const std::string& path,
                                             const std::function<void(const TextSink&)>& produce) {
  auto creating = [](ErrorChain error) { return std::unexpected(WriteError{true, error}); };
  auto writing = [](ErrorChain error) { return std::unexpected(WriteError{false, error}); };

  if (names_no_file(path)) return creating(os_error(ENOENT));
  auto target = resolve_links(path);
  if (!target) return creating(target.error());
  Directory dir(directory_of(*target));
  const std::string name = base_name_of(*target);
  // The file as it stands must be one that could be written in place.
  Fd existing(
      ::openat(dir.fd(), dir.name(name).c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat existing_st;
  if (!existing && errno != ENOENT) return creating(os_error(errno));
  if (existing && (::fstat(existing.get(), &existing_st) != 0)) return creating(os_error(errno));
  if (existing && !S_ISREG(existing_st.st_mode)) {
    return creating(ErrorChain(std::string(kNotRegularFile)));
  }
  if (existing) {
    if (Status done = complete_left_copy(existing.get(), dir, name); !done) {
      return writing(done.error());
    }
  }

  remove_stale_temporaries(dir, name);
  // Until it has the old file's bits, the new one is its owner's alone.
  auto temporary =
      TemporaryFile::create_in(dir, name, existing ? existing_st.st_mode & 0600 : 0666);
  if (!temporary) {
    // A directory the user may not write, holding a file they may: written
    // in place as a plain write would, though with no journal.
    int error = temporary.error();
    if (existing && (error == EACCES || error == EPERM)) {
      std::string text;
      produce([&](std::string_view piece) { text += piece; });
      if (Status written = write_in_place(existing.get(), text); !written) {
        return writing(written.error());
      }
      return {};
    }
    return creating(os_error(error));
  }
  bool in_place = false;
  if (existing) {
    auto carried = carry_over(existing.get(), existing_st, temporary->fd());
    if (!carried) return creating(carried.error());
    in_place = existing_st.st_nlink > 1 || !*carried;
  }

  // The first failed write fails the whole; the pieces after it are dropped.
  BlockWriter blocks(temporary->fd());
  produce([&](std::string_view piece) { blocks.add(piece); });
  if (int error = blocks.finish(); error != 0) return writing(os_error(error));
  // A write clears the set-id bits that carry_over gave, where the process
  // may not keep them (the owner, not root): they are given again.
  if (existing && (existing_st.st_mode & (S_ISUID | S_ISGID)) != 0 &&
      ::fchmod(temporary->fd(), existing_st.st_mode & 07777) != 0) {
    return writing(os_error(errno));
  }
  if (::fsync(temporary->fd()) != 0) return writing(os_error(errno));

  if (!in_place) {
    int error = temporary->rename_to(name);  // the commit
    if (error == 0) {
      dir.flush(temporary->fd());
      return {};
    }
    // A file that is a mount point of its own cannot be renamed over.
    if (!existing || (error != EBUSY && error != EXDEV)) return creating(os_error(error));
  }
  if (Status copied = copy_in_place(existing.get(), *temporary, dir, name); !copied) {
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
  Listing listing(path);
  if (!listing) return last_os_error();
  std::vector<DirectoryEntry> entries;
  while (const dirent* entry = listing.next()) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    struct stat st;
    bool is_dir = ::fstatat(listing.fd(), entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    entries.push_back({entry->d_name, is_dir});
  }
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
    : chain_(std::move(other.chain_)), held_(other.held_), fd_(std::move(other.fd_)) {}

// Closing the descriptor (fd_ going) releases the lock.
PathLock::~PathLock() = default;

void set_lock_wait_notice(void (*notice)(std::optional<long> holder)) { lock_wait_notice = notice; }

Result<PathLock> PathLock::acquire_beside(const std::string& path) {
  if (names_no_file(path)) return std::unexpected(os_error(ENOENT));
  auto target = resolve_links(path);
  if (!target) return std::unexpected(std::move(target.error()));
  return acquire(directory_of(*target));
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
  // A directory that cannot be read cannot be locked (a lock needs a
  // descriptor that reads it): it is locked through its parent.
  size_t locked_at = lock.held_;
  auto locked = lock_directory(lock.chain_[locked_at]);
  while (!locked && locked.error() == EACCES && locked_at + 1 < lock.chain_.size()) {
    locked = lock_directory(lock.chain_[++locked_at]);
  }
  if (!locked) {
    if (lock.held_ == 0) return std::unexpected(os_error(locked.error()));
    return lock;
  }
  lock.fd_ = std::move(*locked);
  if (locked_at > lock.held_) return lock;
  // Directories made while this one was awaited: the lock moves down into them.
  while (lock.held_ > 0 && is_directory(lock.chain_[lock.held_ - 1])) {
    auto below = lock_directory(lock.chain_[lock.held_ - 1]);
    if (!below) {
      if (below.error() != EACCES && lock.held_ == 1) {
        return std::unexpected(os_error(below.error()));
      }
      break;
    }
    lock.fd_ = std::move(*below);
    --lock.held_;
  }
  return lock;
}

Status PathLock::make_path() {
  while (held_ > 0) {
    const std::string& next = chain_[held_ - 1];
    int error = ::mkdir(next.c_str(), 0777) == 0 ? 0 : errno;
    if (error != 0 && !(error == EEXIST && is_directory(next))) {
      // What stands in the way is no directory to make the rest in.
      if (error == EEXIST) return std::unexpected(os_error(ENOTDIR));
      // Told as making the whole path at once tells it: the deepest
      // directory's own failure names the fault (a file in the way, say).
      if (auto made = create_directories(chain_[0]); !made) return made;
    }
    flush_directory(chain_[held_], fd_.get());
    auto locked = lock_directory(next);
    if (locked) {
      fd_ = std::move(*locked);
    } else if (locked.error() != EACCES || !fd_) {
      return std::unexpected(os_error(locked.error()));
    }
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
