#include <cxxabi.h>
#include <execinfo.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "error_chain.h"

namespace vorn {

namespace {

// One frame of backtrace_symbols() looks like "binary(mangled+0x1f) [0x4011]".
// Shows the demangled function where there is one, the raw frame otherwise.
// The names come from the dynamic symbol table, into which the build puts
// vorn's functions; a file-local one stays "binary(+0x1f)", an offset that
// addr2line resolves.
std::string describe_frame(std::string_view raw) {
  size_t open = raw.find('(');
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
  // Frame 0 is this function and frame 1 the ErrorChain constructor.
  for (int i = 2; i < count && symbols; ++i) {
    listing += std::to_string(i - 2);
    listing += ": ";
    listing += describe_frame(symbols.get()[i]);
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
