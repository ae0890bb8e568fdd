// Reading a file whole: the data and configuration files, terminfo entries.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>

#include "error_chain.h"
#include "file_text.h"
#include "system.h"

namespace vorn {

namespace fs {

// A read failure, told apart by stage because callers word the two apart.
struct ReadError {
  bool opening;  // the file could not be opened (else: reading failed)
  ErrorChain error;
};

// The whole content of a regular file (after following links), as it is:
// whether it is text is not checked here, so that a large file is not gone
// through once more than its reader goes through it. A FIFO or a device is
// refused (kNotRegularFile), before it is opened where the system can tell,
// so that nothing can stall or flood the command; a socket fails to open and
// a directory to read (on Windows: to open), each with the system's own
// failure. The bytes are copied, never mapped, so another program that
// rewrites the file meanwhile cannot make the process fault: a file whose
// size changes while it is read is read again to its end. A large file is
// read in parts on a few threads.
//
// The file is read under a shared lock of it, which a copy in place
// (copy_in_place.h) holds exclusively until the copy is whole: so a copy is
// never seen half made. Where a copy in place was ended midway (SIGKILL, a
// crash, a power loss), the finished new text it left beside the file, its
// journal, is read in the file's place.
std::expected<FileText, ReadError> read_file(const std::string& path);

// read_file on `system`.
std::expected<FileText, ReadError> read_file(System& system, const std::string& path);

// At most the first `max_bytes` bytes of the regular file at `path`,
// unchecked; nullopt when it cannot be opened or read.
std::optional<std::string> read_binary(const std::string& path, size_t max_bytes);

}  // namespace fs

}  // namespace vorn
