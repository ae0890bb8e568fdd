// The bytes of a file read whole, and whether they are text.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "error_chain.h"

namespace vorn {

namespace fs {

// The bytes of a file read whole, in a buffer of their own. A large one lies
// in whole huge pages, aligned and advised for them, so that filling it takes
// a few page faults instead of thousands.
class FileText {
 public:
  FileText() = default;
  // `size` bytes, left uninitialised for the reads to fill.
  explicit FileText(size_t size);

  char* data() { return bytes_.get(); }
  size_t size() const { return size_; }
  std::string_view view() const { return {bytes_.get(), size_}; }
  operator std::string_view() const { return view(); }
  friend bool operator==(const FileText& text, std::string_view other) {
    return text.view() == other;
  }

 private:
  struct Free {
    void operator()(char* bytes) const;
  };
  std::unique_ptr<char[], Free> bytes_;
  size_t size_ = 0;
};

// Content that is not UTF-8 is a read failure, "stream did not contain valid
// UTF-8". The JSON reader takes only UTF-8, so a file that it reads needs no
// check; one that it refuses is checked, as the read failure comes first.
Status check_text(std::string_view content);

}  // namespace fs

}  // namespace vorn
