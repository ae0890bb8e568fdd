// The file layer on Windows: paths in UTF-16 through the wide API (long ones
// in the \\?\ form), a read-only file refused as a write to it would be,
// saves by a temporary file beside the target moved over it (MoveFileExW,
// replacing and written through), made with the old file's
// attributes and DACL; where a move would still lose what the file is (a
// second hard link, its owner or DACL, a named stream, an attribute) or
// another program holds the file open past a few tries, the same journaled
// copy in place as on POSIX (fs.cc); every file opened with all sharing,
// the temporary file removed by Ctrl-C (stop_signals.h) and those of an
// ended process removed before a save, directories made and removed, and
// the locks as LockFileEx locks.
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "fs.h"
#include "stop_signals.h"
#include "utf16.h"

namespace vorn {

namespace fs {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A file that another program holds open is tried this many times, this far
// apart, before a save gives up opening it or moving over it.
constexpr int kHeldOpenAttempts = 10;
constexpr DWORD kHeldOpenRetryMilliseconds = 50;

bool is_held_open(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED;
}

// The failure of a save over a file that another program kept open, with
// the system's error code `error`.
ErrorChain held_open_failure(DWORD error) {
  return ErrorChain::context("the file stayed in use by another program (tried " +
                                 std::to_string(kHeldOpenAttempts) + " times, " +
                                 std::to_string(kHeldOpenRetryMilliseconds) + " ms apart)",
                             os_error(static_cast<int>(error)));
}

ErrorChain last_error() { return os_error(static_cast<int>(::GetLastError())); }

// Paths from this length on fail in the plain form (MAX_PATH, less the room
// that CreateDirectoryW keeps for an 8.3 name).
constexpr size_t kLongPath = MAX_PATH - 12;

constexpr std::wstring_view kLongPrefix = L"\\\\?\\";
constexpr std::wstring_view kLongUncPrefix = L"\\\\?\\UNC\\";

// `wide` in the form the system takes at any length: a long path made whole
// (GetFullPathNameW: separators, "." and "..") behind the \\?\ prefix, which
// lifts the MAX_PATH limit; a short one as it is.
std::wstring system_form(std::wstring wide) {
  if (wide.size() < kLongPath || wide.starts_with(kLongPrefix)) return wide;
  DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  std::wstring full(size, L'\0');
  size = ::GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  if (size == 0 || size >= full.size()) return wide;
  full.resize(size);
  if (full.starts_with(L"\\\\.\\") || full.starts_with(kLongPrefix)) return full;
  if (full.starts_with(L"\\\\")) return std::wstring(kLongUncPrefix) + full.substr(2);
  return std::wstring(kLongPrefix) + full;
}

// The UTF-16 form of `path` as the system takes it (system_form), or the
// failure of a path that names no file: one holding a NUL, or one that is
// not UTF-8 (no Windows name is).
Result<std::wstring> wide_path(const std::string& path) {
  if (path.find('\0') != std::string::npos) return std::unexpected(os_error(ERROR_FILE_NOT_FOUND));
  std::optional<std::wstring> wide = to_utf16(path);
  if (!wide) return std::unexpected(os_error(ERROR_NO_UNICODE_TRANSLATION));
  return system_form(std::move(*wide));
}

class Handle {
 public:
  explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
  Handle& operator=(Handle&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  ~Handle() { close(); }
  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
  void close() {
    if (handle_ != INVALID_HANDLE_VALUE)
      ::CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE));
  }

