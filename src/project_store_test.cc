/*
 * Runs check_project_name over accepted and refused names and compares the whole message; no
 * project is created.
 */
#include "project_store.h"

#include <gtest/gtest.h>

namespace vorn {

// Accepted names lie close to refused ones: "..." passes where ".." fails, and C3 A9 is a complete
// sequence where E9 alone is not.
TEST(ProjectStoreTest, NameRule) {
  struct Case {
    std::string name;
    std::string refusal;  // empty when the name is accepted
  };
  std::vector<Case> cases = {
      {"club", ""},
      {"chess club", ""},
      {".hidden", ""},
      {"...", ""},
      {"caf\xC3\xA9", ""},
      {"", "Invalid project name '': a project name must not be empty."},
      {".", "Invalid project name '.': a project name must not be '.' or '..'."},
      {"..", "Invalid project name '..': a project name must not be '.' or '..'."},
      {"a/b", "Invalid project name 'a/b': a project name must not contain '/'."},
      {"/", "Invalid project name '/': a project name must not contain '/'."},
      {"caf\xE9", "Invalid project name 'caf\xEF\xBF\xBD': a project name must be valid UTF-8."},
  };
  for (const Case& c : cases) {
    Status checked = check_project_name(c.name);
    if (c.refusal.empty()) {
      EXPECT_TRUE(checked) << c.name;
    } else {
      // Stops the test here if the name was accepted, since error() may only be read on a failure.
      ASSERT_FALSE(checked) << c.name;
      EXPECT_EQ(checked.error().message(), c.refusal);
      EXPECT_TRUE(checked.error().causes().empty());
    }
  }
}

}  // namespace vorn
