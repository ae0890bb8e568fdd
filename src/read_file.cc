#include "read_file.h"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "copy_in_place.h"
#include "file_lock.h"
#include "work_in_parts.h"

namespace vorn {

namespace fs {

namespace {

// Fills `buffer` from `offset` on: true when it is full, false at the end of
// the file before it is (`failure` left empty) or on a failure (`failure`
// set).
bool read_exactly(System& system, int file, char* buffer, size_t size, uint64_t offset,
                  std::optional<SystemError>& failure) {
  while (size > 0) {
    auto n = system.read_at(file, buffer, size, offset);
    if (!n) {
      failure = n.error();
      return false;
    }
    if (*n == 0) return false;
    buffer += *n;
    size -= *n;
    offset += *n;
  }
  return true;
}

// A large file is read in parts of this many bytes, taken one at a time by
// up to a few threads, one per part at most: copying into the buffer's
// fresh pages is shared out, and a few threads are as quick as more. A
// thread pays for itself with about a part (kLeastBytesPerThread,
// written_pool.cc).
constexpr size_t kReadPartBytes = size_t{1} << 20;
constexpr size_t kMostReadingThreads = 4;

// How a part of a file was read.
struct PartRead {
  bool whole = false;                  // else the file ended before it, or:
  std::optional<SystemError> failure;  // the read failed
};

// Fills `buffer` from the file's start, in parts.
void read_in_parts(System& system, int file, std::span<char> buffer, std::vector<PartRead>& parts) {
  run_in_parts(
      parts.size(), std::min(threads_for(buffer.size(), kReadPartBytes), kMostReadingThreads),
      [&](size_t k) {
        size_t begin = k * kReadPartBytes;
        size_t size = std::min(kReadPartBytes, buffer.size() - begin);
        parts[k].whole =
            read_exactly(system, file, buffer.data() + begin, size, begin, parts[k].failure);
      });
}

// The file from its start to wherever its end now is.
SysResult<FileText> read_to_end(System& system, int file) {
  std::string text;
  size_t used = 0;
  for (;;) {
    text.resize(std::max<size_t>(text.size() * 2, 65536));
    auto n = system.read_at(file, text.data() + used, text.size() - used, used);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    used += *n;
  }
  FileText whole(used);
  std::copy_n(text.data(), used, whole.data());
  return whole;
}

// `expected` is the size the file's status gives; a file that turns out to
// be of another size (rewritten meanwhile, or one like those of /proc that
// tell no size) is read again from its start to its end.
SysResult<FileText> read_contents(System& system, int file, size_t expected) {
  std::vector<PartRead> parts(
      std::max<size_t>((expected + kReadPartBytes - 1) / kReadPartBytes, 1));
  FileText text(expected);
  read_in_parts(system, file, {text.data(), expected}, parts);
  for (const PartRead& part : parts) {
    if (part.failure) return std::unexpected(*part.failure);
  }
  if (std::ranges::all_of(parts, [](const PartRead& part) { return part.whole; })) {
    char probe;
    auto more = system.read_at(file, &probe, 1, expected);
    if (!more) return std::unexpected(more.error());
    if (*more == 0) return text;
  }
  return read_to_end(system, file);
}

}  // namespace

std::expected<FileText, ReadError> read_file(const std::string& path) {
  return read_file(real_system(), path);
}

std::expected<FileText, ReadError> read_file(System& system, const std::string& path) {
  auto reading = [](const SystemError& error) {
    return std::unexpected(ReadError{false, error.chain()});
  };
  auto file = system.open_to_read(path);
  if (!file) {
    // A directory fails as the system fails to read one.
    return std::unexpected(
        ReadError{file.error().kind != ErrorKind::kIsDirectory, file.error().chain()});
  }
  auto info = system.info(file->get());
  if (!info) return reading(info.error());
  // Put in the file's place since it was looked at: a directory then fails
  // to read.
  if (info->type != FileType::kRegular && info->type != FileType::kDirectory) {
    return std::unexpected(ReadError{true, ErrorChain(std::string(kNotRegularFile))});
  }
  // A copy in place holds the file's lock until it is whole; one that was
  // ended midway left its journal, the whole new text, beside the file that
  // links lead to, which is read instead, under the lock all the same (the
  // journal closed before the lock goes, as a copy in place closes it).
  auto lock = FileLock::take_where_kept(system, file->get(), LockMode::kShared);
  if (!lock) return reading(lock.error());
  std::optional<LeftJournal> journal;
  if (auto target = system.locate(path)) {
    journal = open_left_journal(system, system.open_directory(directory_of(*target)),
                                base_name_of(*target));
  }
  auto text = journal ? read_contents(system, journal->file.get(), journal->info.size)
                      : read_contents(system, file->get(), info->size);
  if (!text) return reading(text.error());
  return std::move(*text);
}

std::optional<std::string> read_binary(const std::string& path, size_t max_bytes) {
  System& system = real_system();
  auto file = system.open_to_read(path);
  if (!file) return std::nullopt;
  auto info = system.info(file->get());
  if (!info || info->type != FileType::kRegular) return std::nullopt;
  std::string bytes;
  char buffer[8192];
  while (bytes.size() < max_bytes) {
    auto n = system.read_at(file->get(), buffer, std::min(sizeof buffer, max_bytes - bytes.size()),
                            bytes.size());
    if (!n) return std::nullopt;
    if (*n == 0) break;
    bytes.append(buffer, *n);
  }
  return bytes;
}

}  // namespace fs

}  // namespace vorn
