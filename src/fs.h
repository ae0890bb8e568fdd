// The one file-system layer: every open, write, rename and removal of vorn
// goes through here. Paths are byte strings; failures are os_error chains.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error_chain.h"
#include "text_sink.h"

namespace vorn {

namespace fs {

// Every function here takes a path holding a NUL byte as naming no file.

// Whether the file system reports a status for `path`, following links.
bool exists(const std::string& path);

// Whether `path` is a directory, following links.
bool is_directory(const std::string& path);

// A read failure, told apart by stage because callers word the two apart.
struct ReadError {
  bool opening;  // the file could not be opened (else: reading failed)
  ErrorChain error;
};

// The bytes of a file read whole, in a buffer of their own. A large one lies
// in whole huge pages, aligned and advised for them, so that filling it takes
// a few page faults instead of thousands.
class FileText {
 public:
  FileText() = default;
  // `size` bytes, left uninitialised for the reads to fill.
  explicit FileText(size_t size);

  char* data() { return bytes_.get(); }
  size_t size() const { return size_; }
  std::string_view view() const { return {bytes_.get(), size_}; }
  operator std::string_view() const { return view(); }
  friend bool operator==(const FileText& text, std::string_view other) {
    return text.view() == other;
  }

 private:
  struct Free {
    void operator()(char* bytes) const;
  };
  std::unique_ptr<char[], Free> bytes_;
  size_t size_ = 0;
};

// The cause of refusing to read or replace what is not a regular file.
inline constexpr std::string_view kNotRegularFile = "not a regular file";

// The whole content of a regular file (after following links), as it is:
// whether it is text is not checked here, so that a large file is not gone
// through once more than its reader goes through it. Anything else but a
// directory (a FIFO, a device, a socket) is refused before it is read, so
// that nothing can stall or flood the command; a directory fails to read, as
// it always does. The bytes are copied, never mapped, so another program
// that rewrites the file meanwhile cannot make the process fault: a file
// whose size changes while it is read is read again to its end.
std::expected<FileText, ReadError> read_file(const std::string& path);

// Content that is not UTF-8 is a read failure, "stream did not contain valid
// UTF-8". The JSON reader takes only UTF-8, so a file that it reads needs no
// check; one that it refuses is checked, as the read failure comes first.
Status check_text(std::string_view content);

struct WriteError {
  bool creating;  // the new file could not be created (else: writing failed)
  ErrorChain error;
};

// Replaces the file at `path` with `text`, atomically and durably where it
// can: the new text goes to a temporary file beside the target, reaches the
// disk, and takes the target's name in one rename, so that readers see the
// old content or the new and a failure at any point leaves the old file
// complete. Writes through a symbolic link to its target.
//
// What writing the file in place would keep is kept: an existing file that
// the process may not write is refused (as is one that is not a regular
// file), its permission bits, owner and group carry over, and where a rename
// would lose something that cannot carry over (a second hard link, an owner
// the process cannot give, a file that is a mount point of its own) the new
// text is copied over the file in place instead, from the finished
// temporary file, with the space it needs reserved first.
//
// A stop signal (stop_signals.h) during the save removes the temporary file
// before the process ends; temporary files of this target left by a process
// that ended without removing them are removed first. Once the new text is
// in place the save has succeeded, whether or not the directory could be
// flushed as well.
std::expected<void, WriteError> replace_file(const std::string& path, std::string_view text);

// replace_file for a text made piece by piece: `produce` hands the pieces, in
// order, to the sink it is given, so that the whole text is never held.
std::expected<void, WriteError> replace_file(const std::string& path,
                                             const std::function<void(const TextSink&)>& produce);

// Creates `path` and its missing ancestors, each 0777 before umask and each
// flushed into its parent directory; an existing directory is accepted.
Status create_directories(const std::string& path);

struct DirectoryEntry {
  std::string name;   // as the system returns it, not necessarily UTF-8
  bool is_directory;  // following symbolic links; false when that fails
};

// The entries of the directory at `path` in the order the system returns
// them, without "." and "..". An entry the system fails to read ends the
// listing there.
Result<std::vector<DirectoryEntry>> list_directory(const std::string& path);

// Removes the directory at `path` and everything in it without following any
// symbolic link inside; a symbolic link at `path` itself is removed and its
// target left alone. Trees of any depth are removed with a few descriptors
// open at a time. Stops at the first failure, leaving what is removed.
Status remove_all(const std::string& path);

// An exclusive advisory lock on a directory that may not exist yet, held
// until the object goes. Only other holders of the lock wait for it; nothing
// else is blocked. A default-constructed lock holds nothing.
//
// The lock is taken on the deepest directory of the path that exists: the
// path itself, or the ancestor where it would be made. Holders that find
// the path missing therefore wait for each other, and make_path() moves the
// lock down each directory it makes before making the next, so that no
// other holder ever finds a directory of the path before it is locked.
class PathLock {
 public:
  PathLock() = default;
  PathLock(PathLock&& other) noexcept;
  PathLock& operator=(PathLock&&) = delete;
  ~PathLock();

  // Waits until the lock of `path` is free and takes it. Fails when `path`
  // exists but cannot be locked; an ancestor that cannot be locked leaves
  // the lock holding nothing until make_path().
  static Result<PathLock> acquire(const std::string& path);

  // Creates the missing directories of the path as create_directories does,
  // moving the lock down each one as it is made. Another holder may get into
  // a directory just made first, and is then waited for: what was seen of
  // the path before make_path() is to be looked at again.
  Status make_path();

 private:
  // The path first, then each of its ancestors.
  std::vector<std::string> chain_;
  size_t held_ = 0;  // the index in chain_ of the directory whose lock is held
  int fd_ = -1;
};

// At most the first `max_bytes` bytes of the file, unchecked; nullopt when
// the file cannot be opened or read.
std::optional<std::string> read_binary(const std::string& path, size_t max_bytes);

}  // namespace fs

}  // namespace vorn
