#include "temporary_file.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "stop_signals.h"

namespace vorn {

namespace fs {

namespace {

std::string temporary_prefix(std::string_view target) {
  return "." + std::string(target) + ".tmp-";
}

// The process that named the temporary file `name`, when it is one of the
// target whose temporary files start with `prefix`.
std::optional<long> temporary_writer(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return std::nullopt;
  name.remove_prefix(prefix.size());
  size_t dash = name.find('-');
  auto digits = [](std::string_view part) {
    return !part.empty() && part.size() < 10 &&
           std::ranges::all_of(part, [](char c) { return c >= '0' && c <= '9'; });
  };
  if (dash == std::string_view::npos || !digits(name.substr(0, dash)) ||
      !digits(name.substr(dash + 1))) {
    return std::nullopt;
  }
  return std::stol(std::string(name.substr(0, dash)));
}

// Whether `name` in `dir` names the open file `file`.
bool names_file(System& system, const Directory& dir, std::string_view name, int file) {
  auto named = system.status_in(dir, name);
  auto opened = system.info(file);
  return named && opened && named->id == opened->id;
}

}  // namespace

SysResult<TemporaryFile> TemporaryFile::create(System& system, const Directory& dir,
                                               std::string_view target, const FileInfo* like) {
  std::string stem = temporary_prefix(target) + std::to_string(system.process_id()) + "-";
  for (int attempt = 0;; ++attempt) {
    TemporaryFile temporary(system, dir, stem + std::to_string(attempt));
    StopSignalsHeld held;
    auto made = system.create_exclusive(dir, temporary.name_, like);
    if (!made) {
      temporary.owned_ = false;
      if (made.error().kind != ErrorKind::kExists || attempt == 100) {
        return std::unexpected(made.error());
      }
      continue;
    }
    temporary.file_ = std::move(*made);
    if (auto locked = FileLock::take(system, temporary.file_.get(), LockMode::kExclusive)) {
      temporary.lock_ = std::move(*locked);
    }
    // Cleanup may have taken it in the moment before it was locked (its
    // writer's number tells nothing across process namespaces): it is used
    // only once it is locked under its name.
    if (!names_file(system, dir, temporary.name_, temporary.file_.get())) {
      temporary.owned_ = false;
      continue;
    }
    temporary.registered_ =
        std::make_unique<const std::string>(system.path_in(dir, temporary.name_));
    remove_on_stop_signal(temporary.registered_->c_str());
    return temporary;
  }
}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : system_(other.system_),
      dir_(other.dir_),
      name_(std::move(other.name_)),
      file_(std::move(other.file_)),
      lock_(std::move(other.lock_)),
      registered_(std::move(other.registered_)),
      owned_(std::exchange(other.owned_, false)) {}

TemporaryFile::~TemporaryFile() {
  if (!owned_) return;
  StopSignalsHeld held;
  remove_on_stop_signal(nullptr);
  close();
  (void)system_->remove(*dir_, name_);
}

SysResult<void> TemporaryFile::rename_to(std::string_view name) {
  StopSignalsHeld held;
  if (auto renamed = system_->rename(*dir_, name_, name); !renamed) return renamed;
  hold_stop_signals_until_exit();
  remove_on_stop_signal(nullptr);
  owned_ = false;
  return {};
}

void TemporaryFile::close() {
  lock_ = FileLock();
  Fd closed = std::move(file_);
}

void remove_stale_temporaries(System& system, const Directory& dir, std::string_view target) {
  auto entries = system.list_entries(dir);
  if (!entries) return;
  std::string prefix = temporary_prefix(target);
  for (const Entry& entry : *entries) {
    std::optional<long> writer = temporary_writer(entry.name, prefix);
    if (!writer || !system.process_is_gone(*writer)) continue;
    auto file = system.open_entry(dir, entry.name);
    if (!file) continue;
    auto locked = FileLock::try_take(system, file->get(), LockMode::kExclusive);
    if (!locked) continue;
    auto info = system.info(file->get());
    if (!info || info->type != FileType::kRegular ||
        !names_file(system, dir, entry.name, file->get())) {
      continue;
    }
    (void)system.remove(dir, entry.name);
  }
}

}  // namespace fs

}  // namespace vorn
