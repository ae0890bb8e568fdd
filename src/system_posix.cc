// The system layer on POSIX systems: file descriptors, the *at calls
// relative to a directory's descriptor, flock, and the Linux calls of
// platform.h (with their plain POSIX fallbacks) for what a save carries over,
// early writeback, flushing a whole file system and the holder of a lock.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "platform.h"
#include "system.h"

namespace vorn {

namespace fs {

namespace {

ErrorKind kind_of(int error) {
  switch (error) {
    case ENOENT:
      return ErrorKind::kNotFound;
    case EEXIST:
      return ErrorKind::kExists;
    case EACCES:
      return ErrorKind::kAccessDenied;
    case EPERM:
      return ErrorKind::kNotPermitted;
    default:
      return ErrorKind::kOther;
  }
}

SystemError error(int code) { return {kind_of(code), code}; }
std::unexpected<SystemError> failure(int code) { return std::unexpected(error(code)); }
std::unexpected<SystemError> last_failure() { return failure(errno); }

// The system would read such a path only up to the NUL, as another file.
bool names_no_file(std::string_view path) { return path.find('\0') != std::string_view::npos; }

FileType type_of(mode_t mode) {
  if (S_ISREG(mode)) return FileType::kRegular;
  if (S_ISDIR(mode)) return FileType::kDirectory;
  if (S_ISLNK(mode)) return FileType::kLink;
  return FileType::kOther;
}

FileInfo info_of(const struct stat& st) {
  return {type_of(st.st_mode),
          static_cast<uint64_t>(st.st_size),
          static_cast<uint64_t>(st.st_nlink),
          {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)},
          static_cast<uint32_t>(st.st_mode)};
}

// For the *at calls: the directory's descriptor, or AT_FDCWD with the name
// made a path.
int at(const Directory& dir) { return dir.handle() >= 0 ? dir.handle() : AT_FDCWD; }
std::string named(const Directory& dir, std::string_view name) {
  return dir.handle() >= 0 ? std::string(name) : dir.path() + "/" + std::string(name);
}

// A descriptor that reads the directory (to list or flush it), or none.
Fd open_for_reading(const Directory& dir) {
  if (dir.handle() >= 0) return Fd(::openat(dir.handle(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return Fd(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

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
  // The next entry but "." and "..", or null at the end or on a failure
  // (errno set; 0 at the end).
  const dirent* next() {
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(stream_);
      if (!entry || (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0))
        return entry;
    }
  }

 private:
  DIR* stream_;
};

// Gives the new file the existing one's owner and group where they differ;
// false when the process may not.
bool take_owner(int file, const struct stat& existing) {
  struct stat st;
  if (::fstat(file, &st) != 0) return false;
  if (st.st_uid == existing.st_uid && st.st_gid == existing.st_gid) return true;
  return ::fchown(file, existing.st_uid, existing.st_gid) == 0;
}

int flock_operation(LockMode mode) { return mode == LockMode::kShared ? LOCK_SH : LOCK_EX; }

// A lock's failure: kWouldBlock, kNoLocks (on a file system that has none:
// an NFS mount without a lock manager, say), or the system's.
SystemError lock_error(int code) {
  if (code == EWOULDBLOCK) return {ErrorKind::kWouldBlock, code};
  if (code == ENOLCK || code == EOPNOTSUPP || code == EINVAL) return {ErrorKind::kNoLocks, code};
  return error(code);
}

class PosixSystem final : public System {
 public:
  SysResult<FileInfo> status(const std::string& path) override {
    struct stat st;
    if (names_no_file(path)) return failure(ENOENT);
    if (::stat(path.c_str(), &st) != 0) return last_failure();
    return info_of(st);
  }

  SysResult<std::string> locate(const std::string& path) override {
    if (names_no_file(path)) return failure(ENOENT);
    // Gives up, as the system itself does, after 40 links.
    constexpr int kMaxLinks = 40;
    std::string file = path;
    for (int hops = 0;; ++hops) {
      struct stat st;
      if (::lstat(file.c_str(), &st) != 0) {
        // The path given is refused where the system refuses it as too
        // long, as creating the file by it would be; one made from a link's
        // target is left to the calls after, whatever its length.
        if (hops == 0 && errno == ENAMETOOLONG) return last_failure();
        return file;
      }
      if (!S_ISLNK(st.st_mode)) return file;
      if (hops == kMaxLinks) return failure(ELOOP);
      char target[PATH_MAX];
      ssize_t length = ::readlink(file.c_str(), target, sizeof target);
      if (length < 0) return last_failure();
      if (static_cast<size_t>(length) == sizeof target) return failure(ENAMETOOLONG);
      std::string link(target, static_cast<size_t>(length));
      file = link.starts_with('/') ? link : directory_of(file) + "/" + link;
    }
  }

  // Named by a descriptor that needs no read permission on Linux (O_PATH);
  // a directory that cannot be opened so (elsewhere: one that cannot be
  // read) is named by its path.
  Directory open_directory(const std::string& path) override {
    return Directory(path, Fd(open_directory_to_name_in(path.c_str())));
  }

  std::string path_in(const Directory& dir, std::string_view name) override {
    return dir.path() + "/" + std::string(name);
  }

  SysResult<FileInfo> status_in(const Directory& dir, std::string_view name) override {
    if (names_no_file(name)) return failure(ENOENT);
    struct stat st;
    if (::fstatat(at(dir), named(dir, name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return last_failure();
    }
    return info_of(st);
  }

  SysResult<Fd> open_to_read(const std::string& path) override {
    if (names_no_file(path)) return failure(ENOENT);
    // Looked at before it is opened: opening a device can itself do
    // something. A socket is left to fail to open, with the system's own
    // failure.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return last_failure();
    if (S_ISDIR(st.st_mode)) return std::unexpected(SystemError{ErrorKind::kIsDirectory, EISDIR});
    if (!S_ISREG(st.st_mode) && !S_ISSOCK(st.st_mode)) {
      return std::unexpected(SystemError{ErrorKind::kNotRegularFile, 0});
    }
    Fd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file) return last_failure();
    return file;
  }

  SysResult<Fd> open_entry(const Directory& dir, std::string_view name) override {
    if (names_no_file(name)) return failure(ENOENT);
    Fd file(::openat(at(dir), named(dir, name).c_str(),
                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file) return last_failure();
    return file;
  }

  SysResult<Fd> open_to_write(const Directory& dir, std::string_view name) override {
    if (names_no_file(name)) return failure(ENOENT);
    Fd file(
        ::openat(at(dir), named(dir, name).c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file) return last_failure();
    return file;
  }

  SysResult<Fd> create_exclusive(const Directory& dir, std::string_view name,
                                 const FileInfo* like) override {
    if (names_no_file(name)) return failure(ENOENT);
    // Until it has the old file's bits, the new one is its owner's alone.
    mode_t mode = like ? like->made_as & 0600 : 0666;
    Fd file(::openat(at(dir), named(dir, name).c_str(),
                     O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!file) return last_failure();
    return file;
  }

  SysResult<FileInfo> info(int file) override {
    struct stat st;
    if (::fstat(file, &st) != 0) return last_failure();
    return info_of(st);
  }

  SysResult<size_t> read_at(int file, char* buffer, size_t size, uint64_t offset) override {
    for (;;) {
      ssize_t n = ::pread(file, buffer, size, static_cast<off_t>(offset));
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) return last_failure();
    }
  }

  SysResult<void> write_at(int file, std::string_view data, uint64_t offset) override {
    while (!data.empty()) {
      ssize_t n = ::pwrite(file, data.data(), data.size(), static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return last_failure();
      data.remove_prefix(static_cast<size_t>(n));
      offset += static_cast<uint64_t>(n);
    }
    return {};
  }

  SysResult<void> write_gathered(int file, std::span<const std::string_view> parts) override {
    std::vector<iovec> vectors;
    for (std::string_view part : parts) {
      if (!part.empty()) vectors.push_back({const_cast<char*>(part.data()), part.size()});
    }
    std::span<iovec> left(vectors);
    while (!left.empty()) {
      ssize_t n =
          ::writev(file, left.data(), static_cast<int>(std::min<size_t>(left.size(), IOV_MAX)));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return last_failure();
      for (auto done = static_cast<size_t>(n); done > 0;) {
        size_t taken = std::min(done, left.front().iov_len);
        left.front().iov_base = static_cast<char*>(left.front().iov_base) + taken;
        left.front().iov_len -= taken;
        done -= taken;
        if (left.front().iov_len == 0) left = left.subspan(1);
      }
    }
    return {};
  }

  void start_writeback(int file, uint64_t offset, size_t size) override {
    vorn::start_writeback(file, static_cast<off_t>(offset), size);
  }

  SysResult<void> set_size(int file, uint64_t size) override {
    if (::ftruncate(file, static_cast<off_t>(size)) != 0) return last_failure();
    return {};
  }

  SysResult<void> flush(int file) override {
    if (::fsync(file) != 0) return last_failure();
    return {};
  }

  SysResult<CarryOver> carry_over(int existing, int made, const Directory&,
                                  std::string_view) override {
    struct stat st;
    if (::fstat(existing, &st) != 0) return last_failure();
    // The owner first: giving one away can clear set-id bits.
    bool owned = take_owner(made, st);
    if (::fchmod(made, st.st_mode & 07777) != 0) return last_failure();
    // The ACL after the bits: where there is one, the bits' group part is
    // its mask, which setting the ACL puts back.
    bool carried = owned && carry_extended_attributes(existing, made) == 0 &&
                   carry_inode_flags(existing, made) == 0;
    return carried ? CarryOver::kCarried : CarryOver::kWriteInPlace;
  }

  SysResult<void> carry_over_after_writing(const FileInfo& existing, int made) override {
    mode_t mode = static_cast<mode_t>(existing.made_as);
    if ((mode & (S_ISUID | S_ISGID)) != 0 && ::fchmod(made, mode & 07777) != 0) {
      return last_failure();
    }
    return {};
  }

  SysResult<void> rename(const Directory& dir, std::string_view from,
                         std::string_view to) override {
    if (names_no_file(from) || names_no_file(to)) return failure(ENOENT);
    if (::renameat(at(dir), named(dir, from).c_str(), at(dir), named(dir, to).c_str()) != 0) {
      // A file that is a mount point of its own cannot be renamed over.
      if (errno == EBUSY || errno == EXDEV)
        return std::unexpected(SystemError{ErrorKind::kInUse, errno});
      return last_failure();
    }
    return {};
  }

  bool renames_need_target_closed() override { return false; }

  SysResult<void> remove(const Directory& dir, std::string_view name) override {
    if (names_no_file(name)) return failure(ENOENT);
    if (::unlinkat(at(dir), named(dir, name).c_str(), 0) != 0) return last_failure();
    return {};
  }

  void flush_directory(const Directory& dir, int member) override {
    if (Fd reading = open_for_reading(dir)) {
      ::fsync(reading.get());
    } else if (member >= 0) {
      flush_file_system(member);
    }
  }

  SysResult<void> make_directory(const std::string& path) override {
    if (names_no_file(path)) return failure(ENOENT);
    if (::mkdir(path.c_str(), 0777) != 0) return last_failure();
    return {};
  }

  SysResult<std::vector<DirectoryEntry>> list_directory(const std::string& path) override {
    if (names_no_file(path)) return failure(ENOENT);
    Listing listing(path);
    if (!listing) return last_failure();
    std::vector<DirectoryEntry> entries;
    while (const dirent* entry = listing.next()) {
      struct stat st;
      bool is_dir = ::fstatat(listing.fd(), entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
      entries.push_back({entry->d_name, is_dir});
    }
    return entries;
  }

  SysResult<std::vector<Entry>> list_entries(const Directory& dir) override {
    Fd reading = open_for_reading(dir);
    if (!reading) return last_failure();
    Listing listing(reading);
    if (!listing) return last_failure();
    std::vector<Entry> entries;
    while (const dirent* entry = listing.next()) {
      FileType type = entry->d_type == DT_DIR   ? FileType::kDirectory
                      : entry->d_type == DT_LNK ? FileType::kLink
                      : entry->d_type == DT_REG ? FileType::kRegular
                                                : FileType::kOther;
      if (entry->d_type == DT_UNKNOWN) {
        struct stat st;
        if (::fstatat(listing.fd(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          return last_failure();
        }
        type = type_of(st.st_mode);
      }
      entries.push_back({entry->d_name, type});
    }
    if (errno != 0) return last_failure();
    return entries;
  }

  SysResult<Directory> open_subdirectory(const Directory& dir, std::string_view name) override {
    if (names_no_file(name)) return failure(ENOENT);
    Fd opened(::openat(at(dir), named(dir, name).c_str(),
                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!opened) return last_failure();
    return Directory(path_in(dir, name), std::move(opened));
  }

  SysResult<Directory> open_parent(const Directory& dir) override {
    Fd opened(::openat(at(dir), named(dir, "..").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened) return last_failure();
    return Directory(parent_of(dir.path()), std::move(opened));
  }

  SysResult<FileInfo> directory_info(const Directory& dir) override {
    if (dir.handle() < 0) return status(dir.path());
    return info(dir.handle());
  }

  SysResult<void> remove_directory(const Directory& dir, std::string_view name) override {
    if (names_no_file(name)) return failure(ENOENT);
    if (::unlinkat(at(dir), named(dir, name).c_str(), AT_REMOVEDIR) != 0) return last_failure();
    return {};
  }

  SysResult<uint64_t> mount_of(const Directory& dir, std::string_view name) override {
    if (names_no_file(name)) return failure(ENOENT);
    uint64_t id = 0;
    int error = 0;
    if (!name.empty()) {
      error = vorn::mount_of(at(dir), named(dir, name).c_str(), false, mount_identity(), id);
    } else if (dir.handle() >= 0) {
      error = vorn::mount_of(dir.handle(), "", false, mount_identity(), id);
    } else {
      error = vorn::mount_of(AT_FDCWD, dir.path().c_str(), true, mount_identity(), id);
    }
    if (error != 0) return failure(error);
    return id;
  }

  SysResult<void> try_lock(int file, LockMode mode) override {
    for (;;) {
      if (::flock(file, flock_operation(mode) | LOCK_NB) == 0) return {};
      if (errno != EINTR) return std::unexpected(lock_error(errno));
    }
  }

  SysResult<void> lock(int file, LockMode mode) override {
    for (;;) {
      if (::flock(file, flock_operation(mode)) == 0) return {};
      if (errno != EINTR) return std::unexpected(lock_error(errno));
    }
  }

  void unlock(int file) override { ::flock(file, LOCK_UN); }

  std::optional<long> lock_holder(int file) override { return vorn::lock_holder(file); }

  // A lock needs a descriptor that reads the directory: one that can be
  // written but not read is locked through its nearest ancestor that can.
  SysResult<Fd> open_directory_lock(const std::string& path) override {
    if (names_no_file(path)) return failure(ENOENT);
    std::string dir = path;
    for (;;) {
      Fd opened(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (opened) return opened;
      int code = errno;
      std::string parent = parent_of(dir);
      if (parent.empty() && !dir.starts_with('/')) parent = ".";
      if (code != EACCES || parent.empty() || parent == dir) return failure(code);
      dir = std::move(parent);
    }
  }

  long process_id() override { return ::getpid(); }

  bool process_is_gone(long pid) override {
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
  }

  SystemError error_of(ErrorKind kind) override {
    switch (kind) {
      case ErrorKind::kNotDirectory:
        return {kind, ENOTDIR};
      case ErrorKind::kCutShort:
        return {kind, EIO};
      case ErrorKind::kMountPoint:
        return {kind, EBUSY};
      default:
        return error(ENOENT);
    }
  }
};

}  // namespace

System& real_system() {
  static PosixSystem system;
  return system;
}

}  // namespace fs

}  // namespace vorn
