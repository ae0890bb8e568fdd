#include "cpus.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

namespace vorn {

namespace {

// What taskset does to a process: its affinity mask, not the machine, counts.
TEST(CpusTest, FollowTheAffinityMask) {
  cpu_set_t mask;
  ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
  size_t allowed = static_cast<size_t>(CPU_COUNT(&mask));
  EXPECT_EQ(usable_cpus(), allowed);
  EXPECT_LE(usable_cpus(), std::thread::hardware_concurrency());

  int first = 0;
  while (!CPU_ISSET(first, &mask)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(usable_cpus(), 1u);
  ASSERT_EQ(sched_setaffinity(0, sizeof mask, &mask), 0);
}

}  // namespace

}  // namespace vorn
