#include "path_lock.h"

#include <utility>

#include "directories.h"

namespace vorn {

namespace fs {

namespace {

// The lock of the directory at `path`, waited for.
Status take(const std::string& path, Fd& holder, FileLock& lock) {
  System& system = real_system();
  auto opened = system.open_directory_lock(path);
  if (!opened) return std::unexpected(opened.error().chain());
  auto taken = FileLock::take(system, opened->get(), LockMode::kExclusive);
  if (!taken) return std::unexpected(taken.error().chain());
  holder = std::move(*opened);
  lock = std::move(*taken);
  return {};
}

}  // namespace

Result<PathLock> PathLock::acquire(const std::string& path) {
  if (path.find('\0') != std::string::npos) {
    return std::unexpected(real_system().error_of(ErrorKind::kNotFound).chain());
  }
  PathLock lock;
  lock.path_ = path;
  if (!is_directory(path)) return lock;
  if (Status taken = take(path, lock.holder_, lock.lock_); !taken) {
    return std::unexpected(std::move(taken.error()));
  }
  return lock;
}

Result<PathLock> PathLock::acquire_beside(const std::string& path) {
  auto target = real_system().locate(path);
  if (!target) return std::unexpected(target.error().chain());
  return acquire(directory_of(*target));
}

Status PathLock::make_path() {
  if (lock_.held() || path_.empty()) return {};
  System& system = real_system();
  if (auto made = make_directories(system, path_); !made) {
    // What stands in the way is no directory to make the rest in.
    if (made.error().kind == ErrorKind::kExists) {
      return std::unexpected(system.error_of(ErrorKind::kNotDirectory).chain());
    }
    return std::unexpected(made.error().chain());
  }
  return take(path_, holder_, lock_);
}

}  // namespace fs

}  // namespace vorn
