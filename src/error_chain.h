// ErrorChain: the one error value of vorn. Every fallible operation returns
// Result<T> (std::expected<T, ErrorChain>); the entry point prints the chain
// once, as the error report on standard error.
//
// A chain is a top message and its causes, nearest first. It is made as a
// plain message, as a context message over an underlying failure, or passed
// on unchanged. When backtraces are switched on (VORN_ERROR_BACKTRACE, then
// VORN_BACKTRACE; any value but "0"), it also carries the stack at the point
// the first failure of the chain was made.
#pragma once

#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace vorn {

class ErrorChain {
 public:
  // A plain message with no causes.
  explicit ErrorChain(std::string message);

  // `context` over `cause`: the cause's top message becomes the first cause.
  static ErrorChain context(std::string context, ErrorChain cause);

  const std::string& message() const { return message_; }
  const std::vector<std::string>& causes() const { return causes_; }

  // The whole error report: "Error: ...", the "Caused by:" block, the
  // backtrace section, and a final newline.
  std::string report() const;

 private:
  std::string message_;
  std::vector<std::string> causes_;
  std::string backtrace_;  // empty unless capture is on
};

template <typename T>
using Result = std::expected<T, ErrorChain>;
using Status = Result<void>;

// An unexpected plain message, for `return fail("...")`.
inline std::unexpected<ErrorChain> fail(std::string message) {
  return std::unexpected(ErrorChain(std::move(message)));
}

// The platform's part (error_chain_posix.cc, error_chain_windows.cc).
//
// The operating system's failure for its error number `errnum`:
// "{description} (os error {n})". On POSIX systems the number is an errno
// value described by strerror(); on Windows it is a system error code
// (GetLastError()) described by the system's own message table.
ErrorChain os_error(int errnum);

// The operating system's failure for memory running out.
ErrorChain out_of_memory_error();

// The listing of the call stack of the ErrorChain constructor's caller, one
// numbered frame a line ("" where the toolchain gives no stack).
std::string capture_backtrace();

// Whether the environment switches backtrace capture on; read once.
bool backtrace_capture_enabled();

}  // namespace vorn
