#include <windows.h>

#include "fd.h"

namespace vorn {

Fd::~Fd() {
  if (fd_ >= 0) ::CloseHandle(::LongToHandle(fd_));
}

}  // namespace vorn
