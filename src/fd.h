// Open file descriptors: closed when the object that holds one goes, and
// written whole, retrying what the system cuts short or interrupts. On
// Windows an Fd holds a kernel handle by its value (HandleToLong: a kernel
// handle's value fits in 32 bits) and closes it with CloseHandle; write_all
// is the POSIX build's only.
#pragma once

#include <string_view>
#include <utility>

namespace vorn {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Fd();

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Writes all of `text` to `fd`: 0, or the error number of the write that
// failed.
int write_all(int fd, std::string_view text);

}  // namespace vorn