 private:
  HANDLE handle_;
};

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The part of `path` before its last component ("" when there is none).
std::string parent_of(const std::string& path) {
  size_t end = path.find_last_not_of("/\\");
  if (end == std::string::npos) return "";
  size_t separator = path.find_last_of("/\\", end);
  if (separator == std::string::npos) return "";
  size_t parent_end = path.find_last_not_of("/\\", separator);
  return parent_end == std::string::npos ? path.substr(0, 1) : path.substr(0, parent_end + 1);
}

std::string join(const std::string& dir, std::string_view name) {
  std::string path = dir;
  if (!path.empty() && !is_separator(path.back())) path += '\\';
  path += name;
  return path;
}

// The status of what `path` names, links followed (directories included).
std::optional<BY_HANDLE_FILE_INFORMATION> status_of(const std::string& path) {
  auto wide = wide_path(path);
  if (!wide) return std::nullopt;
  Handle file(::CreateFileW(wide->c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!file || !::GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
  return info;
}

// The path of the open file `file` with every link on the way followed, in
// the \\?\ form; nullopt where the system tells none.
std::optional<std::wstring> final_path(HANDLE file) {
  constexpr DWORD kForm = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  DWORD size = ::GetFinalPathNameByHandleW(file, nullptr, 0, kForm);
  if (size == 0) return std::nullopt;
  std::wstring path(size, L'\0');
  size = ::GetFinalPathNameByHandleW(file, path.data(), size, kForm);
  if (size == 0 || size >= path.size()) return std::nullopt;
  path.resize(size);
  return path;
}

// Opens a file for reading: a directory fails to open ("Access is denied"),
// and anything but a file on a disk (a device, a pipe) is refused.
std::expected<Handle, ReadError> open_to_read(const std::wstring& path) {
  Handle file(::CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::unexpected(ReadError{true, last_error()});
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
    return std::unexpected(ReadError{true, ErrorChain(std::string(kNotRegularFile))});
  }
  return file;
}

// Reads from `file` until its end or `max_bytes`.
Result<std::string> read_up_to(HANDLE file, size_t max_bytes) {
  std::string text;
  LARGE_INTEGER size;
  if (::GetFileSizeEx(file, &size) && size.QuadPart > 0) {
    text.reserve(std::min(max_bytes, static_cast<size_t>(size.QuadPart)));
  }
  char buffer[65536];
  while (text.size() < max_bytes) {
    DWORD got = 0;
    DWORD want = static_cast<DWORD>(std::min(sizeof buffer, max_bytes - text.size()));
    if (!::ReadFile(file, buffer, want, &got, nullptr)) return std::unexpected(last_error());
    if (got == 0) break;
    text.append(buffer, got);
  }
  return text;
}

Status write_all(HANDLE file, std::string_view text) {
  while (!text.empty()) {
    DWORD written = 0;
    DWORD size = static_cast<DWORD>(std::min<size_t>(text.size(), 1u << 30));
    if (!::WriteFile(file, text.data(), size, &written, nullptr)) {
      return std::unexpected(last_error());
    }
    text.remove_prefix(written);
  }
  return {};
}

// An OVERLAPPED naming `offset`, for a read, write or lock there through a
// handle opened for synchronous use.
OVERLAPPED at_offset(uint64_t offset) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

Result<uint64_t> size_of(HANDLE file) {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(file, &size)) return std::unexpected(last_error());
  return static_cast<uint64_t>(size.QuadPart);
}

// Moves the end of `file` to `size` bytes.
Status cut_to(HANDLE file, uint64_t size) {
  FILE_END_OF_FILE_INFO end = {};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  if (!::SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end)) {
    return std::unexpected(last_error());
  }
  return {};
}

Status write_all_at(HANDLE file, const char* data, size_t size, uint64_t offset) {
  while (size > 0) {
    DWORD written = 0;
    OVERLAPPED at = at_offset(offset);
    DWORD part = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    if (!::WriteFile(file, data, part, &written, &at)) return std::unexpected(last_error());
    data += written;
    size -= written;
    offset += written;
  }
  return {};
}

// Reads up to `size` bytes at `offset`: how many were read, 0 at the end.
Result<size_t> read_at(HANDLE file, char* buffer, size_t size, uint64_t offset) {
  DWORD got = 0;
  OVERLAPPED at = at_offset(offset);
  if (!::ReadFile(file, buffer, static_cast<DWORD>(std::min<size_t>(size, 1u << 30)), &got, &at)) {
    if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
    return std::unexpected(last_error());
  }
  return got;
}

// The locks of this layer cover this one byte, far past any content: a
// lock on Windows keeps every other handle from reading and writing what it
// covers, and these are to keep out only other takers of the lock (as flock
// does on POSIX), never a program reading the file.
constexpr uint64_t kLockedByte = uint64_t{1} << 62;

// Told the first time the process has waited about a second for a lock.
void (*lock_wait_notice)(std::optional<long> holder) = nullptr;
bool told_waiting = false;

// Takes the lock of `file`, exclusive or shared, waiting for it as long as it
// takes: ERROR_SUCCESS, or the system's error code. A wait of more than
// about a second is told, once a process, to lock_wait_notice (the system
// does not tell who holds a lock), and the wait goes on; what ends the
// process (Ctrl-C) ends it.
DWORD take_lock(HANDLE file, bool exclusive) {
  const DWORD mode = exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0;
  const ULONGLONG tell_at = ::GetTickCount64() + 1000;
  for (;;) {
    OVERLAPPED at = at_offset(kLockedByte);
    if (::LockFileEx(file, mode | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) return ERROR_SUCCESS;
    if (DWORD error = ::GetLastError(); error != ERROR_LOCK_VIOLATION) return error;
    if (::GetTickCount64() >= tell_at) break;
    ::Sleep(10);
  }
  if (!told_waiting && lock_wait_notice) {
    told_waiting = true;
    lock_wait_notice(std::nullopt);
  }
  OVERLAPPED at = at_offset(kLockedByte);
  return ::LockFileEx(file, mode, 0, 1, 0, &at) ? ERROR_SUCCESS : ::GetLastError();
}

void release_lock(HANDLE file) {
  OVERLAPPED at = at_offset(kLockedByte);
  ::UnlockFileEx(file, 0, 1, 0, &at);
}

// The lock of a file that its readers and its copies in place share, held
// until the object goes. On a file system that has no such locks no process
// can hold one, so it is gone without.
class FileLock {
 public:
  static Result<FileLock> take(HANDLE file, bool exclusive) {
    DWORD error = take_lock(file, exclusive);
    if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) return FileLock(nullptr);
    if (error != ERROR_SUCCESS) return std::unexpected(os_error(static_cast<int>(error)));
    return FileLock(file);
  }
  FileLock(FileLock&& other) noexcept : file_(std::exchange(other.file_, nullptr)) {}
  FileLock& operator=(FileLock&&) = delete;
  ~FileLock() {
    if (file_) release_lock(file_);
  }

 private:
  explicit FileLock(HANDLE file) : file_(file) {}
  HANDLE file_;
};

// The directory part of `target` (with its separator) and its last component.
std::pair<std::wstring, std::wstring> split_target(const std::wstring& target) {
  size_t separator = target.find_last_of(L"/\\");
  if (separator == std::wstring::npos) return {L"", target};
  return {target.substr(0, separator + 1), target.substr(separator + 1)};
}

// Temporary files of the file `name` are named ".{name}.tmp-{pid}-{n}" in its
// directory.
std::wstring temporary_prefix(const std::wstring& name) { return L"." + name + L".tmp-"; }

// The journal of a copy in place over `target`: the finished new text, as
// ".{name}.pending" beside it until the copy is whole.
std::wstring journal_path(const std::wstring& target) {
  auto [dir, name] = split_target(target);
  return system_form(dir + L"." + name + L".pending");
}

// The journal that a copy in place over `target` left or is making, if
// there is one (a regular file: never a link, a directory or a device).
Handle open_journal(const std::wstring& target) {
  Handle journal(::CreateFileW(journal_path(target).c_str(), GENERIC_READ, kShareAll, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!journal || ::GetFileType(journal.get()) != FILE_TYPE_DISK ||
      !::GetFileInformationByHandle(journal.get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    return Handle();
  }
  return journal;
}

// The process that named the temporary file `name`, when it is one of the
// target whose temporary files start with `prefix`.
std::optional<DWORD> temporary_writer(std::wstring_view name, std::wstring_view prefix) {
  if (!name.starts_with(prefix)) return std::nullopt;
  name.remove_prefix(prefix.size());
  size_t dash = name.find(L'-');
  auto digits = [](std::wstring_view part) {
    return !part.empty() && part.size() < 10 &&
           std::ranges::all_of(part, [](wchar_t c) { return c >= L'0' && c <= L'9'; });
  };
  if (dash == std::wstring_view::npos || !digits(name.substr(0, dash)) ||
      !digits(name.substr(dash + 1))) {
    return std::nullopt;
  }
  return static_cast<DWORD>(std::stoul(std::wstring(name.substr(0, dash))));
}

// Whether the process `pid` has ended. One that cannot be looked at (another
// account's) is taken to run.
bool process_is_gone(DWORD pid) {
  HANDLE opened = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (opened == nullptr) return ::GetLastError() == ERROR_INVALID_PARAMETER;
  Handle process(opened);
  DWORD status = 0;
  return ::GetExitCodeProcess(process.get(), &status) && status != STILL_ACTIVE;
}

// Removes the temporary files of `target` that a process left which has
// ended without removing them: only files, never a directory or a link.
// Best effort: a directory that cannot be listed keeps them.
void remove_stale_temporaries(const std::wstring& target) {
  auto [dir, name] = split_target(target);
  std::wstring prefix = temporary_prefix(name);
  WIN32_FIND_DATAW entry;
  HANDLE search = ::FindFirstFileExW(system_form(dir + prefix + L"*").c_str(), FindExInfoBasic,
                                     &entry, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    std::optional<DWORD> writer = temporary_writer(entry.cFileName, prefix);
    if (!writer || !process_is_gone(*writer)) continue;
    if (entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
      continue;
    }
    ::DeleteFileW(system_form(dir + entry.cFileName).c_str());
  } while (::FindNextFileW(search, &entry));
  ::FindClose(search);
}

// A new file beside a target, named as temporary_prefix() says with this
// process's id, registered for removal by a stop signal, and removed when
// the object goes unless it was moved over the target or became its
// journal. It is opened with every sharing, so that the stop signal's
// handler can remove it by name and a move can take it while it is open.
class TemporaryFile {
 public:
  // `attributes`: what the file is made with, FILE_ATTRIBUTE_NORMAL or
  // others in its place.
  static Result<TemporaryFile> create_beside(const std::wstring& target, DWORD attributes) {
    auto [dir, name] = split_target(target);
    std::wstring stem =
        dir + temporary_prefix(name) + std::to_wstring(::GetCurrentProcessId()) + L"-";
    for (int attempt = 0;; ++attempt) {
      TemporaryFile temporary(system_form(stem + std::to_wstring(attempt)));
      StopSignalsHeld held;
      temporary.file_ =
          Handle(::CreateFileW(temporary.path_.c_str(), GENERIC_READ | GENERIC_WRITE | WRITE_DAC,
                               kShareAll, nullptr, CREATE_NEW, attributes, nullptr));
      if (temporary.file_) {
        temporary.registered_ = from_utf16(temporary.path_);
        remove_on_stop_signal(temporary.registered_.c_str());
        return temporary;
      }
      DWORD error = ::GetLastError();
      temporary.path_.clear();
      if (error != ERROR_FILE_EXISTS || attempt == 100) {
        return std::unexpected(os_error(static_cast<int>(error)));
      }
    }
  }

  TemporaryFile(TemporaryFile&& other) noexcept
      : path_(std::exchange(other.path_, std::wstring())),
        registered_(std::move(other.registered_)),
        file_(std::move(other.file_)) {}
  TemporaryFile& operator=(TemporaryFile&&) = delete;
  ~TemporaryFile() {
    if (path_.empty()) return;
    StopSignalsHeld held;
    remove_on_stop_signal(nullptr);
    file_.close();
    ::DeleteFileW(path_.c_str());
  }

  HANDLE get() const { return file_.get(); }
  void close() { file_.close(); }

  // Moves the file over `target` (the commit, from which stop signals are
  // held until exit): ERROR_SUCCESS, once the save is on the disk, or the
  // system's error code. A target that another program holds open (a
  // virus scanner, an indexer, an editor; on some systems even with its
  // removal shared) refuses the move, for a moment or for as long as it
  // holds it: the move is tried again a few times before its
  // ERROR_SHARING_VIOLATION or ERROR_ACCESS_DENIED is given.
  DWORD move_over(const std::wstring& target) {
    for (int attempt = 1;; ++attempt) {
      DWORD error = move_to(target, MOVEFILE_REPLACE_EXISTING);
      if (!is_held_open(error) || attempt == kHeldOpenAttempts) return error;
      ::Sleep(kHeldOpenRetryMilliseconds);
    }
  }

  // Makes the file the journal of a copy in place over `target` (the
  // commit), replacing a journal that nothing completed.
  Status become_journal(const std::wstring& target) {
    DWORD error = move_to(journal_path(target), MOVEFILE_REPLACE_EXISTING);
    if (error != ERROR_SUCCESS) return std::unexpected(os_error(static_cast<int>(error)));
    return {};
  }

 private:
  explicit TemporaryFile(std::wstring path) : path_(std::move(path)) {}

  // One move of the file to `name`, written through: ERROR_SUCCESS, or the
  // system's error code.
  DWORD move_to(const std::wstring& name, DWORD flags) {
    StopSignalsHeld held;
    if (!::MoveFileExW(path_.c_str(), name.c_str(), flags | MOVEFILE_WRITE_THROUGH)) {
      return ::GetLastError();
    }
    hold_stop_signals_until_exit();
    remove_on_stop_signal(nullptr);
    path_.clear();
    return ERROR_SUCCESS;
  }

  std::wstring path_;
  std::string registered_;  // path_ in UTF-8, for the stop signal's removal
  Handle file_;
};

// Grows `file` from `from` to `to` bytes with spaces and flushes it, so that
// the room an overwrite of its first `to` bytes needs is taken: a full disk
// fails this, and the file is cut back to `from`, as it was. A reader of
// JSON reads the spaces as nothing, so the old text stays whole.
Status pad(HANDLE file, uint64_t from, uint64_t to) {
  if (to <= from) return {};
  const std::string spaces(static_cast<size_t>(std::min<uint64_t>(to - from, 1 << 16)), ' ');
  Status done;
  for (uint64_t at = from; at < to && done;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(to - at, spaces.size()));
    done = write_all_at(file, spaces.data(), n, at);
    at += n;
  }
  if (done && !::FlushFileBuffers(file)) done = std::unexpected(last_error());
  if (!done) (void)cut_to(file, from);
  return done;
}

// Overwrites `target` with the first `size` bytes of `source`, cuts it to
// `size` and flushes it.
Status overwrite(HANDLE target, HANDLE source, uint64_t size) {
  std::string buffer(1 << 20, '\0');
  for (uint64_t offset = 0; offset < size;) {
    size_t wanted = static_cast<size_t>(std::min<uint64_t>(size - offset, buffer.size()));
    auto got = read_at(source, buffer.data(), wanted, offset);
    if (!got) return std::unexpected(std::move(got.error()));
    if (*got == 0) return std::unexpected(os_error(ERROR_HANDLE_EOF));  // the journal cut short
    if (Status written = write_all_at(target, buffer.data(), *got, offset); !written) {
      return written;
    }
    offset += *got;
  }
  if (Status cut = cut_to(target, size); !cut) return cut;
  if (!::FlushFileBuffers(target)) return std::unexpected(last_error());
  return {};
}

// Copies the journal `journal` over the file `target` (at `target_path`),
// which the caller holds locked, and then removes it: what a copy in place
// does after its journal is made, and what the next save does when one was
// ended midway. Stop signals wait until it is done. The caller closes the
// journal before it lets the lock go: a removed file stays until its last
// handle goes, and Wine lets it be opened until then, so a reader let in
// earlier could take it for a journal and hold it open against the next
// one's taking its name.
Status complete_copy(HANDLE target, HANDLE journal, const std::wstring& target_path) {
  StopSignalsHeld held;
  auto size = size_of(journal);
  if (!size) return std::unexpected(std::move(size.error()));
  auto old_size = size_of(target);
  if (!old_size) return std::unexpected(std::move(old_size.error()));
  if (Status padded = pad(target, *old_size, *size); !padded) return padded;
  if (Status copied = overwrite(target, journal, *size); !copied) return copied;
  if (!::DeleteFileW(journal_path(target_path).c_str())) return std::unexpected(last_error());
  return {};
}

// Finishes the copy in place that a process ended midway left over the file
// `target` (at `target_path`), if any. Silent: the next command sees the
// text that the save made.
Status complete_left_copy(HANDLE target, const std::wstring& target_path) {
  Handle journal = open_journal(target_path);
  if (!journal) return {};
  auto locked = FileLock::take(target, true);
  if (!locked) return std::unexpected(std::move(locked.error()));
  Status done = complete_copy(target, journal.get(), target_path);
  journal.close();
  return done;
}

// Copies the finished temporary file over the file `target` (at
// `target_path`) in place, with a journal: under the file's lock, which
// readers wait for, the file first grows to the new size (so that a full
// disk fails the save before the text is touched), then the temporary file
// becomes the journal (the commit), then the copy is made and the journal
// goes. A process ended at any point leaves the old text or the journal,
// which the next command reads or copies.
Status copy_in_place(HANDLE target, TemporaryFile& temporary, const std::wstring& target_path) {
  auto locked = FileLock::take(target, true);
  if (!locked) return std::unexpected(std::move(locked.error()));
  auto old_size = size_of(target);
  if (!old_size) return std::unexpected(std::move(old_size.error()));
  auto size = size_of(temporary.get());
  if (!size) return std::unexpected(std::move(size.error()));
  if (Status padded = pad(target, *old_size, *size); !padded) return padded;
  StopSignalsHeld held;
  if (Status committed = temporary.become_journal(target_path); !committed) {
    (void)cut_to(target, *old_size);
    return committed;
  }
  Status done = complete_copy(target, temporary.get(), target_path);
  temporary.close();
  return done;
}

// The attributes of a file that a new one is made with where the old one
// has them, so that a move over it keeps them.
constexpr DWORD kGivenAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ENCRYPTED;
// Those, and ones that a file is not made with: a move over a file that has
// one the new file lacks (or the reverse) would change it.
constexpr DWORD kKeptAttributes =
    kGivenAttributes | FILE_ATTRIBUTE_COMPRESSED | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The owner and DACL of the open file `file` in their string form, or
// nullopt where the system tells none.
std::optional<std::wstring> security_of(HANDLE file) {
  constexpr SECURITY_INFORMATION kParts = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(file, SE_FILE_OBJECT, kParts, nullptr, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  LPWSTR text = nullptr;
  std::optional<std::wstring> security;
  if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, kParts,
                                                             &text, nullptr)) {
    security = text;
  }
  ::LocalFree(text);
  ::LocalFree(descriptor);
  return security;
}

// Gives the new file `file` the DACL of `existing` as it stands, protected
// from what the directory hands down, so that it grants no one what the
// old file does not while it holds the new text.
Status take_dacl(HANDLE existing, HANDLE file) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD error = ::GetSecurityInfo(existing, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, &dacl, nullptr, &descriptor);
  if (error == ERROR_SUCCESS) {
    error = ::SetSecurityInfo(file, SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, dacl, nullptr);
  }
  ::LocalFree(descriptor);
  if (error != ERROR_SUCCESS) return std::unexpected(os_error(static_cast<int>(error)));
  return {};
}

