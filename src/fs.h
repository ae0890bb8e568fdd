// The one file-system layer: every open, write, rename and removal of vorn
// goes through here. Paths are byte strings; failures are os_error chains.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error_chain.h"

namespace fs {

// Whether the file system reports a status for `path`, following links.
bool exists(const std::string& path);

// Whether `path` is a directory, following links.
bool is_directory(const std::string& path);

// A read failure, told apart by stage because callers word the two apart.
struct ReadError {
  bool opening;  // the file could not be opened (else: reading failed)
  ErrorChain error;
};

// The whole file as text; content that is not UTF-8 is a read failure with
// the text "stream did not contain valid UTF-8".
std::expected<std::string, ReadError> read_text(const std::string& path);

struct WriteError {
  bool creating;  // the new file could not be created (else: writing failed)
  ErrorChain error;
};

// Replaces the file at `path` with `text` atomically and durably: readers see
// the old content or the new, never a mix, and a failure at any point leaves
// the old file complete. Keeps an existing file's permission bits (new files
// get 0666 before umask) and writes through a symbolic link to its target.
std::expected<void, WriteError> replace_file(const std::string& path, std::string_view text);

// Creates `path` and its missing ancestors, each 0777 before umask; an
// existing directory is accepted.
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
// target left alone. Stops at the first failure, leaving what is removed.
Status remove_all(const std::string& path);

// An exclusive advisory lock on a directory, held until the object goes.
// Only other holders of the lock wait for it; nothing else is blocked. A
// default-constructed lock holds nothing.
class DirectoryLock {
 public:
  DirectoryLock() = default;
  DirectoryLock(DirectoryLock&& other) noexcept;
  DirectoryLock& operator=(DirectoryLock&&) = delete;
  ~DirectoryLock();

  // Waits until the lock on the directory at `path` is free and takes it.
  static Result<DirectoryLock> acquire(const std::string& path);

 private:
  explicit DirectoryLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// At most the first `max_bytes` bytes of the file, unchecked; nullopt when
// the file cannot be opened or read.
std::optional<std::string> read_binary(const std::string& path, size_t max_bytes);

}  // namespace fs
