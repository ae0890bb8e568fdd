// The locks of open files, released when the object that holds one goes:
// the one lock type of the file layer, taken by readers of a file (shared)
// and by copies in place over it (exclusive), by a temporary file against
// the removal of those left behind, and by PathLock on a directory.
//
// A lock waited for more than about a second is told, once a process, to
// the notice that set_lock_wait_notice gives, with the process that holds
// it where the system tells it; the wait then goes on until the lock is
// free, or until a signal ends the process.
#pragma once

#include <optional>

#include "system.h"

namespace vorn {

namespace fs {

class FileLock {
 public:
  // Holds nothing.
  FileLock() = default;

  // Waits until the lock of the open file `file` is free and takes it. The
  // file stays open while the lock is held.
  static SysResult<FileLock> take(System& system, int file, LockMode mode);

  // The lock taken without waiting: kWouldBlock where another holder has it.
  static SysResult<FileLock> try_take(System& system, int file, LockMode mode);

  // take, for the lock of a file that its readers and its copies in place
  // share: on a file system that keeps no such locks (an NFS mount without
  // a lock manager, say) no process can hold it, so it is gone without and
  // holds nothing.
  static SysResult<FileLock> take_where_kept(System& system, int file, LockMode mode);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  ~FileLock();

  bool held() const { return system_ != nullptr; }

 private:
  FileLock(System* system, int file) : system_(system), file_(file) {}

  System* system_ = nullptr;
  int file_ = -1;
};

// Makes `notice` the function told about a long wait (see the header).
void set_lock_wait_notice(void (*notice)(std::optional<long> holder));

}  // namespace fs

}  // namespace vorn
