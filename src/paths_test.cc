#include "paths.h"

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "testing.h"

namespace vorn {

namespace {

std::string account_home() {
  const passwd* entry = getpwuid(getuid());
  return entry && entry->pw_dir ? entry->pw_dir : "";
}

TEST(HomeTest, TakesHomeWhenSet) {
  test::ScopedHome home("/some/where");
  EXPECT_EQ(home_directory().value(), "/some/where");
}

TEST(HomeTest, FallsBackToTheAccountDatabase) {
  ASSERT_FALSE(account_home().empty()) << "the test account has no home directory";
  test::ScopedHome home("");
  EXPECT_EQ(home_directory().value(), account_home());
  home.set(std::nullopt);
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
