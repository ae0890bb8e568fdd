// Catches any attempt to open a file or directory while a check is armed.
// The fuzz binary defines open, openat, fopen, opendir and their 64-bit
// variants itself, so they take the place of the C library's for every
// caller in the process, the C++ library's streams included; while armed,
// an attempt aborts with the path, and otherwise the call goes through.
#pragma once

class NoFileAccess {
 public:
  NoFileAccess();
  ~NoFileAccess();
  NoFileAccess(const NoFileAccess&) = delete;
  NoFileAccess& operator=(const NoFileAccess&) = delete;
};
