// The one file-system layer: every open, write, rename and removal of vorn
// goes through here. Paths are byte strings; failures are os_error chains.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// The whole content of a file. A regular file is mapped into memory rather
// than copied, so that large files cost neither a copy nor fresh memory; the
// mapping goes with the object. Another program that shortens the file in
// place while it is mapped makes access past the new end fault; vorn itself
// only ever replaces files whole (replace_file).
class Text {
 public:
  Text() = default;
  explicit Text(std::string owned) : owned_(std::move(owned)) {}
  Text(Text&& other) noexcept;
  Text& operator=(Text&&) = delete;
  ~Text();

  std::string_view view() const {
    return mapping_ ? std::string_view(static_cast<const char*>(mapping_), mapped_size_) : owned_;
  }

 private:
  friend std::expected<Text, ReadError> read_file(const std::string& path);
  Text(void* mapping, size_t size) : mapping_(mapping), mapped_size_(size) {}

  std::string owned_;
  void* mapping_ = nullptr;
  size_t mapped_size_ = 0;
};

// The whole file as it is: whether it is text is not checked here, so that a
// large file is not gone through once more than its reader goes through it.
std::expected<Text, ReadError> read_file(const std::string& path);

// Content that is not UTF-8 is a read failure, "stream did not contain valid
// UTF-8". The JSON reader takes only UTF-8, so a file that it reads needs no
// check; one that it refuses is checked, as the read failure comes first.
Status check_text(std::string_view content);

struct WriteError {
  bool creating;  // the new file could not be created (else: writing failed)
  ErrorChain error;
};

// Replaces the file at `path` with `text` atomically and durably: readers see
// the old content or the new, never a mix, and a failure at any point leaves
// the old file complete. Keeps an existing file's permission bits (new files
// get 0666 before umask) and writes through a symbolic link to its target.
std::expected<void, WriteError> replace_file(const std::string& path, std::string_view text);

// Takes one piece of a file's new content.
using ContentSink = std::function<void(std::string_view)>;

// replace_file for a text made piece by piece: `produce` hands the pieces, in
// order, to the sink it is given, so that the whole text is never held.
std::expected<void, WriteError> replace_file(
    const std::string& path, const std::function<void(const ContentSink&)>& produce);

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
