// An exclusive advisory lock on a directory, held until the object goes:
// the lock that vorn's writers take on ~/.vorn and on a pool's directory.
// Only other holders of the lock wait for it; nothing else is blocked. The
// lock is the directory's own, whatever path reaches it (symbolic links,
// junctions, bind mounts): POSIX locks the directory itself (flock), and
// Windows, where a directory takes no lock, the empty hidden file ".lock"
// that the first holder makes in it and that stays there, so that it holds
// across sessions and, on a shared disk, across machines.
//
// A directory that is missing is locked once make_path() makes it; until
// then the lock holds nothing, on every system: nothing outside the
// directory is locked or made for it. A holder that finds the directory
// missing therefore looks again at what it finds there only after
// make_path(), which may find that another holder made it first and wait for
// that one (as init does for ~/.vorn); a holder that does not make it acts
// on a directory that was missing when it looked (see lock_store in
// project_store.h).
#pragma once

#include <string>

#include "error_chain.h"
#include "fd.h"
#include "file_lock.h"

namespace vorn {

namespace fs {

class PathLock {
 public:
  // Holds nothing.
  PathLock() = default;
  PathLock(PathLock&&) noexcept = default;
  PathLock& operator=(PathLock&&) = delete;

  // Waits until the lock of the directory at `path` is free and takes it,
  // or holds nothing where there is no directory there. A directory that
  // can be written but not read (mode 0300) cannot be locked itself on
  // POSIX, so the lock is then its nearest ancestor's that can be.
  static Result<PathLock> acquire(const std::string& path);

  // The lock of the directory that holds the file at `path` (System::locate:
  // reached through its links), the one lock of every writer of that file,
  // whichever path they take to it.
  static Result<PathLock> acquire_beside(const std::string& path);

  // Creates the missing directories of the path as create_directories does
  // (but for something other than a directory at the path itself, which
  // fails as making anything in it would), then takes the lock of the
  // directory, waiting for a holder that got into it first. Nothing to do
  // where the lock is held.
  Status make_path();

  // Whether the directory was missing when the lock was taken, and is not
  // made since by make_path(): the lock then holds nothing.
  bool missing() const { return !path_.empty() && !lock_.held(); }

 private:
  std::string path_;
  // What holds the lock (System::open_directory_lock), and the lock itself.
  Fd holder_;
  FileLock lock_;
};

}  // namespace fs

}  // namespace vorn
