#include "error_chain.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "environment.h"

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

void rtrim(std::string& text) {
  while (!text.empty() && std::strchr(" \t\r\n", text.back())) text.pop_back();
}

void append_indented(std::string& out, std::string_view text, std::string_view first,
                     std::string_view rest) {
  out += first;
  for (char c : text) {
    out += c;
    if (c == '\n') out += rest;
  }
}

}  // namespace

bool backtrace_capture_enabled() {
  static const bool enabled = [] {
    for (const char* name : {"VORN_ERROR_BACKTRACE", "VORN_BACKTRACE"}) {
      if (auto value = environment_variable(name)) return *value != "0";
    }
    return false;
  }();
  return enabled;
}

ErrorChain::ErrorChain(std::string message) : message_(std::move(message)) {
  if (backtrace_capture_enabled()) backtrace_ = capture_backtrace();
}

ErrorChain ErrorChain::context(std::string context, ErrorChain cause) {
  ErrorChain chain = std::move(cause);
  chain.causes_.insert(chain.causes_.begin(), std::move(chain.message_));
  chain.message_ = std::move(context);
  return chain;
}

std::string ErrorChain::report() const {
  std::string out = "Error: " + message_;
  if (!causes_.empty()) out += "\n\nCaused by:";
  for (size_t i = 0; i < causes_.size(); ++i) {
    out += '\n';
    if (causes_.size() == 1) {
      append_indented(out, causes_[i], "    ", "    ");
    } else {
      std::string number = std::to_string(i);
      std::string first =
          std::string(number.size() < 5 ? 5 - number.size() : 0, ' ') + number + ": ";
      append_indented(out, causes_[i], first, "       ");
    }
  }
  if (!backtrace_.empty()) {
    std::string frames = backtrace_;
    rtrim(frames);
    out += "\n\nStack backtrace:\n" + frames;
  }
  out += '\n';
  return out;
}

ErrorChain os_error(int errnum) {
  return ErrorChain(std::string(std::strerror(errnum)) + " (os error " + std::to_string(errnum) +
                    ")");
}

}  // namespace vorn
