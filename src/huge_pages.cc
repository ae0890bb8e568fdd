#include "huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace vorn {

void advise_huge_pages(void* start, size_t size) {
  // The common huge page size; on systems with another one, the advice
  // covers fewer or misaligned pages and the kernel rounds it as it may.
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  uintptr_t begin = (reinterpret_cast<uintptr_t>(start) + kHugePage - 1) & ~(kHugePage - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(start) + size) & ~(kHugePage - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace vorn
