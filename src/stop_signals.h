// The signals that ask vorn to stop, SIGINT (Ctrl-C), SIGTERM and SIGHUP, end
// it as they always do, but first remove the one file registered here: the
// temporary file of a save in progress, which would otherwise stay behind.
// A stop signal that the process was started ignoring stays ignored.
//
// Once a save has begun to put its new text in place, they end nothing more:
// the command finishes, reports what it saved and exits with its own status,
// so that the status never tells of a killed command whose change was made.
#pragma once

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
  // The signal mask it replaced (a sigset_t), kept as bytes so that this
  // header builds on systems without one.
  alignas(8) unsigned char previous_[128];
};

// Called at a save's commit point, where the stop signals are held: from
// here until the process exits they are held for good, and those sent
// meanwhile are dropped. Process-wide, whichever thread a signal is sent to.
void hold_stop_signals_until_exit();

// Makes `path` the file that a stop signal removes (nullptr: none). The text
// must stay in place while it is registered.
void remove_on_stop_signal(const char* path);

}  // namespace vorn
