// On Windows the stop requests are console events, not signals: Ctrl-C,
// Ctrl-Break and closing the console reach the process as calls of a
// handler (SetConsoleCtrlHandler) on a thread the system starts for each,
// beside the main thread. So holding them back is a lock here: the handler
// takes the critical section that StopSignalsHeld holds, and never acts
// while a save is between making or moving its file and registering it.
//
// Before the commit the handler removes the registered file and passes the
// event on to the handlers registered before it: the console's, which puts
// its modes back and ends the process with STATUS_CONTROL_C_EXIT
// (0xC000013A), as Windows programs end on Ctrl-C (without it, the system's
// own handler ends it).
// A save that goes on meanwhile waits at its next StopSignalsHeld until the
// end, so it makes no file that would stay. From the commit on the event is
// swallowed and the command exits with its own status; closing the console
// ends the process when the handler returns, so that handler returns only
// at the exit (the system grants it a few seconds).
#include "stop_signals.h"

#include <windows.h>

#include <optional>
#include <string>

#include "stop_signals_windows.h"
#include "utf16.h"

namespace vorn {

StopEventAction stop_event_action(DWORD event, bool committed) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return committed ? StopEventAction::kSwallow : StopEventAction::kRemoveAndEnd;
    case CTRL_CLOSE_EVENT:
      return committed ? StopEventAction::kWaitForTheEnd : StopEventAction::kRemoveAndEnd;
    default:
      return StopEventAction::kPassOn;
  }
}

namespace {

// What the handler and the main thread share, under `lock`.
struct StopState {
  StopState() { ::InitializeCriticalSection(&lock); }
  CRITICAL_SECTION lock;
  std::wstring removed_on_stop;  // empty: none
  bool committed = false;
  bool stopping = false;  // the handler has removed the file to end the process
};

StopState& state() {
  static StopState shared;
  return shared;
}

BOOL WINAPI on_console_event(DWORD event) {
  StopState& shared = state();
  ::EnterCriticalSection(&shared.lock);
  StopEventAction action = stop_event_action(event, shared.committed);
  if (action == StopEventAction::kRemoveAndEnd) {
    shared.stopping = true;
    if (!shared.removed_on_stop.empty()) ::DeleteFileW(shared.removed_on_stop.c_str());
  }
  ::LeaveCriticalSection(&shared.lock);
  switch (action) {
    case StopEventAction::kSwallow:
      return TRUE;
    case StopEventAction::kWaitForTheEnd:
      ::Sleep(INFINITE);
      return TRUE;
    case StopEventAction::kPassOn:
    case StopEventAction::kRemoveAndEnd:
      return FALSE;
  }
  return FALSE;
}

void install_handler() {
  static const bool installed = ::SetConsoleCtrlHandler(on_console_event, TRUE);
  (void)installed;
}

}  // namespace

// Held back, an event is taken by this handler, which waits for the lock:
// without it the system's own handler would end the process at once, with
// a file half made and not yet registered.
StopSignalsHeld::StopSignalsHeld() : previous_() {
  install_handler();
  StopState& shared = state();
  ::EnterCriticalSection(&shared.lock);
  if (shared.stopping) {
    // The process is being ended: nothing more is made.
    ::LeaveCriticalSection(&shared.lock);
    ::Sleep(INFINITE);
  }
}

StopSignalsHeld::~StopSignalsHeld() { ::LeaveCriticalSection(&state().lock); }

void hold_stop_signals_until_exit() {
  StopSignalsHeld held;
  state().committed = true;
}

void remove_on_stop_signal(const char* path) {
  StopSignalsHeld held;
  std::optional<std::wstring> wide = path ? to_utf16(path) : std::nullopt;
  state().removed_on_stop = wide.value_or(std::wstring());
}

}  // namespace vorn