// Whether the file at `path` has a named data stream, which a move over it
// would lose. A file system that tells no streams has none.
bool has_named_streams(const std::wstring& path) {
  WIN32_FIND_STREAM_DATA stream;
  HANDLE search = ::FindFirstStreamW(path.c_str(), FindStreamInfoStandard, &stream, 0);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool named = false;
  do {
    named = std::wstring_view(stream.cStreamName) != L"::$DATA";
  } while (!named && ::FindNextStreamW(search, &stream));
  ::FindClose(search);
  return named;
}

Status remove_tree(const std::wstring& dir);

// Removes one entry of a directory being emptied: a link (a reparse point)
// is removed itself, never followed.
Status remove_entry(const std::wstring& path, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    if (Status emptied = remove_tree(path); !emptied) return emptied;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    if (!::RemoveDirectoryW(path.c_str())) return std::unexpected(last_error());
    return {};
  }
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    ::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  }
  if (!::DeleteFileW(path.c_str())) return std::unexpected(last_error());
  return {};
}

// Removes everything in the directory `dir`.
Status remove_tree(const std::wstring& dir) {
  WIN32_FIND_DATAW entry;
  HANDLE search = ::FindFirstFileExW(system_form(dir + L"\\*").c_str(), FindExInfoBasic, &entry,
                                     FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
  Status status;
  do {
    std::wstring_view name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    status = remove_entry(system_form(dir + L"\\" + entry.cFileName), entry.dwFileAttributes);
  } while (status && ::FindNextFileW(search, &entry));
  DWORD error = ::GetLastError();
  ::FindClose(search);
  if (status && error != ERROR_NO_MORE_FILES)
    return std::unexpected(os_error(static_cast<int>(error)));
  return status;
}

// The file whose lock is the lock of a directory, in that directory.
constexpr std::string_view kLockFileName = ".lock";

// Opens the lock file of the directory `dir`, made if it is missing, and
// takes its lock, waiting for it: the handle, which holds the lock.
Result<Fd> lock_directory(const std::string& dir) {
  auto wide = wide_path(join(dir, kLockFileName));
  if (!wide) return std::unexpected(std::move(wide.error()));
  Handle file(::CreateFileW(wide->c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_HIDDEN, nullptr));
  if (!file) return std::unexpected(last_error());
  if (DWORD error = take_lock(file.get(), true); error != ERROR_SUCCESS) {
    return std::unexpected(os_error(static_cast<int>(error)));
  }
  return Fd(::HandleToLong(file.release()));
}

}  // namespace

