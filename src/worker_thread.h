// The threads vorn starts for work shared out across CPUs. Each starts with
// the stop signals (stop_signals.h) held back and keeps them so, so that a
// stop signal is always taken by the main thread: the one that holds them
// back while a save puts its file in place, and removes the file when one
// ends the process.
#pragma once

#include <thread>
#include <utility>

#include "stop_signals.h"

namespace vorn {

// A thread running `work`; throws std::system_error when none is to be had.
template <typename Work>
std::jthread start_worker(Work&& work) {
  StopSignalsHeld held;  // a new thread starts with its maker's signal mask
  return std::jthread(std::forward<Work>(work));
}

}  // namespace vorn
