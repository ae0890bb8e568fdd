#include "platform.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vorn {
namespace {

// What taskset does to a process: its affinity mask, not the machine, counts.
TEST(PlatformTest, UsableCpusFollowTheAffinityMask) {
#if defined(__linux__) && !defined(VORN_POSIX_ONLY)
  cpu_set_t mask;
  ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
  int first = 0;
  while (!CPU_ISSET(first, &mask)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(usable_cpus(), 1u);
  ASSERT_EQ(sched_setaffinity(0, sizeof mask, &mask), 0);
#else
  GTEST_SKIP() << "this build has no affinity masks: usable_cpus() counts the machine's CPUs";
#endif
}

// Every size is usable to its last byte; from a MiB on the buffer starts on
// a huge page, so that whole huge pages back it.
TEST(PlatformTest, AllocatesInHugePagesFromAMegabyteOn) {
  for (size_t size : {size_t{0}, size_t{100}, size_t{1} << 20, (size_t{3} << 20) + 5}) {
    char* bytes = static_cast<char*>(allocate_in_huge_pages(size));
    ASSERT_NE(bytes, nullptr) << size;
    std::memset(bytes, 'x', size);
    if (size >= size_t{1} << 20) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes) % (size_t{2} << 20), 0u) << size;
    }
    std::free(bytes);
  }
}

}  // namespace
}  // namespace vorn
