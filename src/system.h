// The system beneath the file layer: the few operations on files, names,
// directories, locks and processes that the save (replace_file.h), the
// reads (read_file.h), the locks (file_lock.h, path_lock.h) and the
// directories (directories.h) are written over, once for every system, as
// a pager is written over its VFS. One implementation per system holds only
// that system's calls (system_posix.cc, system_windows.cc); the tests'
// FaultSystem (fault_system.h) wraps the real one, records every call and
// fails the one it is told to.
//
// Every fallible operation returns a SysResult: its value, or a SystemError
// holding the system's own code (an errno value, or a Windows error code,
// as os_error prints it) and the kind of failure that the code above tells
// apart, so that nothing above this layer tests an errno or a Windows code.
// A path holding a NUL byte names no file (kNotFound), and so, on Windows,
// does one that is not UTF-8.
//
// Files and directories are held open by an Fd (fd.h) and handed to the
// operations by their handle, Fd::get(). A Directory is where names are
// made, renamed and removed: on POSIX by its descriptor where one can be
// had, so that the system is never handed a path longer than the
// directory's own (a temporary file's name is longer than its target's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error_chain.h"
#include "fd.h"

namespace vorn {

namespace fs {

// What a failure is, as far as the code above the system tells failures
// apart; all else is kOther, told as the system tells it.
enum class ErrorKind {
  kOther,
  kNotFound,        // no such file (Windows: no such file, or for
                    // make_directory no such parent)
  kExists,          // the name is taken (create_exclusive, make_directory)
  kAccessDenied,    // not allowed by the file's or directory's permissions
  kNotPermitted,    // not allowed to this process at all (POSIX EPERM)
  kIsDirectory,     // open_to_read of a directory, where the system tells
                    // it as reading one fails (POSIX)
  kNotRegularFile,  // a FIFO, a device or a pipe, refused before it is read
  kHeldOpen,        // another program holds the file open without sharing
                    // its writing, past the tries (Windows)
  kInUse,           // a rename cannot replace its target: a mount point
                    // (POSIX), a file held open past the tries (Windows)
  kWouldBlock,      // try_lock: another holder has the lock
  kNoLocks,         // the file system keeps no such locks
  kNotDirectory,    // error_of: no directory stands where one is to be made
  kCutShort,        // error_of: a file ends before what it was to hold
  kMountPoint,      // error_of: a tree to remove holds a mount of its own
};

struct SystemError {
  ErrorKind kind;
  int code;  // the system's own; 0 for kNotRegularFile

  // The failure as vorn reports it: os_error(code), or "not a regular file".
  ErrorChain chain() const;
};

template <typename T>
using SysResult = std::expected<T, SystemError>;

// The cause of refusing to read or replace what is not a regular file.
inline constexpr std::string_view kNotRegularFile = "not a regular file";

enum class FileType { kRegular, kDirectory, kLink, kOther };

// What tells one file from another: the device (or volume) and the file's
// number on it.
struct FileId {
  uint64_t device = 0;
  uint64_t index = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

struct FileInfo {
  FileType type = FileType::kOther;
  uint64_t size = 0;
  uint64_t links = 0;  // the names the file has
  FileId id;
  // What a file made like this one is made with, for create_exclusive:
  // POSIX its mode, Windows its attributes. Read by the system layer only.
  uint32_t made_as = 0;
};

struct DirectoryEntry {
  std::string name;   // as the system returns it, not necessarily UTF-8
  bool is_directory;  // following symbolic links; false when that fails
};

// One entry of a directory, links not followed.
struct Entry {
  std::string name;
  FileType type;
};

// A directory that names are made, renamed and removed in. See the header.
class Directory {
 public:
  Directory(std::string path, Fd handle) : path_(std::move(path)), handle_(std::move(handle)) {}
  const std::string& path() const { return path_; }
  // The system's handle of it, or -1 where it is named by its path.
  int handle() const { return handle_.get(); }

 private:
  std::string path_;
  Fd handle_;
};

enum class LockMode { kShared, kExclusive };

// What carry_over could give the new file.
enum class CarryOver { kCarried, kWriteInPlace };

// A system that retries what another program holds open (Windows) tries this
// many times, this far apart, before it fails with kHeldOpen or kInUse.
inline constexpr int kHeldOpenAttempts = 10;
inline constexpr int kHeldOpenRetryMilliseconds = 50;

class System {
 public:
  virtual ~System() = default;

