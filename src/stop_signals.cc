#include "stop_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace vorn {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Read by the handler, so a lock-free atomic: no lock can be half taken.
std::atomic<const char*> removed_on_stop{nullptr};

sigset_t stop_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kStopSignals) sigaddset(&set, signal);
  return set;
}

// Removes the registered file, then ends the process by the same signal: it
// is held back while the handler runs and arrives as soon as it returns.
void on_stop_signal(int signal) {
  if (const char* path = removed_on_stop.load()) ::unlink(path);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void install_handlers() {
  static const bool installed = [] {
    struct sigaction action = {};
    action.sa_handler = on_stop_signal;
    action.sa_mask = stop_signal_set();
    action.sa_flags = SA_RESTART;
    for (int signal : kStopSignals) {
      struct sigaction current;
      if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
        ::sigaction(signal, &action, nullptr);
      }
    }
    return true;
  }();
  (void)installed;
}

}  // namespace

static_assert(std::atomic<const char*>::is_always_lock_free);

StopSignalsHeld::StopSignalsHeld() {
  static_assert(sizeof(sigset_t) <= sizeof previous_);
  sigset_t stop = stop_signal_set();
  sigset_t previous;
  ::pthread_sigmask(SIG_BLOCK, &stop, &previous);
  std::memcpy(previous_, &previous, sizeof previous);
}

StopSignalsHeld::~StopSignalsHeld() {
  sigset_t previous;
  std::memcpy(&previous, previous_, sizeof previous);
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void hold_stop_signals_until_exit() {
  // Ignoring a signal also drops it where it waits, held, to be delivered.
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  for (int signal : kStopSignals) ::sigaction(signal, &ignore, nullptr);
}

void remove_on_stop_signal(const char* path) {
  if (path) install_handlers();
  removed_on_stop.store(path);
}

}  // namespace vorn
