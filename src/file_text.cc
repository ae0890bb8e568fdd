#include "file_text.h"

#include <cstdlib>

#include "platform.h"
#include "utf8.h"

namespace vorn {

namespace fs {

FileText::FileText(size_t size)
    : bytes_(static_cast<char*>(allocate_in_huge_pages(size))), size_(size) {}

void FileText::Free::operator()(char* bytes) const { std::free(bytes); }

Status check_text(std::string_view content) {
  if (!is_valid_utf8(content)) return fail("stream did not contain valid UTF-8");
  return {};
}

}  // namespace fs

}  // namespace vorn
