// Standard output and standard error for the whole program. Each message goes
// out in one write (console.h; retried only for short writes), so a message is
// never split between other processes' output.
//
// A write that fails, a closed pipe (EPIPE) or a full device, is dropped
// silently: a command's effects never depend on whether its messages could
// be shown. prepare_standard_streams() ignores SIGPIPE so that EPIPE arrives as an error
// here.
#pragma once

#include <string_view>

namespace vorn {

// Returns false when the text could not be written in full.
bool print(std::string_view text);
bool print_error(std::string_view text);

}  // namespace vorn
