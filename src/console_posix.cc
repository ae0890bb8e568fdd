#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "console.h"
#include "fd.h"

namespace vorn {

void prepare_standard_streams() {
  // A closed pipe and a file size limit must show up as failed writes, not
  // end the process midway through a command whose effects are not saved.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

int write_stream(int fd, std::string_view text) { return write_all(fd, text); }

bool reader_gone(int error) { return error == EPIPE; }

}  // namespace vorn
