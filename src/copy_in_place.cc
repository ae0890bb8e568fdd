#include "copy_in_place.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "file_lock.h"
#include "stop_signals.h"

namespace vorn {

namespace fs {

namespace {

// Grows the file `file` from `from` to `to` bytes with spaces and flushes it,
// so that the room an overwrite of its first `to` bytes needs is taken: a
// full disk fails this, and the file is cut back to `from`, as it was. A
// reader of JSON reads the spaces as nothing, so the old text stays whole.
SysResult<void> pad(System& system, int file, uint64_t from, uint64_t to) {
  if (to <= from) return {};
  const std::string spaces(static_cast<size_t>(std::min<uint64_t>(to - from, 1 << 16)), ' ');
  SysResult<void> done;
  for (uint64_t at = from; at < to && done;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(to - at, spaces.size()));
    done = system.write_at(file, std::string_view(spaces).substr(0, n), at);
    at += n;
  }
  if (done) done = system.flush(file);
  if (!done) (void)system.set_size(file, from);
  return done;
}

// Overwrites the file `target` with the first `size` bytes that `read_at`
// (buffer, size, offset: SysResult<size_t> of the bytes read) gives, cuts it
// to `size` and flushes it.
template <typename ReadAt>
SysResult<void> overwrite(System& system, int target, uint64_t size, ReadAt read_at) {
  std::string buffer(1 << 20, '\0');
  for (uint64_t offset = 0; offset < size;) {
    size_t wanted = static_cast<size_t>(std::min<uint64_t>(size - offset, buffer.size()));
    SysResult<size_t> n = read_at(buffer.data(), wanted, offset);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return std::unexpected(system.error_of(ErrorKind::kCutShort));
    if (auto written = system.write_at(target, std::string_view(buffer.data(), *n), offset);
        !written) {
      return written;
    }
    offset += *n;
  }
  if (auto cut = system.set_size(target, size); !cut) return cut;
  return system.flush(target);
}

// Copies the journal `journal` (open, named journal_name(name) in `dir`)
// over the file `target`, which the caller holds locked, and then removes
// it: what a copy in place does after its journal is made, and what the next
// command does when one was ended midway. Stop signals wait until it is
// done. The caller closes the journal before it lets the lock go: a removed
// file stays until its last handle goes on Windows, and Wine lets it be
// opened until then, so a reader let in earlier could take it for a journal
// and hold it open against the next one's taking its name.
SysResult<void> complete_copy(System& system, int target, int journal, const Directory& dir,
                              std::string_view name) {
  StopSignalsHeld held;
  auto journal_info = system.info(journal);
  if (!journal_info) return std::unexpected(journal_info.error());
  auto target_info = system.info(target);
  if (!target_info) return std::unexpected(target_info.error());
  if (auto padded = pad(system, target, target_info->size, journal_info->size); !padded) {
    return padded;
  }
  auto read_at = [&](char* buffer, size_t n, uint64_t offset) {
    return system.read_at(journal, buffer, n, offset);
  };
  if (auto copied = overwrite(system, target, journal_info->size, read_at); !copied) return copied;
  if (auto removed = system.remove(dir, journal_name(name)); !removed) return removed;
  system.flush_directory(dir, target);
  return {};
}

}  // namespace

std::string journal_name(std::string_view name) { return "." + std::string(name) + ".pending"; }

std::optional<LeftJournal> open_left_journal(System& system, const Directory& dir,
                                             std::string_view name) {
  auto file = system.open_entry(dir, journal_name(name));
  if (!file) return std::nullopt;
  auto info = system.info(file->get());
  if (!info || info->type != FileType::kRegular) return std::nullopt;
  return LeftJournal{std::move(*file), *info};
}

SysResult<void> complete_left_copy(System& system, int target, const Directory& dir,
                                   std::string_view name) {
  std::optional<LeftJournal> journal = open_left_journal(system, dir, name);
  if (!journal) return {};
  auto lock = FileLock::take_where_kept(system, target, LockMode::kExclusive);
  if (!lock) return std::unexpected(lock.error());
  auto done = complete_copy(system, target, journal->file.get(), dir, name);
  journal.reset();
  return done;
}

SysResult<void> copy_in_place(System& system, int target, TemporaryFile& temporary,
                              const Directory& dir, std::string_view name) {
  auto lock = FileLock::take_where_kept(system, target, LockMode::kExclusive);
  if (!lock) return std::unexpected(lock.error());
  auto old_info = system.info(target);
  if (!old_info) return std::unexpected(old_info.error());
  auto new_info = system.info(temporary.handle());
  if (!new_info) return std::unexpected(new_info.error());
  if (auto padded = pad(system, target, old_info->size, new_info->size); !padded) return padded;
  StopSignalsHeld held;
  if (auto committed = temporary.rename_to(journal_name(name)); !committed) {
    (void)system.set_size(target, old_info->size);
    return committed;
  }
  // The journal's name reaches the disk before the file's text is touched.
  system.flush_directory(dir, temporary.handle());
  auto done = complete_copy(system, target, temporary.handle(), dir, name);
  temporary.close();
  return done;
}

SysResult<void> write_in_place(System& system, int target, std::string_view text) {
  auto lock = FileLock::take_where_kept(system, target, LockMode::kExclusive);
  if (!lock) return std::unexpected(lock.error());
  auto old_info = system.info(target);
  if (!old_info) return std::unexpected(old_info.error());
  if (auto padded = pad(system, target, old_info->size, text.size()); !padded) return padded;
  StopSignalsHeld held;
  hold_stop_signals_until_exit();  // the commit: the text is overwritten from here on
  return overwrite(system, target, text.size(), [&](char* buffer, size_t n, uint64_t offset) {
    std::memcpy(buffer, text.data() + offset, n);
    return SysResult<size_t>(n);
  });
}

}  // namespace fs

}  // namespace vorn
