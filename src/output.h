// Standard output and standard error for the whole program. Each message goes
// out in one write (console.h; retried only for short writes), so a message is
// never split between other processes' output.
//
// A message that cannot be written to standard output (a full device, a file
// size limit) is a failure, "Failed to write to standard output" over the
// system's failure, and ends the command. A reader that has gone (a closed
// pipe, EPIPE) is not: the command goes on, its saves included, and ends
// quietly, as with `vorn head | head -1`. prepare_standard_streams() ignores
// SIGPIPE so that EPIPE arrives as an error here.
#pragma once

#include <string_view>

#include "error_chain.h"

namespace vorn {

// Writes `text` to standard output.
Status print(std::string_view text);

// print() for the report of a change that is already saved: a failure says
// so, naming the report, "Saved, but the report could not be written: ...".
Status print_saved(std::string_view text);

// The error report; a failure to write it changes nothing.
void print_error(std::string_view text);

}  // namespace vorn
