// How many CPUs this process may run on, for work split across threads.
#pragma once

#include <cstddef>

namespace vorn {

// The CPUs of the process's affinity mask, which taskset and container CPU
// sets narrow; the machine's count when the mask cannot be read.
size_t usable_cpus();

}  // namespace vorn
