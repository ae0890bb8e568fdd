/*
 * Replaces the C library's opening functions with wrappers that share one flag, set while a
 * NoFileAccess object lives. Each wrapper first checks the flag and aborts if it is set. Otherwise
 * it looks up the next definition of its own name through the dynamic linker and forwards the
 * call.
 */
#include "no_file_access.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>

#include "check.h"

using namespace vorn;

namespace {

// One flag for the whole process, so opens from any thread are caught. It is not a count: guards
// must not nest, since the inner destructor would disarm the outer one.
bool armed = false;

void refuse_if_armed(const char* call, const char* path) {
  // A null path is replaced because a string_view can't be built from a null pointer.
  if (armed) fuzz_failure(call, path ? path : "(null)");
}

// The C library's definition of `name`, found past this binary's own.
template <typename Function>
Function next_definition(const char* name) {
  // RTLD_NEXT starts the search after this binary; a default lookup could find the wrapper itself
  // and recurse forever.
  void* symbol = dlsym(RTLD_NEXT, name);
  if (symbol == nullptr) fuzz_failure("dlsym found no definition", name);
  return reinterpret_cast<Function>(symbol);
}

// The mode argument is present only when the flags create a file.
mode_t mode_argument(int flags, va_list args) {
  // O_TMPFILE shares a bit with O_DIRECTORY on Linux, so all its bits are compared. A plain mask
  // test would match directory opens and read an argument the caller never passed.
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(args, int)) : 0;
}

}  // namespace

NoFileAccess::NoFileAccess() { armed = true; }
NoFileAccess::~NoFileAccess() { armed = false; }

// The macro argument names both the function and the symbol looked up, so the two can't drift
// apart. The lookup runs once, on the first call let through. The mode is passed on even when it
// is 0, as the real function ignores it unless a file is created.
#define FORWARD_OPEN(name)                                                     \
  extern "C" int name(const char* path, int flags, ...) {                      \
    refuse_if_armed(#name " while the check was armed", path);                 \
    va_list args;                                                              \
    va_start(args, flags);                                                     \
    mode_t mode = mode_argument(flags, args);                                  \
    va_end(args);                                                              \
    static auto real = next_definition<int (*)(const char*, int, ...)>(#name); \
    return real(path, flags, mode);                                            \
  }

#define FORWARD_OPENAT(name)                                                        \
  extern "C" int name(int dir, const char* path, int flags, ...) {                  \
    refuse_if_armed(#name " while the check was armed", path);                      \
    va_list args;                                                                   \
    va_start(args, flags);                                                          \
    mode_t mode = mode_argument(flags, args);                                       \
    va_end(args);                                                                   \
    static auto real = next_definition<int (*)(int, const char*, int, ...)>(#name); \
    return real(dir, path, flags, mode);                                            \
  }

#define FORWARD_FOPEN(name)                                                         \
  extern "C" FILE* name(const char* __restrict path, const char* __restrict mode) { \
    refuse_if_armed(#name " while the check was armed", path);                      \
    static auto real = next_definition<FILE* (*)(const char*, const char*)>(#name); \
    return real(path, mode);                                                        \
  }

FORWARD_OPEN(open)
FORWARD_OPEN(open64)
FORWARD_OPENAT(openat)
FORWARD_OPENAT(openat64)
FORWARD_FOPEN(fopen)
FORWARD_FOPEN(fopen64)

extern "C" DIR* opendir(const char* path) {
  // Has its own wrapper because the library's opendir need not reach the kernel through the public
  // `open`.
  refuse_if_armed("opendir while the check was armed", path);
  static auto real = next_definition<DIR* (*)(const char*)>("opendir");
  return real(path);
}
