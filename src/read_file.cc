#include "read_file.h"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "copy_in_place.h"
#include "file_lock.h"
#include "journal.h"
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

// The whole content of the open file `file`, of `size` bytes by its status.
std::expected<FileText, ReadError> reading_contents(System& system, int file, size_t size) {
  auto text = read_contents(system, file, size);
  if (!text) return std::unexpected(ReadError{false, text.error().chain()});
  return std::move(*text);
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
  // ended midway, or failed after its commit, left its journal, the whole
  // new text, beside the file that links lead to.
  auto lock = FileLock::take_where_kept(system, file->get(), LockMode::kShared);
  if (!lock) return reading(lock.error());
  if (info->type != FileType::kRegular) return reading_contents(system, file->get(), info->size);
  auto target = system.locate(path);
  if (!target) return reading_contents(system, file->get(), info->size);
  const Directory dir = system.open_directory(directory_of(*target));
  const std::string name = base_name_of(*target);
  auto journal_failure = [&](const JournalFailure& failure) {
    return std::unexpected(
        ReadError{true, failure.error.chain(), system.path_in(dir, failure.name)});
  };
  auto search = find_journal(system, dir, name, file->get(), *info);
  if (!search) return journal_failure(search.error());
  if (search->taken) {
    // The copy is completed where this process may write the file (under
    // its exclusive lock, the shared one let go first); where it may not,
    // or the copy fails (a full disk, say), the journal is read in the
    // file's place, as it is looked for again.
    auto writable = system.open_to_write(dir, name);
    auto same_file = [&] {
      auto writable_info = system.info(writable->get());
      return writable_info && writable_info->id == info->id;
    };
    if (writable && same_file()) {
      search->taken.reset();
      lock = FileLock();
      auto completed = complete_left_copy(system, writable->get(), dir, name);
      if (!completed && !completed.error().name.empty()) return journal_failure(completed.error());
      writable = Fd();
      lock = FileLock::take_where_kept(system, file->get(), LockMode::kShared);
      if (!lock) return reading(lock.error());
      info = system.info(file->get());
      if (!info) return reading(info.error());
      search = find_journal(system, dir, name, file->get(), *info);
      if (!search) return journal_failure(search.error());
    }
  }
  if (search->taken) {
    // The journal's text, read in the file's place, is taken only whole: a
    // file that is still its old text loses nothing without it.
    const Journal& journal = *search->taken;
    auto journal_info = system.info(journal.file.get());
    if (!journal_info) return journal_failure({journal.name, journal_info.error()});
    auto text = read_contents(system, journal.file.get(), journal_info->size);
    if (!text) return reading(text.error());
    if (holds_its_text(journal, text->view())) return std::move(*text);
    if (journal.state != CopyState::kNotBegun) {
      return journal_failure({journal.name, system.error_of(ErrorKind::kCutShort)});
    }
  }
  return reading_contents(system, file->get(), info->size);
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
