/*
 * Closes held descriptors, skipping negative ones, and writes text whole.
 */
#include "fd.h"

#include <unistd.h>

#include <cerrno>

namespace vorn {

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

int write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // If 3 of 10 bytes were written, the next round sends 7.
    text.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace vorn
