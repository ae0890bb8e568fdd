#include "error_chain.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "environment.h"

namespace vorn {

namespace {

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
  // Reusing the cause, rather than constructing a new chain, keeps its backtrace and captures no
  // second one.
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
      // Right-aligns the number to five columns: "12" gets three spaces. The guard keeps the
      // unsigned subtraction from wrapping for longer numbers.
      std::string first =
          std::string(number.size() < 5 ? 5 - number.size() : 0, ' ') + number + ": ";
      // Seven spaces match the five columns and ": ", so later lines start under the first.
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

}  // namespace vorn
