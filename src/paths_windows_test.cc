#include <cstdlib>

#include <gtest/gtest.h>

#include "config.h"
#include "paths.h"
#include "project_store.h"

namespace vorn {

namespace {

// Restores HOME when a test is done with it.
class HomeWindowsTest : public testing::Test {
 protected:
  void SetUp() override {
    if (const wchar_t* home = ::_wgetenv(L"HOME")) saved_ = home;
  }
  void TearDown() override { set_home(saved_ ? saved_->c_str() : L""); }
  static void set_home(const wchar_t* value) { ::_wputenv_s(L"HOME", value); }

 private:
  std::optional<std::wstring> saved_;
};

TEST_F(HomeWindowsTest, TakesHomeWhenSetInAnyScript) {
  set_home(L"C:\\Users\\Zo\xEB \x540D\x524D");
  EXPECT_EQ(home_directory().value(), "C:\\Users\\Zo\xC3\xAB \xE5\x90\x8D\xE5\x89\x8D");
  EXPECT_EQ(Config::get_config_path().value(),
            "C:\\Users\\Zo\xC3\xAB \xE5\x90\x8D\xE5\x89\x8D\\.vorn\\config.json");
}

TEST_F(HomeWindowsTest, FallsBackToTheProfileDirectory) {
  std::string profile = account_home();
  ASSERT_FALSE(profile.empty()) << "the test account has no profile directory";
  EXPECT_NE(profile.find('\\'), std::string::npos) << profile;
  set_home(L"");  // unsets it: the C runtime keeps no empty variables
  EXPECT_EQ(home_directory().value(), profile);
}

TEST(PathsWindowsTest, JoinAddsOneBackslash) {
  EXPECT_EQ(join_path("C:\\Users\\u", ".vorn"), "C:\\Users\\u\\.vorn");
  EXPECT_EQ(join_path("C:\\Users\\u\\", ".vorn"), "C:\\Users\\u\\.vorn");
  EXPECT_EQ(join_path("C:/Users/u/", ".vorn"), "C:/Users/u/.vorn");
}

TEST(PathsWindowsTest, MessagesShowBackslashesDoubled) {
  EXPECT_EQ(at_path("Failed to open config file", "C:\\u\\.vorn\\config.json"),
            "Failed to open config file at '\"C:\\\\u\\\\.vorn\\\\config.json\"'");
}

TEST(PathsWindowsTest, ProjectNamesWindowsCannotHold) {
  struct Case {
    std::string name;
    std::string rule;  // empty when the name is accepted
  };
  const std::string device = "must not be a reserved device name";
  const std::string end = "must not end in a dot or a space";
  std::vector<Case> cases = {
      {"club", ""},
      {"chess club", ""},
      {".hidden", ""},
      {"caf\xC3\xA9", ""},
      {"console", ""},
      {"com10", ""},
      {"com0", ""},
      {"lpt", ""},
      {"nul-club", ""},
      {"x.con", ""},
      {"", "must not be empty"},
      {".", "must not be '.' or '..'"},
      {"..", "must not be '.' or '..'"},
      {"a/b", "must not contain '/'"},
      {"caf\xE9", "must be valid UTF-8"},
      {"a\\b", "must not contain '\\'"},
      {"c:", "must not contain ':'"},
      {"a<b", "must not contain '<'"},
      {"a>b", "must not contain '>'"},
      {"a\"b", "must not contain '\"'"},
      {"a|b", "must not contain '|'"},
      {"a?", "must not contain '?'"},
      {"a*", "must not contain '*'"},
      {"tab\there", "must not contain control characters"},
      {"bell\x07", "must not contain control characters"},
      {"...", end},
      {"club.", end},
      {"club ", end},
      {"con", device},
      {"CON", device},
      {"Prn", device},
      {"aux", device},
      {"nul.txt", device},
      {"nul.tar.gz", device},
      {"nul .txt", device},
      {"conin$", device},
      {"CONOUT$", device},
      {"com1", device},
      {"COM9", device},
      {"lpt5.log", device},
      {"com\xC2\xB9", device},
      {"LPT\xC2\xB2", device},
      {"lpt\xC2\xB3.x", device},
  };
  for (const Case& c : cases) {
    Status checked = check_project_name(c.name);
    if (c.rule.empty()) {
      EXPECT_TRUE(checked) << c.name;
      continue;
    }
    ASSERT_FALSE(checked) << c.name;
    std::string message = checked.error().message();
    EXPECT_TRUE(message.ends_with("a project name " + c.rule + ".")) << c.name << ": " << message;
  }
}

}  // namespace

}  // namespace vorn
