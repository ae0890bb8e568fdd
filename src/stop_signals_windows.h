// What the Windows handler of the console's stop events (Ctrl-C, Ctrl-Break,
// the console closed) does with one, decided from the event and whether a
// save's commit has begun: the pure part of stop_signals_windows.cc.
#pragma once

#include <windows.h>

namespace vorn {

enum class StopEventAction {
  kPassOn,         // not a stop event: left to the other handlers
  kRemoveAndEnd,   // the registered file removed, then the process ended
  kSwallow,        // dropped: the command finishes and exits on its own
  kWaitForTheEnd,  // the console closes, which ends the process whatever
                   // the handler returns: it returns only at the exit
};

StopEventAction stop_event_action(DWORD event, bool committed);

}  // namespace vorn
