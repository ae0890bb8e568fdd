// What the file layer is alike on every system: the text check, the buffer
// a file is read into, and the save of a text held whole.
#include <cstdlib>

#include "fs.h"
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

std::expected<void, WriteError> replace_file(const std::string& path, std::string_view text) {
  return replace_file(path, [&](const TextSink& write) { write(text); });
}

}  // namespace fs

}  // namespace vorn
