// The entry and the error report, end to end.
#include <gtest/gtest.h>

#include "harness.h"

namespace vorn {

namespace e2e {
namespace {

TEST(DispatchE2E, RatingCommandWithoutActiveProject) {
  Sandbox sandbox;
  for (std::vector<std::string> args : {std::vector<std::string>{"head"},
                                        {"add", "alice"},
                                        {"vs", "a", "gt", "b"},
                                        {"info", "alice"}}) {
    Outcome outcome = sandbox.run(args);
    EXPECT_EQ(outcome.out, "") << args[0];
    EXPECT_EQ(outcome.err, "Error: No active project. Please activate a project first\n")
        << args[0];
    EXPECT_EQ(outcome.status, 1) << args[0];
  }
}

}  // namespace
}  // namespace e2e

}  // namespace vorn
