#include "work_in_parts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform.h"

namespace vorn {

namespace {

TEST(WorkInPartsTest, DoesEveryPartOnceOnAsManyThreadsAsAsked) {
  for (size_t parts : {0, 1, 3, 100}) {
    for (size_t threads : {0, 1, 2, 8, 200}) {
      std::vector<std::atomic<int>> done(parts);
      std::mutex mutex;
      std::set<std::thread::id> workers;
      run_in_parts(parts, threads, [&](size_t k) {
        ++done[k];
        std::lock_guard lock(mutex);
        workers.insert(std::this_thread::get_id());
      });
      for (size_t k = 0; k < parts; ++k) EXPECT_EQ(done[k], 1) << k;
      EXPECT_LE(workers.size(), std::max<size_t>(threads, 1));
      EXPECT_LE(workers.size(), parts);
    }
  }
}

// The first failure is thrown once the parts begun are done; parts not yet
// begun are left.
TEST(WorkInPartsTest, AFailingPartEndsTheJob) {
  for (size_t threads : {1, 4}) {
    std::atomic<size_t> done{0};
    EXPECT_THROW(run_in_parts(1000, threads,
                              [&](size_t k) {
                                if (k == 10) throw std::runtime_error("part 10");
                                ++done;
                              }),
                 std::runtime_error);
    if (threads == 1) {
      EXPECT_EQ(done.load(), 10u);
    }
  }
}

TEST(WorkInPartsTest, ThreadsForTheWorkAndTheCpus) {
  EXPECT_EQ(threads_for(0, 100), 1u);
  EXPECT_EQ(threads_for(99, 100), 1u);
  EXPECT_EQ(threads_for(250, 100), std::min<size_t>(2, usable_cpus()));
  EXPECT_EQ(threads_for(size_t{1} << 40, 100), usable_cpus());
}

}  // namespace

}  // namespace vorn
