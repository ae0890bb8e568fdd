// The signals that ask vorn to stop, SIGINT (Ctrl-C), SIGTERM and SIGHUP, end
// it as they always do, but first remove the one file registered here: the
// temporary file of a save in progress, which would otherwise stay behind.
// A stop signal that the process was started ignoring stays ignored.
#pragma once

#include <signal.h>

namespace vorn {

// Holds the stop signals back for its lifetime, so that creating or renaming
// a file and registering it (or not) is one step for them. A signal that
// arrives meanwhile is delivered when the object goes.
class StopSignalsHeld {
 public:
  StopSignalsHeld();
  ~StopSignalsHeld();
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// Makes `path` the file that a stop signal removes (nullptr: none). The text
// must stay in place while it is registered.
void remove_on_stop_signal(const char* path);

}  // namespace vorn
