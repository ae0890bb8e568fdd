#include <cxxabi.h>
#include <execinfo.h>
#include <link.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "error_chain.h"

namespace vorn {

namespace {

// How far the program itself was moved when it was loaded: a frame's address
// less this is the one in the binary, which addr2line takes.
uintptr_t program_load_bias() {
  uintptr_t bias = 0;
  // The first object listed is the program.
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) {
        *static_cast<uintptr_t*>(out) = info->dlpi_addr;
        return 1;
      },
      &bias);
  return bias;
}

// One frame of backtrace_symbols() looks like "binary(mangled+0x1f) [0x4011]".
// Shows the demangled function where there is one, the raw frame otherwise.
// The names come from the dynamic symbol table, into which the build puts
// vorn's functions; a file-local one stays "binary(+0x1f)", an offset that
// addr2line resolves. A program linked whole has no such table, and its
// frames come as bare addresses, "[0x7f..]": they are shown as the offset in
// the program, "vorn(+0x1f)", for addr2line too.
std::string describe_frame(std::string_view raw, void* address, uintptr_t bias) {
  size_t open = raw.find('(');
  if (open == std::string_view::npos && raw.starts_with('[')) {
    char offset[32];
    std::snprintf(offset, sizeof offset, "vorn(+0x%jx) ",
                  static_cast<uintmax_t>(reinterpret_cast<uintptr_t>(address) - bias));
    return offset + std::string(raw);
  }
  size_t plus = raw.find('+', open == std::string_view::npos ? 0 : open);
  if (open == std::string_view::npos || plus == std::string_view::npos || plus == open + 1) {
    return std::string(raw);
  }
  std::string mangled(raw.substr(open + 1, plus - open - 1));
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), &std::free);
  std::string name = status == 0 && demangled ? demangled.get() : mangled;
  return name + " in " + std::string(raw.substr(0, open));
}

}  // namespace

std::string capture_backtrace() {
  void* frames[64];
  int count = ::backtrace(frames, 64);
  std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, count),
                                                       &std::free);
  std::string listing;
  uintptr_t bias = program_load_bias();
  // Frame 0 is this function and frame 1 the ErrorChain constructor.
  for (int i = 2; i < count && symbols; ++i) {
    listing += std::to_string(i - 2);
    listing += ": ";
    listing += describe_frame(symbols.get()[i], frames[i], bias);
    listing += '\n';
  }
  return listing;
}

ErrorChain os_error(int errnum) {
  return ErrorChain(std::string(std::strerror(errnum)) + " (os error " + std::to_string(errnum) +
                    ")");
}

ErrorChain out_of_memory_error() { return os_error(ENOMEM); }

}  // namespace vorn
