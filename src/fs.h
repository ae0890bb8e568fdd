// The one file-system layer: every open, write, rename and removal of vorn
// goes through here. Paths are byte strings; failures are os_error chains.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "error_chain.h"

namespace fs {

// Whether the file system reports a status for `path`, following links.
bool exists(const std::string& path);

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

// At most the first `max_bytes` bytes of the file, unchecked; nullopt when
// the file cannot be opened or read.
std::optional<std::string> read_binary(const std::string& path, size_t max_bytes);

}  // namespace fs
