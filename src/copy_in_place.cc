#include "copy_in_place.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "file_lock.h"
#include "stop_signals.h"

namespace vorn {

namespace fs {

namespace {

// Writes over the file `target`, from `begin` to `end`, the bytes that
// `read_at` (buffer, size, offset: SysResult<size_t> of the bytes read)
// gives at the same offsets.
template <typename ReadAt>
SysResult<void> overwrite(System& system, int target, uint64_t begin, uint64_t end,
                          ReadAt read_at) {
  std::string buffer(static_cast<size_t>(std::min<uint64_t>(end - begin, 1 << 20)), '\0');
  for (uint64_t offset = begin; offset < end;) {
    size_t wanted = static_cast<size_t>(std::min<uint64_t>(end - offset, buffer.size()));
    SysResult<size_t> n = read_at(buffer.data(), wanted, offset);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return std::unexpected(system.error_of(ErrorKind::kCutShort));
    if (auto written = system.write_at(target, std::string_view(buffer.data(), *n), offset);
        !written) {
      return written;
    }
    offset += *n;
  }
  return {};
}

// The first `size` bytes of the open file `file`, or fewer where it is
// shorter.
SysResult<std::string> first_bytes(System& system, int file, size_t size) {
  std::string bytes(size, '\0');
  size_t got = 0;
  while (got < size) {
    auto n = system.read_at(file, bytes.data() + got, size - got, got);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    got += *n;
  }
  bytes.resize(got);
  return bytes;
}

// Carries the copy from the open journal `journal` (`journal_name` in
// `dir`, bound to `binding`) over the file `target`, which the caller holds
// locked, from `state` on to its end (the header's steps 3 to 6). `before`
// is the file's info before the copy, whose set-id bits it gets back. Stop
// signals wait until it is done.
SysResult<void> finish_copy(System& system, int target, int journal,
                            const std::string& journal_name, const JournalBinding& binding,
                            CopyState state, const Directory& dir, const FileInfo& before) {
  StopSignalsHeld held;
  const size_t mark = mark_length(binding);
  if (state == CopyState::kNotBegun && mark > 0) {
    if (auto marked = system.write_at(target, journal_mark(binding), 0); !marked) return marked;
    if (auto flushed = system.flush(target); !flushed) return flushed;
  }
  auto first = first_bytes(system, journal, mark);
  if (!first) return std::unexpected(first.error());
  if (state != CopyState::kCopied) {
    auto copied = overwrite(system, target, mark, binding.new_size,
                            [&](char* buffer, size_t n, uint64_t offset) {
                              return system.read_at(journal, buffer, n, offset);
                            });
    if (!copied) return copied;
    if (auto cut = system.set_size(target, binding.new_size); !cut) return cut;
    if (auto flushed = system.flush(target); !flushed) return flushed;
  }
  auto now = first_bytes(system, target, mark);
  if (!now) return std::unexpected(now.error());
  if (state != CopyState::kCopied || *now != *first) {
    if (auto written = system.write_at(target, *first, 0); !written) return written;
    if (auto flushed = system.flush(target); !flushed) return flushed;
  }
  (void)system.carry_over_after_writing(before, target);
  if (auto removed = system.remove(dir, journal_name); !removed) return removed;
  system.flush_directory(dir, target);
  return {};
}

// Whether the open journal `journal` holds the whole text it was named for.
SysResult<bool> journal_is_whole(System& system, const Journal& journal) {
  auto info = system.info(journal.file.get());
  if (!info) return std::unexpected(info.error());
  if (info->size != journal.binding.new_size) return false;
  auto hash = hash_of_file(system, journal.file.get(), 0, info->size);
  if (!hash) return std::unexpected(hash.error());
  return *hash == journal.binding.new_hash;
}

}  // namespace

std::expected<void, JournalFailure> complete_left_copy(System& system, int target,
                                                       const Directory& dir,
                                                       std::string_view name) {
  auto copy_failure = [](const SystemError& error) {
    return std::unexpected(JournalFailure{"", error});
  };
  auto lock = FileLock::take_where_kept(system, target, LockMode::kExclusive);
  if (!lock) return copy_failure(lock.error());
  auto info = system.info(target);
  if (!info) return copy_failure(info.error());
  auto search = find_journal(system, dir, name, target, *info);
  if (!search) return std::unexpected(search.error());
  for (const std::string& obsolete : search->obsolete) (void)system.remove(dir, obsolete);
  if (!search->taken) return {};
  Journal& journal = *search->taken;
  auto whole = journal_is_whole(system, journal);
  if (!whole) return std::unexpected(JournalFailure{journal.name, whole.error()});
  if (!*whole) {
    // Nothing of the file is lost without it while the file is its old text.
    if (journal.state == CopyState::kNotBegun) return {};
    return std::unexpected(JournalFailure{journal.name, system.error_of(ErrorKind::kCutShort)});
  }
  // The journal is closed before the lock goes: a removed file stays until
  // its last handle goes on Windows, and Wine lets it be opened until then,
  // so a reader let in earlier could take it for a journal.
  auto done = finish_copy(system, target, journal.file.get(), journal.name, journal.binding,
                          journal.state, dir, *info);
  search->taken.reset();
  if (!done) return copy_failure(done.error());
  return {};
}

SysResult<void> copy_in_place(System& system, int target, TemporaryFile& temporary,
                              uint64_t new_hash, const Directory& dir, std::string_view name) {
  auto lock = FileLock::take_where_kept(system, target, LockMode::kExclusive);
  if (!lock) return std::unexpected(lock.error());
  auto old_info = system.info(target);
  if (!old_info) return std::unexpected(old_info.error());
  auto new_info = system.info(temporary.handle());
  if (!new_info) return std::unexpected(new_info.error());
  JournalBinding binding{old_info->id.index, old_info->size, 0, new_info->size, new_hash};
  auto old_hash = hash_of_file(system, target, mark_length(binding), old_info->size);
  if (!old_hash) return std::unexpected(old_hash.error());
  binding.old_hash = *old_hash;
  const bool grows = binding.new_size > binding.old_size;
  if (grows) {
    if (auto reserved = system.reserve(target, binding.new_size); !reserved) {
      return std::unexpected(reserved.error());
    }
  }
  StopSignalsHeld held;
  const std::string journal = journal_name(name, binding);
  if (auto committed = temporary.rename_to(journal); !committed) {
    // The room taken past the file's end is given back.
    if (grows) (void)system.set_size(target, binding.old_size);
    return committed;
  }
  // The journal's name reaches the disk before the file's text is touched.
  system.flush_directory(dir, temporary.handle());
  (void)finish_copy(system, target, temporary.handle(), journal, binding, CopyState::kNotBegun, dir,
                    *old_info);
  temporary.close();
  return {};
}

SysResult<void> write_in_place(System& system, int target, std::string_view text) {
  auto lock = FileLock::take_where_kept(system, target, LockMode::kExclusive);
  if (!lock) return std::unexpected(lock.error());
  auto old_info = system.info(target);
  if (!old_info) return std::unexpected(old_info.error());
  if (text.size() > old_info->size) {
    if (auto reserved = system.reserve(target, text.size()); !reserved) {
      return std::unexpected(reserved.error());
    }
  }
  StopSignalsHeld held;
  hold_stop_signals_until_exit();  // the commit: the text is overwritten from here on
  const size_t first = old_info->size > 0 && !text.empty() ? 1 : 0;
  if (first > 0) {
    if (auto marked = system.write_at(target, std::string_view("\0", 1), 0); !marked) return marked;
    if (auto flushed = system.flush(target); !flushed) return flushed;
  }
  auto written =
      overwrite(system, target, first, text.size(), [&](char* buffer, size_t n, uint64_t offset) {
        std::memcpy(buffer, text.data() + offset, n);
        return SysResult<size_t>(n);
      });
  if (!written) return written;
  if (auto cut = system.set_size(target, text.size()); !cut) return cut;
  if (auto flushed = system.flush(target); !flushed) return flushed;
  if (first > 0) {
    if (auto done = system.write_at(target, text.substr(0, first), 0); !done) return done;
    if (auto flushed = system.flush(target); !flushed) return flushed;
  }
  (void)system.carry_over_after_writing(*old_info, target);
  return {};
}

}  // namespace fs

}  // namespace vorn
