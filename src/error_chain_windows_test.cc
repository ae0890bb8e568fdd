#include <windows.h>

#include <gtest/gtest.h>

#include "error_chain.h"

namespace vorn {

// The system's own text, whatever its language, then the Windows code.
TEST(ErrorChainWindowsTest, OsErrorTextIsTheSystemsMessage) {
  for (int code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_NOT_ENOUGH_MEMORY}) {
    std::string message = os_error(code).message();
    std::string suffix = " (os error " + std::to_string(code) + ")";
    ASSERT_TRUE(message.ends_with(suffix)) << message;
    std::string text = message.substr(0, message.size() - suffix.size());
    EXPECT_FALSE(text.empty());
    EXPECT_FALSE(text.starts_with("Unknown error")) << message;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << message;
    EXPECT_NE(text.back(), ' ');
  }
  EXPECT_EQ(out_of_memory_error().message(), os_error(ERROR_NOT_ENOUGH_MEMORY).message());
}

TEST(ErrorChainWindowsTest, AnUnknownCodeStillNamesIt) {
  EXPECT_EQ(os_error(0x3FFFFFFF).message(), "Unknown error 1073741823 (os error 1073741823)");
}

TEST(ErrorChainWindowsTest, BacktraceListsNumberedFrames) {
  std::string listing = capture_backtrace();
  ASSERT_TRUE(listing.starts_with("0: ")) << listing;
  EXPECT_NE(listing.find(".exe+0x"), std::string::npos) << listing;
}

}  // namespace vorn
