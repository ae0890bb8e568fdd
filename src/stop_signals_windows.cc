// On Windows the console's Ctrl-C reaches the process as an event of its own
// (SetConsoleCtrlHandler), not as a signal to hold back: until the Windows
// file layer registers its temporary files with that handler, there is
// nothing here to hold, register or remove, and these calls do nothing.
#include "stop_signals.h"

namespace vorn {

StopSignalsHeld::StopSignalsHeld() : previous_() {}

StopSignalsHeld::~StopSignalsHeld() = default;

void hold_stop_signals_until_exit() {}

void remove_on_stop_signal(const char*) {}

}  // namespace vorn
