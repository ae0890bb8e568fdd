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
#include "fd.h"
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
// through once more than its reader goes through it. A FIFO or a device is
// refused before it is opened (kNotRegularFile), so that nothing can stall
// or flood the command; a socket fails to open and a directory to read, each
// with the system's own failure. The bytes are copied, never mapped, so another program
// that rewrites the file meanwhile cannot make the process fault: a file
// whose size changes while it is read is read again to its end.
//
// The file is read under a shared lock of it, which a copy in place of
// replace_file holds exclusively until the copy is whole: so a copy is never
// seen half made. Where a copy in place was ended midway (SIGKILL, a crash,
// a power loss), the finished new text it left beside the file is read in
// the file's place.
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
// complete. Writes through a symbolic link to its target. Files are named
// relative to the target's directory, so that a target whose path the
// system takes never fails for the temporary file's longer name.
//
// What writing the file in place would keep is kept: an existing file that
// the process may not write is refused (as is one that is not a regular
// file); its owner and group, permission bits, ACL, the user's extended
// attributes (user.*) and inode flags carry over to the new file before it
// takes the name, and the new file is its owner's alone until then, so that
// no save grants what the old file did not. Where a rename would lose
// something that cannot carry over (a second hard link, an owner the process
// cannot give, an attribute or flag it cannot set, a file that is a mount
// point of its own) the new text is copied over the file in place instead,
// with a journal: under an exclusive lock of the file (which read_file
// waits for) the file first grows to the new size, padded with spaces, and
// is flushed, so that a full disk fails the save before the old text is
// touched; then the finished temporary file is renamed to the journal
// ".{name}.pending" beside the file (the commit) and that name flushed;
// then the text is copied, cut to size and flushed, and the journal
// removed. A process ended at any point leaves the old text (perhaps
// followed by spaces) or the journal, and the next replace_file or read_file
// of the file copies the journal over it or reads it. Where no temporary
// file can be made beside the file (a directory the user may not write),
// the file is written in place with no journal: grown first in the same
// way, then overwritten, and a process ended midway leaves it torn.
//
// On Windows the new file is made hidden, system or encrypted where the old
// one is, and is given the old one's DACL, protected from what the
// directory hands down, before it holds any text, where the two differ.
// A save goes in place where a move would still change the file: a
// second hard link, an owner or DACL other than a new file's, a named
// data stream, an attribute a file is not made with (compressed, not
// indexed); and where another program holds the file open past a few
// tries (a virus scanner, an editor), which refuses the move over it (Wine
// refuses it even where that program shares the file's removal) but not a
// copy in place when it shares the file's writing. One that does not share
// even that fails the save after those tries, the old file left whole, as
// does a directory where no temporary file can be made.
//
// A stop signal (stop_signals.h) during the save removes the temporary file
// before the process ends, and waits while a copy in place is made;
// temporary files of this target left by a process that ended without
// removing them are removed first. The commit point, from which stop
// signals are held until the process exits, is the rename over the target,
// or the rename to the journal (without a journal, the start of the
// overwrite). Once the new text is in place the save has succeeded, whether
// or not the directory could be flushed as well.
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

// Makes `notice` the function told, once a process, that a lock of this
// layer (PathLock, or the lock of a file in read_file and replace_file) has
// been waited for about a second, with the process that holds it where the
// system tells it; the wait then goes on until the lock is free, or until a
// signal ends the process.
void set_lock_wait_notice(void (*notice)(std::optional<long> holder));

// An exclusive advisory lock on a directory that may not exist yet, held
// until the object goes. Only other holders of the lock wait for it; nothing
// else is blocked. A default-constructed lock holds nothing. The lock is the
// directory's own, whatever path reaches it (symbolic links, bind mounts).
//
// On Windows, where a directory takes no LockFileEx lock of its own, the
// lock is the LockFileEx lock of an empty hidden file ".lock" that the
// first holder makes in the directory, and that stays there: so it holds
// across sessions and, on a shared disk, across machines, and is the same
// file through junctions and symbolic links. A directory that is missing
// is locked only once make_path() makes it; until then nothing is held,
// which loses nothing, as what was seen before make_path() is looked at
// again after it.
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

  // Waits until the lock of `path` is free and takes it. A directory that
  // can be written but not read (mode 0300) cannot be locked itself, so the
  // lock is then its nearest ancestor's that can. Fails when `path` exists
  // but cannot be locked otherwise; an ancestor that cannot be locked
  // leaves the lock holding nothing until make_path().
  static Result<PathLock> acquire(const std::string& path);

  // The lock of the directory that holds the file at `path`, after the
  // symbolic links of its last component are followed: the one lock of
  // every writer of that file, whichever path they take to it.
  static Result<PathLock> acquire_beside(const std::string& path);

  // Creates the missing directories of the path as create_directories does,
  // moving the lock down each one as it is made; something other than a
  // directory in the way fails as making anything in it would (ENOTDIR).
  // Another holder may get into a directory just made first, and is then
  // waited for: what was seen of the path before make_path() is to be looked
  // at again.
  Status make_path();

 private:
  // The path first, then each of its ancestors.
  std::vector<std::string> chain_;
  // The index in chain_ of the deepest directory reached, whose lock is held
  // (or its nearest ancestor's that can be read).
  size_t held_ = 0;
  // The locked directory's descriptor (on Windows, its lock file's handle).
  Fd fd_;
};

// At most the first `max_bytes` bytes of the file, unchecked; nullopt when
// the file cannot be opened or read.
std::optional<std::string> read_binary(const std::string& path, size_t max_bytes);

}  // namespace fs

}  // namespace vorn
