// Where text made piece by piece goes: each piece in order, none kept by the
// maker once handed over. The writer of vorn's files hands its text to one,
// and saving a file takes one, so that a large file is never held whole.
#pragma once

#include <functional>
#include <string_view>

namespace vorn {

using TextSink = std::function<void(std::string_view)>;

}  // namespace vorn
