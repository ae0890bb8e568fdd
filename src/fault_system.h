// The tests' seam under the file layer: a System (system.h) that hands every
// call to the system it wraps and records it, and can make any one of them
// fail with the system's own code for a full disk, an I/O error or an
// exceeded quota, or stop the process there: from that call on every call
// does nothing, and those that can fail fail, so that the files on disk are
// what a kill at that call would have left (the cleanups of destructors
// included, which a killed process never runs). What the recorded calls
// did to the files is what a replay of a power loss at any point builds on
// (replace_file_test.cc).
//
// Linked into the unit tests only, in every build.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "system.h"

namespace vorn::test {

// The system's codes for the failures of storage that the tests inject.
struct StorageFailure {
  const char* name;
  int code;
};
// A full disk (ENOSPC), an I/O error (EIO) and an exceeded quota (EDQUOT),
// or Windows' codes for them.
std::vector<StorageFailure> storage_failures();

class FaultSystem final : public fs::System {
 public:
  // One call, as made: what it names and works on, and how it went.
  struct Call {
    std::string op;          // the System function called
    std::string name;        // the name (or path) it names
    std::string other_name;  // the new name of a rename
    int file = -1;           // the handle it works on, or the one it opened
    uint64_t offset = 0;     // of write_at
    uint64_t size = 0;       // of set_size
    std::string data;        // what write_at and write_gathered write
    bool failed = false;     // by the system, injected, or stopped
  };

  explicit FaultSystem(fs::System& wrapped) : wrapped_(wrapped) {}

  // Makes the `n`th call that can fail (counted from 1) fail with the
  // system's `code`, of the kind `kind`.
  void fail_call(size_t n, int code, fs::ErrorKind kind = fs::ErrorKind::kOther);
  // Stops the process at the `n`th call that can fail: see the header.
  void stop_at(size_t n);
  // Runs `action` once, just before the first call named `op` that can fail
  // is handed on, as another program acting between two calls would.
  void before_first(std::string op, std::function<void()> action);
  // Gives `pid` (of a process that has ended) as this process's id, so that
  // what a stopped save leaves is a dead writer's.
  void pretend_process_id(long pid) { pretended_pid_ = pid; }

  // The calls that can fail, made so far.
  size_t fallible_calls() const;
  std::vector<Call> calls() const;
  // The call that the failure was injected in, or the process stopped at.
  std::string injected_at() const;
  // Whether a call named `op` that names `other_name` (a rename: its new
  // name) succeeded.
  bool succeeded(const std::string& op, const std::string& other_name) const;

  fs::SysResult<fs::FileInfo> status(const std::string& path) override;
  fs::SysResult<std::string> locate(const std::string& path) override;
  fs::Directory open_directory(const std::string& path) override;
  std::string path_in(const fs::Directory& dir, std::string_view name) override;
  fs::SysResult<fs::FileInfo> status_in(const fs::Directory& dir, std::string_view name) override;
  fs::SysResult<Fd> open_to_read(const std::string& path) override;
  fs::SysResult<Fd> open_entry(const fs::Directory& dir, std::string_view name) override;
  fs::SysResult<Fd> open_to_write(const fs::Directory& dir, std::string_view name) override;
  fs::SysResult<Fd> create_exclusive(const fs::Directory& dir, std::string_view name,
                                     const fs::FileInfo* like) override;
  fs::SysResult<fs::FileInfo> info(int file) override;
  fs::SysResult<size_t> read_at(int file, char* buffer, size_t size, uint64_t offset) override;
  fs::SysResult<void> write_at(int file, std::string_view data, uint64_t offset) override;
  fs::SysResult<void> write_gathered(int file, std::span<const std::string_view> parts) override;
  void start_writeback(int file, uint64_t offset, size_t size) override;
  fs::SysResult<void> set_size(int file, uint64_t size) override;
  fs::SysResult<void> flush(int file) override;
  fs::SysResult<fs::CarryOver> carry_over(int existing, int made, const fs::Directory& dir,
                                          std::string_view name) override;
  fs::SysResult<void> carry_over_after_writing(const fs::FileInfo& existing, int made) override;
  fs::SysResult<void> rename(const fs::Directory& dir, std::string_view from,
                             std::string_view to) override;
  bool renames_need_target_closed() override { return wrapped_.renames_need_target_closed(); }
  fs::SysResult<void> remove(const fs::Directory& dir, std::string_view name) override;
  void flush_directory(const fs::Directory& dir, int member) override;
  fs::SysResult<void> make_directory(const std::string& path) override;
  fs::SysResult<std::vector<fs::DirectoryEntry>> list_directory(const std::string& path) override;
  fs::SysResult<std::vector<fs::Entry>> list_entries(const fs::Directory& dir) override;
  fs::SysResult<fs::Directory> open_subdirectory(const fs::Directory& dir,
                                                 std::string_view name) override;
  fs::SysResult<fs::Directory> open_parent(const fs::Directory& dir) override;
  fs::SysResult<fs::FileInfo> directory_info(const fs::Directory& dir) override;
  fs::SysResult<void> remove_directory(const fs::Directory& dir, std::string_view name) override;
  fs::SysResult<uint64_t> mount_of(const fs::Directory& dir, std::string_view name) override;
  fs::SysResult<void> try_lock(int file, fs::LockMode mode) override;
  fs::SysResult<void> lock(int file, fs::LockMode mode) override;
  void unlock(int file) override;
  std::optional<long> lock_holder(int file) override { return wrapped_.lock_holder(file); }
  fs::SysResult<Fd> open_directory_lock(const std::string& path) override;
  long process_id() override;
  bool process_is_gone(long pid) override { return wrapped_.process_is_gone(pid); }
  fs::SystemError error_of(fs::ErrorKind kind) override { return wrapped_.error_of(kind); }

 private:
  // Counts a call that can fail and records it: its index, and the failure
  // to give in place of the wrapped system's answer where it is not to be
  // asked.
  std::pair<size_t, std::optional<fs::SystemError>> enter(Call call);
  // Records how the call `index` went: its result, passed on.
  template <typename T>
  fs::SysResult<T> leave(size_t index, fs::SysResult<T> result);
  // A call that can fail: recorded, then answered by `answer` (the wrapped
  // system) unless a failure is injected.
  template <typename Answer>
  auto call(Call record, Answer answer) -> decltype(answer());
  // Whether the process is stopped, so that a call that cannot fail does
  // nothing; records it otherwise.
  bool stopped_or_record(Call call);

  fs::System& wrapped_;
  mutable std::mutex mutex_;  // reads in parts call from several threads
  std::vector<Call> calls_;
  size_t fallible_ = 0;
  size_t fail_at_ = 0;  // 0: none
  fs::SystemError fail_with_ = {fs::ErrorKind::kOther, 0};
  size_t stop_at_ = 0;  // 0: never
  bool stopped_ = false;
  std::optional<long> pretended_pid_;
  std::string before_op_;
  std::function<void()> before_action_;
  std::string injected_at_;
};

}  // namespace vorn::test
