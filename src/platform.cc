#include "platform.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <thread>

#if defined(__linux__) && !defined(VORN_POSIX_ONLY)
#define VORN_LINUX 1
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#endif

namespace vorn {

size_t usable_cpus() {
#ifdef VORN_LINUX
  cpu_set_t mask;
  if (sched_getaffinity(0, sizeof mask, &mask) == 0) return static_cast<size_t>(CPU_COUNT(&mask));
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

void advise_huge_pages([[maybe_unused]] void* start, [[maybe_unused]] size_t size) {
#ifdef VORN_LINUX
  // The common huge page size; on systems with another one, the advice
  // covers fewer or misaligned pages and the kernel rounds it as it may.
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  uintptr_t begin = (reinterpret_cast<uintptr_t>(start) + kHugePage - 1) & ~(kHugePage - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(start) + size) & ~(kHugePage - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

void* allocate_in_huge_pages(size_t size) {
  constexpr size_t kLeastHugePageBuffer = size_t{1} << 20;
  constexpr size_t kHugePage = size_t{2} << 20;
  void* bytes = nullptr;
  if (size >= kLeastHugePageBuffer) {
    size_t whole_pages = (size + kHugePage - 1) / kHugePage * kHugePage;
    bytes = std::aligned_alloc(kHugePage, whole_pages);
    if (bytes) advise_huge_pages(bytes, whole_pages);
  } else {
    bytes = std::malloc(std::max<size_t>(size, 1));
  }
  if (!bytes) throw std::bad_alloc();
  return bytes;
}

void flush_file_system([[maybe_unused]] int fd) {
#ifdef VORN_LINUX
  ::syncfs(fd);
#else
  ::sync();
#endif
}

void start_writeback([[maybe_unused]] int fd, [[maybe_unused]] off_t offset,
                     [[maybe_unused]] size_t size) {
#ifdef VORN_LINUX
  ::sync_file_range(fd, offset, static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
#endif
}

int reserve_space([[maybe_unused]] int fd, [[maybe_unused]] off_t size) {
#ifdef VORN_LINUX
  if (size > 0 && ::fallocate(fd, 0, 0, size) != 0 && errno != EOPNOTSUPP) return errno;
#endif
  return 0;
}

}  // namespace vorn
