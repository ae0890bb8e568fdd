/*
 * Counts afresh on each call; pid 0 asks for the calling thread's own mask.
 */
#include "cpus.h"

#include <sched.h>

#include <thread>

namespace vorn {

size_t usable_cpus() {
  cpu_set_t mask;
  if (sched_getaffinity(0, sizeof mask, &mask) == 0) return static_cast<size_t>(CPU_COUNT(&mask));
  return std::thread::hardware_concurrency();
}

}  // namespace vorn
