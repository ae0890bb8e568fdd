// An allocator for a long list that is filled once, the pool's players read
// from a large file: its storage lies in whole huge pages
// (allocate_in_huge_pages), so that filling it takes a few page faults
// instead of thousands.
#pragma once

#include <cstddef>
#include <cstdlib>

#include "platform.h"

namespace vorn {

template <typename T>
struct HugePageAllocator {
  using value_type = T;

  HugePageAllocator() = default;
  template <typename U>
  HugePageAllocator(const HugePageAllocator<U>&) {}

  T* allocate(size_t n) { return static_cast<T*>(allocate_in_huge_pages(n * sizeof(T))); }
  void deallocate(T* items, size_t) { std::free(items); }

  template <typename U>
  bool operator==(const HugePageAllocator<U>&) const {
    return true;
  }
};

}  // namespace vorn
