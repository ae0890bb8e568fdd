#include "journal.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "text_hash.h"

namespace vorn {

namespace fs {

namespace {

std::string journal_prefix(std::string_view name) { return "." + std::string(name) + ".pending-"; }

std::string hex(uint64_t value) {
  char digits[16];
  auto end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
  return std::string(digits, end);
}

// A hash in its 16 digits.
std::string hex16(uint64_t value) {
  std::string digits = hex(value);
  return std::string(16 - digits.size(), '0') + digits;
}

// `text`, a number in hexadecimal.
bool read_hex(std::string_view text, uint64_t& value) {
  if (text.empty() || text.size() > 16) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  return error == std::errc() && end == text.data() + text.size();
}

// Fills `buffer` from `offset` on: false when the file ends first.
SysResult<bool> read_exactly(System& system, int file, char* buffer, size_t size, uint64_t offset) {
  while (size > 0) {
    auto n = system.read_at(file, buffer, size, offset);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return false;
    buffer += *n;
    size -= *n;
    offset += *n;
  }
  return true;
}

// Reads the bytes of the open file `file` from `begin` to `end` in pieces,
// handing each to `take`.
template <typename Take>
SysResult<void> read_range(System& system, int file, uint64_t begin, uint64_t end, Take take) {
  std::string buffer(static_cast<size_t>(std::min<uint64_t>(end - begin, 1 << 20)), '\0');
  for (uint64_t at = begin; at < end;) {
    size_t wanted = static_cast<size_t>(std::min<uint64_t>(end - at, buffer.size()));
    auto whole = read_exactly(system, file, buffer.data(), wanted, at);
    if (!whole) return std::unexpected(whole.error());
    if (!*whole) return std::unexpected(system.error_of(ErrorKind::kCutShort));
    take(std::string_view(buffer.data(), wanted), at);
    at += wanted;
  }
  return {};
}

// Whether the file `file` (of `size` bytes) is a copy of the first bytes of
// the journal `journal` under way, in which the bytes not yet written are
// zeros: a copy over an empty text, which has no room for a mark.
SysResult<bool> is_copy_under_way(System& system, int file, uint64_t size, int journal) {
  bool same = true;
  std::string copied;
  auto read = read_range(system, journal, 0, size, [&](std::string_view part, uint64_t at) {
    copied.resize(part.size());
    auto whole = read_exactly(system, file, copied.data(), part.size(), at);
    if (!whole || !*whole) {
      same = false;
      return;
    }
    for (size_t i = 0; i < part.size() && same; ++i) {
      same = copied[i] == part[i] || copied[i] == '\0';
    }
  });
  if (!read) return std::unexpected(read.error());
  return same;
}

// What the file `file` (whose info is `info`) shows of a copy from the
// journal bound to `binding` (open as `journal`, or -1 where it could not be
// opened): nullopt where it fits none of its states.
SysResult<std::optional<CopyState>> state_of(System& system, int file, const FileInfo& info,
                                             const JournalBinding& binding, int journal) {
  const size_t mark = mark_length(binding);
  if (mark > 0 && info.size >= mark) {
    std::string first(mark, '\0');
    auto whole = read_exactly(system, file, first.data(), mark, 0);
    if (!whole) return std::unexpected(whole.error());
    if (*whole && first == journal_mark(binding)) return CopyState::kMarked;
  }
  if (info.size == binding.old_size) {
    auto hash = hash_of_file(system, file, mark, binding.old_size);
    if (!hash) return std::unexpected(hash.error());
    if (*hash == binding.old_hash) return CopyState::kNotBegun;
  }
  if (info.size == binding.new_size) {
    auto hash = hash_of_file(system, file, 0, binding.new_size);
    if (!hash) return std::unexpected(hash.error());
    if (*hash == binding.new_hash) return CopyState::kCopied;
    if (journal >= 0 && mark > 0) {
      std::string first(mark, '\0');
      auto whole = read_exactly(system, journal, first.data(), mark, 0);
      if (!whole) return std::unexpected(whole.error());
      auto rest = hash_of_file(system, file, mark, binding.new_size, first);
      if (!rest) return std::unexpected(rest.error());
      if (*whole && *rest == binding.new_hash) return CopyState::kCopied;
    }
  }
  if (binding.old_size == 0 && journal >= 0 && info.size > 0 && info.size <= binding.new_size) {
    auto under_way = is_copy_under_way(system, file, info.size, journal);
    if (!under_way) return std::unexpected(under_way.error());
    if (*under_way) return CopyState::kMarked;
  }
  return std::nullopt;
}

}  // namespace

size_t mark_length(const JournalBinding& binding) {
  return static_cast<size_t>(
      std::min({static_cast<uint64_t>(kMarkBytes), binding.old_size, binding.new_size}));
}

std::string journal_mark(const JournalBinding& binding) {
  TextHash number;
  for (uint64_t field : {binding.file_index, binding.old_size, binding.old_hash, binding.new_size,
                         binding.new_hash}) {
    number.add(hex(field) + "-");
  }
  std::string mark = std::string(1, '\0') + hex16(number.value()).substr(1);
  return mark.substr(0, mark_length(binding));
}

std::string journal_name(std::string_view name, const JournalBinding& binding) {
  return journal_prefix(name) + hex(binding.file_index) + "-" + hex(binding.old_size) + "-" +
         hex16(binding.old_hash) + "-" + hex(binding.new_size) + "-" + hex16(binding.new_hash);
}

std::optional<JournalBinding> journal_binding(std::string_view entry, std::string_view name) {
  const std::string prefix = journal_prefix(name);
  if (!entry.starts_with(prefix)) return std::nullopt;
  std::string_view rest = entry.substr(prefix.size());
  uint64_t fields[5];
  for (size_t i = 0; i < 5; ++i) {
    size_t dash = i < 4 ? rest.find('-') : rest.size();
    if (dash == std::string_view::npos || !read_hex(rest.substr(0, dash), fields[i])) {
      return std::nullopt;
    }
    rest.remove_prefix(std::min(rest.size(), dash + 1));
  }
  JournalBinding binding{fields[0], fields[1], fields[2], fields[3], fields[4]};
  // Only the name vorn gives it: one spelling of each number.
  if (journal_name(name, binding) != entry) return std::nullopt;
  return binding;
}

std::expected<JournalSearch, JournalFailure> find_journal(System& system, const Directory& dir,
                                                          std::string_view name, int file,
                                                          const FileInfo& file_info) {
  JournalSearch search;
  auto entries = system.list_entries(dir);
  if (!entries) return search;
  for (const Entry& entry : *entries) {
    if (entry.type != FileType::kRegular) continue;
    std::optional<JournalBinding> binding = journal_binding(entry.name, name);
    if (!binding || binding->file_index != file_info.id.index) continue;
    auto status = system.status_in(dir, entry.name);
    if (!status || status->type != FileType::kRegular || status->links != 1) continue;
    auto own = system.owned_by_user_or_owner_of(dir, entry.name, file);
    if (!own || !*own) continue;
    Fd journal;
    std::optional<SystemError> unopened;
    if (auto opened = system.open_entry(dir, entry.name)) {
      // The file that was looked at, and no other put in its place since.
      auto info = system.info(opened->get());
      if (!info || info->id != status->id || info->type != FileType::kRegular || info->links != 1) {
        continue;
      }
      journal = std::move(*opened);
    } else if (opened.error().kind == ErrorKind::kNotFound) {
      continue;
    } else {
      unopened = opened.error();
    }
    // A file that cannot be read to tell leaves the journal where it is,
    // neither taken nor obsolete.
    auto state = state_of(system, file, file_info, *binding, journal ? journal.get() : -1);
    if (!state) continue;
    if (!*state) {
      search.obsolete.push_back(entry.name);
      continue;
    }
    if (unopened) return std::unexpected(JournalFailure{entry.name, *unopened});
    // Of two (which only two ends in one directory can leave), the one whose
    // copy is under way.
    if (!search.taken || (**state == CopyState::kMarked && search.taken->state != **state)) {
      search.taken = Journal{entry.name, std::move(journal), *binding, **state};
    }
  }
  return search;
}

bool holds_its_text(const Journal& journal, std::string_view text) {
  return text.size() == journal.binding.new_size && text_hash(text) == journal.binding.new_hash;
}

SysResult<uint64_t> hash_of_file(System& system, int file, uint64_t begin, uint64_t end,
                                 std::string_view prefix) {
  TextHash hash;
  hash.add(prefix);
  auto read = read_range(system, file, begin, end,
                         [&](std::string_view part, uint64_t) { hash.add(part); });
  if (!read) return std::unexpected(read.error());
  return hash.value();
}

}  // namespace fs

}  // namespace vorn
