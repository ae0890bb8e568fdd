#include "work_in_parts.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform.h"
#include "worker_thread.h"

namespace vorn {

namespace {

// What the threads of one job share. A worker that starts only once every
// part is taken (a CPU left idle can take milliseconds to wake) takes none
// and ends; it keeps this alive meanwhile, and never touches the work.
struct Job {
  explicit Job(size_t part_count, const std::function<void(size_t)>& part_work)
      : parts(part_count), work(part_work) {}

  // Takes parts until none is left; after a failure, parts taken are not
  // done but counted.
  void take_parts() {
    for (size_t k; (k = next.fetch_add(1)) < parts;) {
      if (!failed.load(std::memory_order_relaxed)) {
        try {
          work(k);
        } catch (...) {
          std::lock_guard lock(mutex);
          if (!failure) failure = std::current_exception();
          failed.store(true, std::memory_order_relaxed);
        }
      }
      std::lock_guard lock(mutex);
      if (++done == parts) all_done.notify_all();
    }
  }

  const size_t parts;
  const std::function<void(size_t)>& work;
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex mutex;  // guards done and failure
  std::condition_variable all_done;
  size_t done = 0;
  std::exception_ptr failure;
};

}  // namespace

size_t threads_for(size_t bytes, size_t least_bytes) {
  return std::clamp<size_t>(bytes / least_bytes, 1, usable_cpus());
}

void run_in_parts(size_t parts, size_t threads, const std::function<void(size_t)>& work) {
  if (parts == 0) return;
  auto job = std::make_shared<Job>(parts, work);
  size_t others = std::clamp<size_t>(threads, 1, parts) - 1;
  try {
    for (size_t t = 0; t < others; ++t) start_worker([job] { job->take_parts(); }).detach();
  } catch (const std::system_error&) {
    // No more threads to be had: those there are do the rest.
  }
  job->take_parts();
  std::unique_lock lock(job->mutex);
  job->all_done.wait(lock, [&] { return job->done == parts; });
  if (job->failure) std::rethrow_exception(job->failure);
}

}  // namespace vorn
