#include "block_writer.h"

namespace vorn {

namespace fs {

void BlockWriter::add(std::string_view piece) {
  if (error_) return;
  size_t waiting = copied_.size() + kept_.size();
  size_t whole = (waiting + piece.size()) / kWriteBlock * kWriteBlock;
  if (whole == 0) {
    copied_.append(kept_);
    kept_ = piece;
    return;
  }
  // What waits is less than a block, so the piece gives the rest of it.
  size_t taken = whole - waiting;
  const std::string_view parts[] = {copied_, kept_, piece.substr(0, taken)};
  write(parts, whole);
  copied_.clear();
  kept_ = piece.substr(taken);
}

SysResult<void> BlockWriter::finish() {
  const std::string_view parts[] = {copied_, kept_};
  if (!error_) write(parts, copied_.size() + kept_.size());
  if (error_) return std::unexpected(*error_);
  return {};
}

void BlockWriter::write(std::span<const std::string_view> parts, size_t size) {
  if (size == 0) return;
  if (auto written = system_.write_gathered(file_, parts); !written) {
    error_ = written.error();
    return;
  }
  system_.start_writeback(file_, written_, size);
  written_ += size;
}

}  // namespace fs

}  // namespace vorn
