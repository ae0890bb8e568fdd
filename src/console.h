// The process's standard output and error as the system has them: getting
// them ready, whether one is a terminal that shows colour, and writing a
// message to one. On POSIX systems (console_posix.cc) a stream is a file
// descriptor like any other. On Windows (console_windows.cc) a console takes
// text as UTF-16 and colour only once virtual-terminal processing is on, and
// mintty's terminals are pipes that have to be recognised by name.
#pragma once

#include <string_view>

namespace vorn {

// Readies the standard streams for the whole run; called first thing by the
// entry. What it changes in a console is put back however the process ends.
void prepare_standard_streams();

// Whether the stream `fd` (1 or 2) is a terminal that shows the colour
// sequences: POSIX isatty(); on Windows a console in which virtual-terminal
// processing could be switched on (it stays on until the process ends), or
// a mintty pty.
bool is_terminal(int fd);

// Writes all of `text` to the stream `fd` (1 or 2) in one write where the
// system allows: 0, or the error number of the failure.
int write_stream(int fd, std::string_view text);

// Whether a failure of write_stream() means that the reader has gone: a
// closed pipe (EPIPE; on Windows a broken pipe, one being closed or one no longer connected).
bool reader_gone(int error);

}  // namespace vorn
