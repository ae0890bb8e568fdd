// Where text made piece by piece goes: each piece in order. The writer of
// vorn's files hands its text to one, and saving a file takes one, so that a
// large file is never held whole.
//
// A piece stays readable, unchanged, until the next one is handed, so that a
// sink may keep the end of one and write it together with the start of the
// next; the last one until the making ends. A maker that lets go of a piece
// before it hands another, or of its last before the making ends, hands an
// empty piece first: the sink then keeps nothing of what it was handed.
#pragma once

#include <functional>
#include <string_view>

namespace vorn {

using TextSink = std::function<void(std::string_view)>;

}  // namespace vorn
