#include "error_chain.h"

#include <gtest/gtest.h>

namespace vorn {

TEST(ErrorChainTest, ReportLayouts) {
  struct Case {
    ErrorChain chain;
    std::string report;
  };
  ErrorChain two =
      ErrorChain::context("outer", ErrorChain::context("middle", ErrorChain("inner\nline")));
  // A single cause is indented without a number; two or more are numbered from 0. An empty line
  // inside a cause still gets the indent.
  std::vector<Case> cases = {
      {ErrorChain("No active project. Please activate a project first"),
       "Error: No active project. Please activate a project first\n"},
      {ErrorChain("top\nsecond"), "Error: top\nsecond\n"},
      {ErrorChain::context("Failed to parse config file", ErrorChain("first\n\nthird")),
       "Error: Failed to parse config file\n\nCaused by:\n    first\n    \n    third\n"},
      {two, "Error: outer\n\nCaused by:\n    0: middle\n    1: inner\n       line\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.chain.report(), c.report);
}

TEST(ErrorChainTest, ManyCausesAreRightAligned) {
  ErrorChain chain("cause 12");
  // Wrapping from 11 down to 0 makes each cause's text equal its index, with "cause 12" innermost.
  for (int i = 11; i >= 0; --i) chain = ErrorChain::context("cause " + std::to_string(i), chain);
  chain = ErrorChain::context("top", chain);
  std::string report = chain.report();
  EXPECT_NE(report.find("\n    0: cause 0\n"), std::string::npos);
  EXPECT_NE(report.find("\n   12: cause 12\n"), std::string::npos);
}

}  // namespace vorn
