// What differs between the systems vorn builds on: the few Linux calls that
// make large files quicker to read and saves more careful, each with the
// plain POSIX way where a system has no such call (macOS, the BSDs, or a
// build with VORN_POSIX_ONLY) in platform_posix.cc, and the Windows way in
// platform_windows.cc. What depends on which is used: speed, how much a full
// disk or a power loss can take, what a save carries over to the new file
// (ACLs, extended attributes and inode flags are Linux's here), whether a
// directory that cannot be read can be named into, and whether a waiting
// command can name the process it waits for.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vorn {

// How many CPUs this process may run on, for work split across threads: the
// affinity mask's count, which taskset and container CPU sets narrow; else
// the machine's count of CPUs (at least 1).
size_t usable_cpus();

// `size` bytes, uninitialised, for a buffer that is filled once: from
// 512 KiB on in whole huge pages, aligned and advised for them, so that
// filling it takes a few page faults instead of hundreds or thousands;
// smaller ones as any other allocation. Throws std::bad_alloc when there
// is no memory; std::free frees it.
void* allocate_in_huge_pages(size_t size);

// The calls below serve the POSIX system layer (system_posix.cc) and exist
// only there; the Windows one (system_windows.cc) works on handles.
//
// Flushes the whole file system that the open file `fd` lies on to disk:
// where a directory cannot be opened to flush it alone. Elsewhere every file
// system is flushed.
void flush_file_system(int fd);

// Starts writing the `size` bytes of the open file `fd` at `offset` to disk,
// without waiting for them: a flush of the file afterwards waits for less,
// and reports what failed. Elsewhere the flush writes them all.
void start_writeback(int fd, off_t offset, size_t size);

// Takes the room for the open file `fd` to hold `size` bytes without
// changing its size (fallocate, the size kept): 0 once taken, EOPNOTSUPP
// where the file system (or, elsewhere, the system) takes none, or the error
// number of the failure (ENOSPC where the disk is full).
int reserve_space(int fd, off_t size);

// A descriptor of the directory at `path` to name files in (openat,
// renameat, unlinkat and the like), or -1 with errno set. On Linux it needs
// no read permission on the directory (O_PATH); elsewhere it is opened for
// reading, and a directory that cannot be read fails with EACCES.
int open_directory_to_name_in(const char* path);

// Gives the open file `to` the access ACL and the user's extended
// attributes (user.*) of the open file `from`; an ACL that `to` inherited
// from its directory and `from` does not have is removed. Security labels
// and the system's other attributes are left to the system. 0, or the error
// number of what could not be carried. Where the system has no such
// attributes, 0.
int carry_extended_attributes(int from, int to);

// Gives the open file `to` the inode flags of `from` that a file's owner may
// set (chattr: no dump, no atime, no copy on write and the like; not
// immutable or append-only, which no file vorn writes has): 0, or the error
// number of the failure. Where the file system or the system has no such
// flags, 0.
int carry_inode_flags(int from, int to);

// How the mounts that files lie on are told apart, for a removal that is to
// stay on one: on Linux by the mount id, which tells two mounts of one file
// system apart (a bind mount) where their device cannot, as statx gives it
// (STATX_MNT_ID, Linux 5.8 on), else as /proc/self/fdinfo gives it for the
// file opened (Linux 3.15 on, with /proc mounted); else, and elsewhere, by
// the device. The way is chosen once, by what the kernel tells.
enum class MountIdentity { kStatx, kOpenFile, kDevice };
MountIdentity mount_identity();

// The mount that the entry `name` of the directory `dir` (a descriptor, or
// AT_FDCWD) lies on, its last link followed or not, or with an empty name
// the open file `dir` itself, told the way `way`: 0 with `id` set, or the
// error number of the failure.
int mount_of(int dir, const char* name, bool follow_link, MountIdentity way, uint64_t& id);

// The process holding a lock (flock) of the open file `fd` that this process
// is waiting for, where the system tells it (/proc/locks on Linux).
std::optional<long> lock_holder(int fd);

}  // namespace vorn
