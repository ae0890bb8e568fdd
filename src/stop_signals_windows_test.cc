#include <windows.h>

#include <gtest/gtest.h>

#include "stop_signals_windows.h"

namespace vorn {

namespace {

// What each console event does before and after a save's commit.
TEST(StopEventAction, ByEventAndCommit) {
  struct Case {
    DWORD event;
    bool committed;
    StopEventAction action;
  };
  const Case cases[] = {
      {CTRL_C_EVENT, false, StopEventAction::kRemoveAndEnd},
      {CTRL_BREAK_EVENT, false, StopEventAction::kRemoveAndEnd},
      {CTRL_CLOSE_EVENT, false, StopEventAction::kRemoveAndEnd},
      {CTRL_C_EVENT, true, StopEventAction::kSwallow},
      {CTRL_BREAK_EVENT, true, StopEventAction::kSwallow},
      {CTRL_CLOSE_EVENT, true, StopEventAction::kWaitForTheEnd},
      {CTRL_LOGOFF_EVENT, false, StopEventAction::kPassOn},
      {CTRL_SHUTDOWN_EVENT, true, StopEventAction::kPassOn},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stop_event_action(c.event, c.committed), c.action)
        << "event " << c.event << (c.committed ? " after" : " before") << " the commit";
  }
}

}  // namespace

}  // namespace vorn
