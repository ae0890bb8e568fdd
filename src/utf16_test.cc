#include "utf16.h"

#include <gtest/gtest.h>

#include "utf8.h"

namespace vorn {

TEST(Utf16Test, RoundTrips) {
  for (std::string text :
       {"", "plain", "Zo\xC3\xAB", "\xE5\x90\x8D\xE5\x89\x8D", "\xF0\x9F\x8E\xB2 die"}) {
    std::optional<std::wstring> wide = to_utf16(text);
    ASSERT_TRUE(wide) << text;
    EXPECT_EQ(from_utf16(*wide), text);
  }
  EXPECT_EQ(*to_utf16("\xF0\x9F\x8E\xB2"), std::wstring(L"\xD83C\xDFB2"));
}

// What the command line can hold and UTF-8 cannot comes out as bytes that
// are not UTF-8, so the argument is refused as invalid UTF-8 is.
TEST(Utf16Test, LoneSurrogatesAreNotUtf8) {
  for (std::wstring wide : {std::wstring(L"a\xD800"), std::wstring(L"\xDC00z"),
                            std::wstring(L"\xDBFF\xDBFF"), std::wstring(L"\xDFFF\xD800")}) {
    std::string narrow = from_utf16(wide);
    EXPECT_FALSE(is_valid_utf8(narrow));
  }
  EXPECT_EQ(from_utf16(L"a\xD800"), "a\xED\xA0\x80");
}

TEST(Utf16Test, InvalidUtf8) {
  EXPECT_FALSE(to_utf16("caf\xE9"));
  EXPECT_FALSE(to_utf16("\xED\xA0\x80"));
  EXPECT_EQ(to_utf16_lossy("caf\xE9!"), std::wstring(L"caf\xFFFD!"));
}

}  // namespace vorn
