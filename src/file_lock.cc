#include "file_lock.h"

#include <chrono>
#include <thread>
#include <utility>

namespace vorn {

namespace fs {

namespace {

// Told the first time the process has waited about a second for a lock.
void (*lock_wait_notice)(std::optional<long> holder) = nullptr;
bool told_waiting = false;

}  // namespace

SysResult<FileLock> FileLock::take(System& system, int file, LockMode mode) {
  using Clock = std::chrono::steady_clock;
  auto tell_at = Clock::now() + std::chrono::seconds(1);
  for (;;) {
    auto taken = system.try_lock(file, mode);
    if (taken) return FileLock(&system, file);
    if (taken.error().kind != ErrorKind::kWouldBlock) return std::unexpected(taken.error());
    if (Clock::now() >= tell_at) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!told_waiting && lock_wait_notice) {
    told_waiting = true;
    lock_wait_notice(system.lock_holder(file));
  }
  if (auto taken = system.lock(file, mode); !taken) return std::unexpected(taken.error());
  return FileLock(&system, file);
}

SysResult<FileLock> FileLock::try_take(System& system, int file, LockMode mode) {
  if (auto taken = system.try_lock(file, mode); !taken) return std::unexpected(taken.error());
  return FileLock(&system, file);
}

SysResult<FileLock> FileLock::take_where_kept(System& system, int file, LockMode mode) {
  auto lock = take(system, file, mode);
  if (!lock && lock.error().kind == ErrorKind::kNoLocks) return FileLock();
  return lock;
}

FileLock::FileLock(FileLock&& other) noexcept
    : system_(std::exchange(other.system_, nullptr)), file_(other.file_) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  FileLock released(std::move(*this));
  system_ = std::exchange(other.system_, nullptr);
  file_ = other.file_;
  return *this;
}

FileLock::~FileLock() {
  if (system_) system_->unlock(file_);
}

void set_lock_wait_notice(void (*notice)(std::optional<long> holder)) { lock_wait_notice = notice; }

}  // namespace fs

}  // namespace vorn
