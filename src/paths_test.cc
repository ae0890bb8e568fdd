/*
 * Checks the home lookup, path joining and path quoting. Tests that change HOME use the fixture,
 * since the environment is shared by the whole process.
 */
#include "paths.h"

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace vorn {

namespace {

// Restores HOME when a test is done with it.
class HomeTest : public testing::Test {
 protected:
  void SetUp() override {
    // Copied, because a later setenv may invalidate the pointer getenv gave.
    if (const char* home = std::getenv("HOME")) saved_ = home;
  }
  void TearDown() override {
    if (saved_) {
      setenv("HOME", saved_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }
  static std::string account_home() {
    const passwd* entry = getpwuid(getuid());
    return entry && entry->pw_dir ? entry->pw_dir : "";
  }

 private:
  // Empty when HOME was unset at the start, so that TearDown unsets it again.
  std::optional<std::string> saved_;
};

TEST_F(HomeTest, TakesHomeWhenSet) {
  setenv("HOME", "/some/where", 1);
  EXPECT_EQ(home_directory().value(), "/some/where");
}

TEST_F(HomeTest, FallsBackToTheAccountDatabase) {
  ASSERT_FALSE(account_home().empty()) << "the test account has no home directory";
  // An empty HOME must act like an unset one, so both are tried.
  setenv("HOME", "", 1);
  EXPECT_EQ(home_directory().value(), account_home());
  unsetenv("HOME");
  EXPECT_EQ(home_directory().value(), account_home());
}

TEST(PathsTest, JoinAddsOneSeparator) {
  EXPECT_EQ(join_path("/home/u", ".vorn"), "/home/u/.vorn");
  EXPECT_EQ(join_path("/home/u/", ".vorn"), "/home/u/.vorn");
  EXPECT_EQ(join_path("/", ".vorn"), "/.vorn");
}

TEST(PathsTest, QuotePathEscapesSingleQuotes) {
  // The tab and the byte that is not UTF-8 come out as visible escapes.
  EXPECT_EQ(quote_path("/tmp/it's\t\xFF"), "\"/tmp/it\\'s\\t\\xFF\"");
}

}  // namespace

}  // namespace vorn
