// What differs between the systems vorn builds on: the few Linux calls that
// make large files quicker to read and saves more careful, each with the
// plain POSIX way where a system has no such call (macOS, the BSDs, or a
// build with VORN_POSIX_ONLY). Nothing observable depends on which is used
// but speed, and how much a full disk or a power loss can take.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace vorn {

// How many CPUs this process may run on, for work split across threads: the
// affinity mask's count, which taskset and container CPU sets narrow; else
// the machine's count of CPUs (at least 1).
size_t usable_cpus();

// Asks the system to back the whole huge pages within [start, start + size)
// with huge pages: a buffer of megabytes that is filled once then takes a few
// page faults instead of thousands. Elsewhere a hint not taken.
void advise_huge_pages(void* start, size_t size);

// `size` bytes, uninitialised, for a buffer that is filled once: from 1 MiB
// on in whole huge pages, aligned and advised for them, so that filling it
// takes a few page faults instead of thousands; smaller ones as any other
// allocation. Throws std::bad_alloc when there is no memory; std::free frees
// it.
void* allocate_in_huge_pages(size_t size);

// Flushes the whole file system that the open file `fd` lies on to disk:
// where a directory cannot be opened to flush it alone. Elsewhere every file
// system is flushed.
void flush_file_system(int fd);

// Starts writing the `size` bytes of the open file `fd` at `offset` to disk,
// without waiting for them: a flush of the file afterwards waits for less,
// and reports what failed. Elsewhere the flush writes them all.
void start_writeback(int fd, off_t offset, size_t size);

// Reserves the disk space for the first `size` bytes of the open file `fd`,
// so that writing them cannot run out of it: 0, or the error number of the
// failure. Where the system or the file system cannot reserve space, 0 with
// nothing reserved.
int reserve_space(int fd, off_t size);

}  // namespace vorn
