// UTF-16, the text of the Windows API, to and from vorn's UTF-8. Only the
// Windows files use it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorn {

// `text` as UTF-8. A lone surrogate, which no UTF-8 can hold, becomes the
// three bytes that would encode its value (ED A0 80 to ED BF BF): bytes that
// are not UTF-8, so that whatever judges the text refuses it as it refuses
// any other invalid UTF-8.
std::string from_utf16(std::wstring_view text);

// `text` as UTF-16, or nullopt when it is not valid UTF-8.
std::optional<std::wstring> to_utf16(std::string_view text);

// `text` as UTF-16, each invalid sequence (maximal subpart) as U+FFFD.
std::wstring to_utf16_lossy(std::string_view text);

}  // namespace vorn
