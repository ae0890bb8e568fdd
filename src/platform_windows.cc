#include <windows.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <new>
#include <thread>

#include "platform.h"

namespace vorn {

size_t usable_cpus() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
    return static_cast<size_t>(std::popcount(static_cast<unsigned long long>(process)));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

// Large pages need a privilege that ordinary accounts lack.
void* allocate_in_huge_pages(size_t size) {
  void* bytes = std::malloc(std::max<size_t>(size, 1));
  if (!bytes) throw std::bad_alloc();
  return bytes;
}

}  // namespace vorn
