// Writing a text handed in pieces (text_sink.h) to a new file in whole
// blocks of kWriteBlock bytes, each at a block boundary of the file, but for
// its end: the page cache then holds the file in large pieces, which cost
// far less to fill, to write back and to free than the small ones that
// writes across the boundaries leave (vs of 100 000 players on disk spent
// 11 ms in its writes and their writeback with pieces written as they came,
// 8-9 ms in blocks, and freeing the file it replaced took 1 ms less).
//
// What completes no block yet waits: the end of the last piece where it is
// (a piece stays readable until the next is handed), anything before it
// copied; the next piece that completes a block is written with it in one
// gathered write. Each block starts on its way to the disk as it is written
// (System::start_writeback), so that the flush waits for the last few only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "system.h"

namespace vorn {

namespace fs {

// Larger blocks copy more of what waits between pieces.
inline constexpr size_t kWriteBlock = size_t{256} << 10;

class BlockWriter {
 public:
  // Writes to the open file `file`, from its start.
  BlockWriter(System& system, int file) : system_(system), file_(file) {}

  // After a failed write, the pieces are dropped.
  void add(std::string_view piece);

  // Writes what waits: the failure of the first write that failed, if any.
  SysResult<void> finish();

 private:
  void write(std::span<const std::string_view> parts, size_t size);

  System& system_;
  int file_;
  uint64_t written_ = 0;   // whole blocks, until finish()
  std::string copied_;     // the start of what waits
  std::string_view kept_;  // the rest of it, the end of the last piece
  std::optional<SystemError> error_;
};

}  // namespace fs

}  // namespace vorn
