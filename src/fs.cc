#include "fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "utf8.h"

namespace fs {
namespace {

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

std::unexpected<ErrorChain> last_os_error() { return std::unexpected(os_error(errno)); }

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

Status write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Status sync_directory(const std::string& path) {
  Fd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0 || ::fsync(dir.get()) != 0) return last_os_error();
  return {};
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

// A new, empty file beside `target`, with a name nothing else uses; 0666
// before umask, like any new file. A name left by a killed process is skipped.
Result<std::pair<std::string, int>> create_temporary_beside(const std::string& target) {
  std::string stem = directory_of(target) + "/." + target.substr(target.rfind('/') + 1) + ".tmp-" +
                     std::to_string(::getpid()) + "-";
  for (int attempt = 0;; ++attempt) {
    std::string name = stem + std::to_string(attempt);
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return std::pair{name, fd};
    if (errno != EEXIST || attempt == 100) return last_os_error();
  }
}

Status remove_directory_contents(int dir_fd);

// Removes the entry `name` of the directory `dir_fd`, a directory with all its
// content, anything else (a symbolic link included) by unlinking it.
Status remove_entry(int dir_fd, const char* name, unsigned char type) {
  if (type == DT_DIR || type == DT_UNKNOWN) {
    int child = ::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child >= 0) {
      if (auto emptied = remove_directory_contents(child); !emptied) return emptied;
      if (::unlinkat(dir_fd, name, AT_REMOVEDIR) != 0) return last_os_error();
      return {};
    }
    if (errno != ENOTDIR && errno != ELOOP) return last_os_error();
  }
  if (::unlinkat(dir_fd, name, 0) != 0) return last_os_error();
  return {};
}

// Takes ownership of `dir_fd`.
Status remove_directory_contents(int dir_fd) {
  DIR* dir = ::fdopendir(dir_fd);
  if (!dir) {
    int error = errno;
    ::close(dir_fd);
    return std::unexpected(os_error(error));
  }
  Status status;
  while (status) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) {
      if (errno != 0) status = last_os_error();
      break;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    status = remove_entry(::dirfd(dir), entry->d_name, entry->d_type);
  }
  ::closedir(dir);
  return status;
}

}  // namespace

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Text::Text(Text&& other) noexcept
    : owned_(std::move(other.owned_)),
      mapping_(std::exchange(other.mapping_, nullptr)),
      mapped_size_(std::exchange(other.mapped_size_, 0)) {}

Text::~Text() {
  if (mapping_) ::munmap(mapping_, mapped_size_);
}

std::expected<Text, ReadError> read_file(const std::string& path) {
  Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(ReadError{true, os_error(errno)});

  // A regular file is mapped whole, its pages filled in one go. What cannot be
  // mapped (an empty file, a pipe, a directory) is read instead.
  struct stat st;
  if (::fstat(file.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    auto size = static_cast<size_t>(st.st_size);
    void* mapping = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, file.get(), 0);
    if (mapping != MAP_FAILED) return Text(mapping, size);
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ReadError{false, os_error(errno)});
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  return Text(std::move(text));
}

Status check_text(std::string_view content) {
  if (!is_valid_utf8(content)) return fail("stream did not contain valid UTF-8");
  return {};
}

// The new text goes to a temporary file beside the target, reaches the disk,
// and only then takes the target's name in one rename; the directory is
// flushed last so that the rename itself survives a power loss.
std::expected<void, WriteError> replace_file(const std::string& path, std::string_view text) {
  return replace_file(path, [&](const ContentSink& write) { write(text); });
}

std::expected<void, WriteError> replace_file(
    const std::string& path, const std::function<void(const ContentSink&)>& produce) {
  auto creating = [](ErrorChain error) { return std::unexpected(WriteError{true, error}); };
  auto writing = [](ErrorChain error) { return std::unexpected(WriteError{false, error}); };

  auto target = resolve_links(path);
  if (!target) return creating(target.error());
  auto temporary = create_temporary_beside(*target);
  if (!temporary) return creating(temporary.error());
  auto& [temporary_path, raw_fd] = *temporary;
  Fd file(raw_fd);
  auto discard = [&] { ::unlink(temporary_path.c_str()); };

  struct stat existing;
  if (::stat(target->c_str(), &existing) == 0 &&
      ::fchmod(file.get(), existing.st_mode & 07777) != 0) {
    ErrorChain error = os_error(errno);
    discard();
    return creating(error);
  }
  // The first failed piece fails the whole; the pieces after it are dropped.
  Status written;
  produce([&](std::string_view piece) {
    if (written) written = write_all(file.get(), piece);
  });
  if (!written) {
    discard();
    return writing(written.error());
  }
  if (::fsync(file.get()) != 0 || ::close(file.release()) != 0) {
    ErrorChain error = os_error(errno);
    discard();
    return writing(error);
  }
  if (::rename(temporary_path.c_str(), target->c_str()) != 0) {
    ErrorChain error = os_error(errno);
    discard();
    return creating(error);
  }
  if (auto synced = sync_directory(directory_of(*target)); !synced) return writing(synced.error());
  return {};
}

Status create_directories(const std::string& path) {
  if (path.empty()) return {};
  if (::mkdir(path.c_str(), 0777) == 0) return {};
  int error = errno;
  if (error == ENOENT) {
    std::string parent = parent_of(path);
    if (!parent.empty() && parent != path) {
      if (auto made = create_directories(parent); !made) return made;
      if (::mkdir(path.c_str(), 0777) == 0) return {};
      error = errno;
    }
  }
  if (is_directory(path)) return {};  // made meanwhile, or there before
  return std::unexpected(os_error(error));
}

Result<std::vector<DirectoryEntry>> list_directory(const std::string& path) {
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
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return last_os_error();
  if (S_ISLNK(st.st_mode)) {
    if (::unlink(path.c_str()) != 0) return last_os_error();
    return {};
  }
  int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return last_os_error();
  if (auto emptied = remove_directory_contents(dir); !emptied) return emptied;
  if (::rmdir(path.c_str()) != 0) return last_os_error();
  return {};
}

DirectoryLock::DirectoryLock(DirectoryLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

// Closing the descriptor releases the lock.
DirectoryLock::~DirectoryLock() {
  if (fd_ >= 0) ::close(fd_);
}

Result<DirectoryLock> DirectoryLock::acquire(const std::string& path) {
  Fd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return last_os_error();
  while (::flock(dir.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return last_os_error();
  }
  return DirectoryLock(dir.release());
}

}  // namespace fs
