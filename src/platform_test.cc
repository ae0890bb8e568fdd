#include "platform.h"

#include <gtest/gtest.h>
#include <sched.h>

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

}  // namespace
}  // namespace vorn