bool exists(const std::string& path) { return status_of(path).has_value(); }

bool is_directory(const std::string& path) {
  auto status = status_of(path);
  return status && (status->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::expected<FileText, ReadError> read_file(const std::string& path) {
  auto wide = wide_path(path);
  if (!wide) return std::unexpected(ReadError{true, std::move(wide.error())});
  auto file = open_to_read(*wide);
  if (!file) return std::unexpected(std::move(file.error()));
  // A copy in place holds the file's lock until it is whole; one that was
  // ended midway left its journal, the whole new text, which is read instead.
  // It lies beside the file that links lead to.
  auto locked = FileLock::take(file->get(), false);
  if (!locked) return std::unexpected(ReadError{false, std::move(locked.error())});
  Handle journal = open_journal(final_path(file->get()).value_or(*wide));
  auto text = read_up_to(journal ? journal.get() : file->get(), std::numeric_limits<size_t>::max());
  if (!text) return std::unexpected(ReadError{false, std::move(text.error())});
  FileText whole(text->size());
  std::copy(text->begin(), text->end(), whole.data());
  return whole;
}

std::expected<void, WriteError> replace_file(const std::string& path,
                                             const std::function<void(const TextSink&)>& produce) {
  auto creating = [](ErrorChain error) { return std::unexpected(WriteError{true, error}); };
  auto writing = [](ErrorChain error) { return std::unexpected(WriteError{false, error}); };

  auto named = wide_path(path);
  if (!named) return creating(named.error());
  auto target = &*named;
  // The file as it stands must be one that could be written in place; one
  // that another program holds without sharing its writing is waited for a
  // moment.
  auto open_existing = [&] {
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 1;; ++attempt) {
      Handle file(::CreateFileW(target->c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      error = file ? ERROR_SUCCESS : ::GetLastError();
      if (error != ERROR_SHARING_VIOLATION || attempt == kHeldOpenAttempts) {
        return std::pair(std::move(file), error);
      }
      ::Sleep(kHeldOpenRetryMilliseconds);
    }
  };
  auto [existing, open_error] = open_existing();
  if (open_error == ERROR_SHARING_VIOLATION) return creating(held_open_failure(open_error));
  if (!existing && open_error != ERROR_FILE_NOT_FOUND) return creating(os_error(open_error));
  if (existing && ::GetFileType(existing.get()) != FILE_TYPE_DISK) {
    return creating(ErrorChain(std::string(kNotRegularFile)));
  }
  // Written through links to the file they lead to, beside which the
  // temporary file and the journal lie; a move over the link would put a
  // file of its own in its place.
  std::optional<std::wstring> resolved = existing ? final_path(existing.get()) : std::nullopt;
  if (resolved) target = &*resolved;
  BY_HANDLE_FILE_INFORMATION existing_info = {};
  if (existing) {
    if (!::GetFileInformationByHandle(existing.get(), &existing_info)) {
      return creating(last_error());
    }
    // A read-only file is refused before anything changes, with the error
    // that the open for writing above gets for it on Windows. Where that
    // open lets it through (Wine run by root), a move would replace it,
    // dropping the attribute, and a copy in place would write it.
    if (existing_info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
      return creating(os_error(ERROR_ACCESS_DENIED));
    }
    if (Status done = complete_left_copy(existing.get(), *target); !done) {
      return writing(done.error());
    }
  }
  const bool existed = open_error == ERROR_SUCCESS;
  remove_stale_temporaries(*target);
  DWORD attributes_given = existing_info.dwFileAttributes & kGivenAttributes;
  auto temporary = TemporaryFile::create_beside(
      *target, attributes_given ? attributes_given : FILE_ATTRIBUTE_NORMAL);
  if (!temporary) return creating(temporary.error());
  // What the file is beyond its text is kept by a move only where the new
  // file is made alike: one name, the same attributes, owner and DACL, and
  // no named stream. Otherwise it is written in place, which keeps all of
  // it. The new text never lies in a file that grants more than the old
  // one: a DACL other than the new file's is given to it first.
  bool in_place = false;
  if (existing) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(temporary->get(), &info)) return creating(last_error());
    std::optional<std::wstring> old_security = security_of(existing.get());
    bool same_security = old_security == security_of(temporary->get());
    if (!same_security && old_security) {
      if (Status taken = take_dacl(existing.get(), temporary->get()); !taken) {
        return creating(taken.error());
      }
    }
    in_place = existing_info.nNumberOfLinks > 1 ||
               (existing_info.dwFileAttributes & kKeptAttributes) !=
                   (info.dwFileAttributes & kKeptAttributes) ||
               !same_security || has_named_streams(*target);
    // The handle goes before the move, which it would refuse.
    if (!in_place) existing.close();
  }

  // The first failed piece fails the whole; the pieces after it are dropped.
  Status written;
  produce([&](std::string_view piece) {
    if (written) written = write_all(temporary->get(), piece);
  });
  if (!written) return writing(written.error());
  if (!::FlushFileBuffers(temporary->get())) return writing(last_error());
  if (!in_place) {
    DWORD moved = temporary->move_over(*target);
    if (moved == ERROR_SUCCESS) return {};
    if (!existed || !is_held_open(moved)) return creating(os_error(static_cast<int>(moved)));
    // Held open past the tries: written in place, which no holder that
    // shares its writing refuses, and which keeps every guarantee of the
    // move through the journal.
    auto [reopened, reopen_error] = open_existing();
    if (!reopened) return creating(held_open_failure(reopen_error));
    existing = std::move(reopened);
  }
  if (Status copied = copy_in_place(existing.get(), *temporary, *target); !copied) {
    return writing(copied.error());
  }
  return {};
}

Status create_directories(const std::string& path) {
  if (path.empty()) return {};
  auto wide = wide_path(path);
  if (!wide) return std::unexpected(std::move(wide.error()));
  if (::CreateDirectoryW(wide->c_str(), nullptr)) return {};
  DWORD error = ::GetLastError();
  if (error == ERROR_PATH_NOT_FOUND) {
    std::string parent = parent_of(path);
    if (!parent.empty() && parent != path) {
      if (Status made_parent = create_directories(parent); !made_parent) return made_parent;
      if (::CreateDirectoryW(wide->c_str(), nullptr)) return {};
      error = ::GetLastError();
    }
  }
  if (is_directory(path)) return {};  // made meanwhile, or there before
  return std::unexpected(os_error(static_cast<int>(error)));
}

Result<std::vector<DirectoryEntry>> list_directory(const std::string& path) {
  auto wide = wide_path(path);
  if (!wide) return std::unexpected(std::move(wide.error()));
  WIN32_FIND_DATAW entry;
  HANDLE search = ::FindFirstFileExW(system_form(*wide + L"\\*").c_str(), FindExInfoBasic, &entry,
                                     FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
  std::vector<DirectoryEntry> entries;
  do {
    std::wstring_view name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    std::string utf8 = from_utf16(name);
    bool is_dir = is_directory(join(path, utf8));
    entries.push_back({std::move(utf8), is_dir});
  } while (::FindNextFileW(search, &entry));
  ::FindClose(search);
  return entries;
}

Status remove_all(const std::string& path) {
  auto wide = wide_path(path);
  if (!wide) return std::unexpected(std::move(wide.error()));
  DWORD attributes = ::GetFileAttributesW(wide->c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::unexpected(last_error());
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return std::unexpected(os_error(ERROR_DIRECTORY));
  return remove_entry(*wide, attributes);
}

// On Windows the lock of a directory is the lock of its file ".lock"
// (lock_directory), whose handle `fd_` holds: a directory itself takes no
// LockFileEx lock. A directory that is missing is locked only once
// make_path() has made it; until then nothing is held, which loses nothing,
// as make_path() takes the lock before anything in the directory is looked
// at again.
PathLock::PathLock(PathLock&& other) noexcept
    : chain_(std::move(other.chain_)), held_(other.held_), fd_(std::move(other.fd_)) {}

PathLock::~PathLock() {
  if (fd_) release_lock(::LongToHandle(fd_.get()));
}

void set_lock_wait_notice(void (*notice)(std::optional<long> holder)) { lock_wait_notice = notice; }

Result<PathLock> PathLock::acquire(const std::string& path) {
  if (path.find('\0') != std::string::npos) return std::unexpected(os_error(ERROR_FILE_NOT_FOUND));
  PathLock lock;
  lock.chain_.push_back(path);
  if (!is_directory(path)) return lock;
  auto locked = lock_directory(path);
  if (!locked) return std::unexpected(std::move(locked.error()));
  lock.fd_ = std::move(*locked);
  return lock;
}

// The directory of the file that links lead to: the lock file is the same
// whichever path reaches it.
Result<PathLock> PathLock::acquire_beside(const std::string& path) {
  std::string file = path;
  if (auto wide = wide_path(path)) {
    Handle opened(::CreateFileW(wide->c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    std::optional<std::wstring> resolved = opened ? final_path(opened.get()) : std::nullopt;
    if (resolved) file = from_utf16(*resolved);
  }
  size_t separator = file.find_last_of("\\/");
  return acquire(separator == std::string::npos ? "." : file.substr(0, separator + 1));
}

Status PathLock::make_path() {
  if (chain_.empty()) return {};
  if (Status made = create_directories(chain_[0]); !made) return made;
  if (fd_) return {};
  auto locked = lock_directory(chain_[0]);
  if (!locked) return std::unexpected(std::move(locked.error()));
  fd_ = std::move(*locked);
  return {};
}

std::optional<std::string> read_binary(const std::string& path, size_t max_bytes) {
  auto wide = wide_path(path);
  if (!wide) return std::nullopt;
  auto file = open_to_read(*wide);
  if (!file) return std::nullopt;
  auto bytes = read_up_to(file->get(), max_bytes);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace fs

}  // namespace vorn
