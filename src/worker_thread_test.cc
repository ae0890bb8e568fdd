#include "worker_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

namespace vorn {

namespace {

sigset_t signal_mask() {
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return mask;
}

TEST(WorkerThreadTest, RunsWithTheStopSignalsHeldBackAndLeavesItsMakersMaskAlone) {
  sigset_t before = signal_mask();
  sigset_t in_worker;
  start_worker([&] { in_worker = signal_mask(); }).join();
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    EXPECT_TRUE(sigismember(&in_worker, signal)) << signal;
  }
  sigset_t after = signal_mask();
  for (int signal = 1; signal < SIGRTMIN; ++signal) {
    EXPECT_EQ(sigismember(&after, signal), sigismember(&before, signal)) << signal;
  }
}

}  // namespace

}  // namespace vorn
