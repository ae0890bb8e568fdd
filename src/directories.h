// What is at a path, and directories: made with their missing ancestors,
// listed, and removed with everything in them. Written once over the system
// layer (system.h). Every function here takes a path holding a NUL byte as
// naming no file.
#pragma once

#include <string>
#include <vector>

#include "error_chain.h"
#include "system.h"

namespace vorn {

namespace fs {

// Whether the file system reports a status for `path`, following links.
bool exists(const std::string& path);

// Whether `path` is a directory, following links.
bool is_directory(const std::string& path);

// Creates `path` and its missing ancestors, each 0777 before umask (POSIX)
// and each flushed into its parent directory; an existing directory is
// accepted.
Status create_directories(const std::string& path);

// create_directories on `system`, failing as the system does.
SysResult<void> make_directories(System& system, const std::string& path);

// The entries of the directory at `path` in the order the system returns
// them, without "." and "..". An entry the system fails to read ends the
// listing there.
Result<std::vector<DirectoryEntry>> list_directory(const std::string& path);

// Removes the directory at `path` and everything in it without following any
// link inside; a link at `path` itself is removed and its target left alone.
// Nothing beyond the directory's own mount is removed: where it is a mount
// point, or holds one at any depth (a bind mount of the same file system
// too), it fails as the system fails to remove a mount point (kMountPoint:
// POSIX "Device or resource busy") before anything is removed, and a mount
// made while it removes is never gone down into. Trees of any depth are
// removed with a few handles open at a time. The whole tree is looked at
// first, so that a failure met there (a directory that cannot be read, say)
// leaves it whole; past that, stops at the first failure, leaving what is
// removed.
Status remove_all(const std::string& path);

// remove_all on `system`, failing as the system does.
SysResult<void> remove_tree(System& system, const std::string& path);

}  // namespace fs

}  // namespace vorn