  // Paths. The status of what `path` names, links followed.
  virtual SysResult<FileInfo> status(const std::string& path) = 0;
  // The file that writing to `path` would write to: POSIX follows the
  // symbolic links of its last component (dangling or not, at most 40);
  // Windows asks the system for the final path of the file, where there is
  // one, and takes `path` as it is where there is none. Fails where the
  // system refuses `path` itself as too long, as creating the file by its
  // path would (the files of a save are then named relative to their
  // directory, which takes a longer name).
  virtual SysResult<std::string> locate(const std::string& path) = 0;
  // The directory at `path` to name files in. It cannot fail: a directory
  // that cannot be opened so is named by its path, which fails each
  // operation as it would.
  virtual Directory open_directory(const std::string& path) = 0;
  // The path of `name` in `dir`, for the stop signals' removal.
  virtual std::string path_in(const Directory& dir, std::string_view name) = 0;
  // The status of `name` in `dir`, links not followed.
  virtual SysResult<FileInfo> status_in(const Directory& dir, std::string_view name) = 0;

  // Opening files. What is there is opened without blocking (a FIFO does
  // not wait for a writer) and never becomes the process's terminal.
  //
  // A file to read, links followed: POSIX refuses a FIFO or a device
  // before it opens it (kNotRegularFile), as opening a device can do
  // something, tells a directory as kIsDirectory, and lets a socket fail to
  // open; Windows refuses a device or a pipe once opened, and fails to open
  // a directory (kAccessDenied).
  virtual SysResult<Fd> open_to_read(const std::string& path) = 0;
  // The file `name` of `dir` itself (a link is not followed), to read: the
  // journal, or a temporary file left behind.
  virtual SysResult<Fd> open_entry(const Directory& dir, std::string_view name) = 0;
  // An existing file to write over: refused (kAccessDenied) where writing
  // it would be, a read-only file included. Windows tries a file that
  // another program holds without sharing its writing a few times
  // (kHeldOpenAttempts) before kHeldOpen.
  virtual SysResult<Fd> open_to_write(const Directory& dir, std::string_view name) = 0;
  // A new file `name` in `dir`, to read and write, which must not exist
  // (kExists). Made as a new file beside `like` is: POSIX with its owner's
  // permission bits alone (0666 before the umask where there is no `like`),
  // Windows hidden, system or encrypted where `like` is.
  virtual SysResult<Fd> create_exclusive(const Directory& dir, std::string_view name,
                                         const FileInfo* like) = 0;
  virtual SysResult<FileInfo> info(int file) = 0;

  // Contents.
  // Up to `size` bytes at `offset`: how many were read, 0 at the end.
  virtual SysResult<size_t> read_at(int file, char* buffer, size_t size, uint64_t offset) = 0;
  // All of `data` at `offset`.
  virtual SysResult<void> write_at(int file, std::string_view data, uint64_t offset) = 0;
  // All of `parts`, one after the other, at the file's position, which
  // starts at 0 and moves on with each gathered write.
  virtual SysResult<void> write_gathered(int file, std::span<const std::string_view> parts) = 0;
  // Starts the `size` bytes at `offset` on their way to the disk, without
  // waiting for them, so that a flush afterwards waits for less (Linux;
  // elsewhere nothing).
  virtual void start_writeback(int file, uint64_t offset, size_t size) = 0;
  virtual SysResult<void> set_size(int file, uint64_t size) = 0;
  // The file's contents and size on the disk when it returns.
  virtual SysResult<void> flush(int file) = 0;
  // Gives the new file `made` what the existing file `existing` (`name` in
  // `dir`) has beyond its text that a rename over it would lose, where the
  // system lets the process give it: POSIX its owner and group, permission
  // bits, ACL, the user's extended attributes and inode flags; Windows its
  // DACL (before `made` holds any text). kWriteInPlace where something
  // cannot be given, so that the file is to be written in place: POSIX an
  // owner, attribute or flag the process may not set; Windows an owner or
  // DACL other than a new file's, a named data stream or an attribute a file
  // is not made with (compressed, not indexed). Fails where the bits (POSIX)
  // or the DACL (Windows) cannot be set.
  virtual SysResult<CarryOver> carry_over(int existing, int made, const Directory& dir,
                                          std::string_view name) = 0;
  // Gives the new file `made` again what writing its text took from what
  // carry_over gave it, `existing` being the info of the file it replaces:
  // POSIX the set-user-id and set-group-id bits, which the system clears at
  // a write by a process that may not keep them (their owner, not root);
  // Windows nothing.
  virtual SysResult<void> carry_over_after_writing(const FileInfo& existing, int made) = 0;

