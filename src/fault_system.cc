#include "fault_system.h"

#include <cerrno>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#endif

namespace vorn::test {

using fs::SysResult;
using fs::SystemError;

std::vector<StorageFailure> storage_failures() {
#ifdef _WIN32
  constexpr int kDiskQuotaExceeded = 1295;  // ERROR_DISK_QUOTA_EXCEEDED, not in MinGW's headers
  return {{"a full disk", ERROR_DISK_FULL},
          {"an I/O error", ERROR_IO_DEVICE},
          {"an exceeded quota", kDiskQuotaExceeded}};
#else
  return {{"a full disk", ENOSPC}, {"an I/O error", EIO}, {"an exceeded quota", EDQUOT}};
#endif
}

namespace {

template <typename T>
void note_result(FaultSystem::Call& call, const SysResult<T>& result) {
  call.failed = !result.has_value();
  if constexpr (std::is_same_v<T, Fd>) {
    if (result) call.file = result->get();
  }
}

}  // namespace

void FaultSystem::fail_call(size_t n, int code, fs::ErrorKind kind) {
  std::lock_guard lock(mutex_);
  fail_at_ = fallible_ + n;
  fail_with_ = {kind, code};
}

void FaultSystem::stop_at(size_t n) {
  std::lock_guard lock(mutex_);
  stop_at_ = fallible_ + n;
}

void FaultSystem::before_first(std::string op, std::function<void()> action) {
  std::lock_guard lock(mutex_);
  before_op_ = std::move(op);
  before_action_ = std::move(action);
}

size_t FaultSystem::fallible_calls() const {
  std::lock_guard lock(mutex_);
  return fallible_;
}

std::vector<FaultSystem::Call> FaultSystem::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::string FaultSystem::injected_at() const {
  std::lock_guard lock(mutex_);
  return injected_at_;
}

bool FaultSystem::succeeded(const std::string& op, const std::string& other_name) const {
  std::lock_guard lock(mutex_);
  for (const Call& call : calls_) {
    if (call.op == op && call.other_name == other_name && !call.failed) return true;
  }
  return false;
}

std::pair<size_t, std::optional<SystemError>> FaultSystem::enter(Call call) {
  std::lock_guard lock(mutex_);
  ++fallible_;
  if (stop_at_ != 0 && fallible_ >= stop_at_) stopped_ = true;
  std::optional<SystemError> injected;
  if (stopped_) {
    injected = SystemError{fs::ErrorKind::kOther, storage_failures()[1].code};
  } else if (fallible_ == fail_at_) {
    injected = fail_with_;
  }
  call.failed = injected.has_value();
  if (injected && injected_at_.empty()) injected_at_ = call.op;
  calls_.push_back(std::move(call));
  return {calls_.size() - 1, injected};
}

template <typename T>
SysResult<T> FaultSystem::leave(size_t index, SysResult<T> result) {
  std::lock_guard lock(mutex_);
  note_result(calls_[index], result);
  return result;
}

template <typename Answer>
auto FaultSystem::call(Call record, Answer answer) -> decltype(answer()) {
  std::function<void()> action;
  {
    std::lock_guard lock(mutex_);
    if (before_action_ && record.op == before_op_) action = std::exchange(before_action_, {});
  }
  if (action) action();
  auto [index, injected] = enter(std::move(record));
  if (injected) return std::unexpected(*injected);
  return leave(index, answer());
}

bool FaultSystem::stopped_or_record(Call call) {
  std::lock_guard lock(mutex_);
  if (stopped_) return true;
  calls_.push_back(std::move(call));
  return false;
}

SysResult<fs::FileInfo> FaultSystem::status(const std::string& path) {
  return call(Call{.op = "status", .name = path}, [&] { return wrapped_.status(path); });
}

SysResult<std::string> FaultSystem::locate(const std::string& path) {
  return call(Call{.op = "locate", .name = path}, [&] { return wrapped_.locate(path); });
}

fs::Directory FaultSystem::open_directory(const std::string& path) {
  return wrapped_.open_directory(path);
}

std::string FaultSystem::path_in(const fs::Directory& dir, std::string_view name) {
  return wrapped_.path_in(dir, name);
}

SysResult<fs::FileInfo> FaultSystem::status_in(const fs::Directory& dir, std::string_view name) {
  return call(Call{.op = "status_in", .name = std::string(name)},
              [&] { return wrapped_.status_in(dir, name); });
}

SysResult<Fd> FaultSystem::open_to_read(const std::string& path) {
  return call(Call{.op = "open_to_read", .name = path},
              [&] { return wrapped_.open_to_read(path); });
}

SysResult<Fd> FaultSystem::open_entry(const fs::Directory& dir, std::string_view name) {
  return call(Call{.op = "open_entry", .name = std::string(name)},
              [&] { return wrapped_.open_entry(dir, name); });
}

SysResult<Fd> FaultSystem::open_to_write(const fs::Directory& dir, std::string_view name) {
  return call(Call{.op = "open_to_write", .name = std::string(name)},
              [&] { return wrapped_.open_to_write(dir, name); });
}

SysResult<Fd> FaultSystem::create_exclusive(const fs::Directory& dir, std::string_view name,
                                            const fs::FileInfo* like) {
  return call(Call{.op = "create_exclusive", .name = std::string(name)},
              [&] { return wrapped_.create_exclusive(dir, name, like); });
}

SysResult<fs::FileInfo> FaultSystem::info(int file) {
  return call(Call{.op = "info", .file = file}, [&] { return wrapped_.info(file); });
}

SysResult<size_t> FaultSystem::read_at(int file, char* buffer, size_t size, uint64_t offset) {
  return call(Call{.op = "read_at", .file = file, .offset = offset},
              [&] { return wrapped_.read_at(file, buffer, size, offset); });
}

SysResult<void> FaultSystem::write_at(int file, std::string_view data, uint64_t offset) {
  return call(Call{.op = "write_at", .file = file, .offset = offset, .data = std::string(data)},
              [&] { return wrapped_.write_at(file, data, offset); });
}

SysResult<void> FaultSystem::write_gathered(int file, std::span<const std::string_view> parts) {
  std::string data;
  for (std::string_view part : parts) data += part;
  return call(Call{.op = "write_gathered", .file = file, .data = std::move(data)},
              [&] { return wrapped_.write_gathered(file, parts); });
}

void FaultSystem::start_writeback(int file, uint64_t offset, size_t size) {
  if (stopped_or_record(Call{.op = "start_writeback", .file = file, .offset = offset})) return;
  wrapped_.start_writeback(file, offset, size);
}

SysResult<void> FaultSystem::set_size(int file, uint64_t size) {
  return call(Call{.op = "set_size", .file = file, .size = size},
              [&] { return wrapped_.set_size(file, size); });
}

SysResult<void> FaultSystem::flush(int file) {
  return call(Call{.op = "flush", .file = file}, [&] { return wrapped_.flush(file); });
}

SysResult<fs::CarryOver> FaultSystem::carry_over(int existing, int made, const fs::Directory& dir,
                                                 std::string_view name) {
  return call(Call{.op = "carry_over", .name = std::string(name), .file = made},
              [&] { return wrapped_.carry_over(existing, made, dir, name); });
}

SysResult<void> FaultSystem::carry_over_after_writing(const fs::FileInfo& existing, int made) {
  return call(Call{.op = "carry_over_after_writing", .file = made},
              [&] { return wrapped_.carry_over_after_writing(existing, made); });
}

SysResult<void> FaultSystem::rename(const fs::Directory& dir, std::string_view from,
                                    std::string_view to) {
  return call(Call{.op = "rename", .name = std::string(from), .other_name = std::string(to)},
              [&] { return wrapped_.rename(dir, from, to); });
}

SysResult<void> FaultSystem::remove(const fs::Directory& dir, std::string_view name) {
  return call(Call{.op = "remove", .name = std::string(name)},
              [&] { return wrapped_.remove(dir, name); });
}

void FaultSystem::flush_directory(const fs::Directory& dir, int member) {
  if (stopped_or_record(Call{.op = "flush_directory", .name = dir.path(), .file = member})) return;
  wrapped_.flush_directory(dir, member);
}

SysResult<void> FaultSystem::make_directory(const std::string& path) {
  return call(Call{.op = "make_directory", .name = path},
              [&] { return wrapped_.make_directory(path); });
}

SysResult<std::vector<fs::DirectoryEntry>> FaultSystem::list_directory(const std::string& path) {
  return call(Call{.op = "list_directory", .name = path},
              [&] { return wrapped_.list_directory(path); });
}

SysResult<std::vector<fs::Entry>> FaultSystem::list_entries(const fs::Directory& dir) {
  return call(Call{.op = "list_entries", .name = dir.path()},
              [&] { return wrapped_.list_entries(dir); });
}

SysResult<fs::Directory> FaultSystem::open_subdirectory(const fs::Directory& dir,
                                                        std::string_view name) {
  return call(Call{.op = "open_subdirectory", .name = std::string(name)},
              [&] { return wrapped_.open_subdirectory(dir, name); });
}

SysResult<fs::Directory> FaultSystem::open_parent(const fs::Directory& dir) {
  return call(Call{.op = "open_parent", .name = dir.path()},
              [&] { return wrapped_.open_parent(dir); });
}

SysResult<fs::FileInfo> FaultSystem::directory_info(const fs::Directory& dir) {
  return call(Call{.op = "directory_info", .name = dir.path()},
              [&] { return wrapped_.directory_info(dir); });
}

SysResult<void> FaultSystem::remove_directory(const fs::Directory& dir, std::string_view name) {
  return call(Call{.op = "remove_directory", .name = std::string(name)},
              [&] { return wrapped_.remove_directory(dir, name); });
}

SysResult<uint64_t> FaultSystem::mount_of(const fs::Directory& dir, std::string_view name) {
  return call(Call{.op = "mount_of", .name = std::string(name)},
              [&] { return wrapped_.mount_of(dir, name); });
}

SysResult<void> FaultSystem::try_lock(int file, fs::LockMode mode) {
  return call(Call{.op = "try_lock", .file = file}, [&] { return wrapped_.try_lock(file, mode); });
}

SysResult<void> FaultSystem::lock(int file, fs::LockMode mode) {
  return call(Call{.op = "lock", .file = file}, [&] { return wrapped_.lock(file, mode); });
}

void FaultSystem::unlock(int file) {
  if (stopped_or_record(Call{.op = "unlock", .file = file})) return;
  wrapped_.unlock(file);
}

SysResult<Fd> FaultSystem::open_directory_lock(const std::string& path) {
  return call(Call{.op = "open_directory_lock", .name = path},
              [&] { return wrapped_.open_directory_lock(path); });
}

long FaultSystem::process_id() { return pretended_pid_ ? *pretended_pid_ : wrapped_.process_id(); }

}  // namespace vorn::test