  // Names.
  // Gives the file `from` the name `to` in `dir`, replacing what `to`
  // names; kInUse where that cannot be replaced so (see ErrorKind). Windows
  // writes the move through to the disk, and tries a target that another
  // program holds open a few times.
  virtual SysResult<void> rename(const Directory& dir, std::string_view from,
                                 std::string_view to) = 0;
  // Whether a rename over a file fails while this process holds it open
  // (Windows), so that the handle is to go first.
  virtual bool renames_need_target_closed() = 0;
  // Removes the entry `name` of `dir` that is not a directory of its own: a
  // file, whatever its permission bits or attributes, or a link itself
  // (Windows: to a directory as well), never what a link names.
  virtual SysResult<void> remove(const Directory& dir, std::string_view name) = 0;
  // The entries of `dir` reach the disk. Called once a change is in place,
  // so it cannot fail: POSIX flushes the whole file system that `member` (a
  // file of `dir`, or -1) lies on where the directory cannot be opened to
  // flush it alone; Windows writes each move through (rename) and so has
  // nothing left to do.
  virtual void flush_directory(const Directory& dir, int member) = 0;

  // Directories.
  // A new directory at `path` (0777 before the umask on POSIX): kExists
  // where anything stands there, kNotFound where its parent is missing.
  virtual SysResult<void> make_directory(const std::string& path) = 0;
  // The entries of the directory at `path`, in the order the system gives
  // them, without "." and "..". An entry the system fails to read ends the
  // listing there.
  virtual SysResult<std::vector<DirectoryEntry>> list_directory(const std::string& path) = 0;
  // The entries of `dir`, links not followed, without "." and "..".
  virtual SysResult<std::vector<Entry>> list_entries(const Directory& dir) = 0;
  // The directory `name` of `dir` itself, to list and to remove what is in
  // it: what is not a directory, a link to one included, fails as the
  // system fails it (POSIX ENOTDIR, ELOOP; Windows ERROR_DIRECTORY).
  virtual SysResult<Directory> open_subdirectory(const Directory& dir, std::string_view name) = 0;
  // The directory that holds `dir` (its "..").
  virtual SysResult<Directory> open_parent(const Directory& dir) = 0;
  virtual SysResult<FileInfo> directory_info(const Directory& dir) = 0;
  // Removes the empty directory `name` of `dir`.
  virtual SysResult<void> remove_directory(const Directory& dir, std::string_view name) = 0;
  // What tells apart the mounts that files lie on, so that a removal stays
  // on one: the mount of the entry `name` of `dir`, links not followed, or
  // with an empty name of `dir` itself. Equal for two files exactly where
  // they lie on one mount: POSIX on Linux the mount id, which tells two
  // mounts of one file system apart (a bind mount) where the device cannot,
  // and elsewhere the device; Windows the volume, as a volume mounted in a
  // folder is a reparse point there, which list_entries gives as a link.
  virtual SysResult<uint64_t> mount_of(const Directory& dir, std::string_view name) = 0;

  // Locks. Advisory: they keep out only other takers of them, never a
  // program that reads or writes the file (on Windows they cover one byte
  // far past any text, as a lock there keeps others from what it covers).
  // Taken without waiting: kWouldBlock where another holder has it.
  virtual SysResult<void> try_lock(int file, LockMode mode) = 0;
  // Taken, waiting as long as it takes.
  virtual SysResult<void> lock(int file, LockMode mode) = 0;
  virtual void unlock(int file) = 0;
  // The process that holds the lock of `file` that this one waits for,
  // where the system tells it (/proc/locks on Linux).
  virtual std::optional<long> lock_holder(int file) = 0;
  // What holds the lock of the directory at `path`, to be locked: POSIX
  // the directory itself, opened to read (or, for one that can be written
  // but not read, mode 0300, its nearest ancestor that can be read);
  // Windows, where a directory takes no lock of its own, its empty hidden
  // file ".lock", made on first use and left in place (removing it would
  // let a waiter lock a file that no longer has the name).
  virtual SysResult<Fd> open_directory_lock(const std::string& path) = 0;

  // Processes.
  virtual long process_id() = 0;
  // Whether the process `pid` has ended; one that cannot be looked at
  // (another account's, on Windows) is taken to run.
  virtual bool process_is_gone(long pid) = 0;

  // The system's own failure for what the code above finds itself:
  // kNotFound (POSIX ENOENT, Windows ERROR_FILE_NOT_FOUND); kNotDirectory,
  // something other than a directory where one is to be made (POSIX
  // ENOTDIR, as making anything in it fails; Windows ERROR_ALREADY_EXISTS,
  // as making it fails); kCutShort, a file ending before what it was to
  // hold (POSIX EIO, Windows ERROR_HANDLE_EOF); kMountPoint, a mount within
  // a tree to remove (POSIX EBUSY, as removing a mount point fails; Windows
  // ERROR_BUSY).
  virtual SystemError error_of(ErrorKind kind) = 0;
};

// The system this process runs on.
System& real_system();

// The part of `path` before its last component ("" when there is none), with
// this system's separators ('/', and '\\' on Windows).
std::string parent_of(const std::string& path);
// parent_of, or "." where there is none.
std::string directory_of(const std::string& path);
// The last component of `path`.
std::string base_name_of(const std::string& path);

}  // namespace fs

}  // namespace vorn
