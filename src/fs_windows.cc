// The file layer on Windows, as far as vorn's commands need it today: paths
// in UTF-16 through the wide API (long ones in the \\?\ form), whole-file
// reads, saves by a temporary file beside the target moved over it
// (MoveFileExW, replacing and written through, tried again for a moment
// while another program holds the target open), every file opened with all
// sharing, the temporary file removed by Ctrl-C (stop_signals.h) and those
// of an ended process removed before a save, directories made and removed,
// and the store lock as a named mutex. It is the base that the full Windows
// file layer builds on; what the POSIX layer (fs.cc) promises beyond it is
// not here yet: permissions, owner and links carried over by a save, saves
// in place where a move would lose them (or where another program holds the
// target open), and a lock that holds across machines sharing a disk.
#include <windows.h>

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

// `full`, a whole path, without the \\?\ prefix that system_form() gives it.
std::wstring without_long_prefix(std::wstring full) {
  if (full.starts_with(kLongUncPrefix)) return L"\\\\" + full.substr(kLongUncPrefix.size());
  if (full.starts_with(kLongPrefix)) return full.substr(kLongPrefix.size());
  return full;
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

// Opens a file for reading: a directory fails to open ("Access is denied"),
// and anything but a file on a disk (a device, a pipe) is refused.
std::expected<Handle, ReadError> open_to_read(const std::string& path) {
  auto wide = wide_path(path);
  if (!wide) return std::unexpected(ReadError{true, std::move(wide.error())});
  Handle file(::CreateFileW(wide->c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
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

// The directory part of `target` (with its separator) and its last component.
std::pair<std::wstring, std::wstring> split_target(const std::wstring& target) {
  size_t separator = target.find_last_of(L"/\\");
  if (separator == std::wstring::npos) return {L"", target};
  return {target.substr(0, separator + 1), target.substr(separator + 1)};
}

// Temporary files of the file `name` are named ".{name}.tmp-{pid}-{n}" in its
// directory.
std::wstring temporary_prefix(const std::wstring& name) { return L"." + name + L".tmp-"; }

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
// the object goes unless it was moved over the target. It is opened with
// every sharing, so that the stop signal's handler can remove it by name.
class TemporaryFile {
 public:
  static Result<TemporaryFile> create_beside(const std::wstring& target) {
    auto [dir, name] = split_target(target);
    std::wstring stem =
        dir + temporary_prefix(name) + std::to_wstring(::GetCurrentProcessId()) + L"-";
    for (int attempt = 0;; ++attempt) {
      TemporaryFile temporary(system_form(stem + std::to_wstring(attempt)));
      StopSignalsHeld held;
      temporary.file_ = Handle(::CreateFileW(temporary.path_.c_str(), GENERIC_WRITE, kShareAll,
                                             nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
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

  // Closes the file and moves it over `target` (the commit, from which stop
  // signals are held until exit); the save is on the disk when this returns
  // success. A target that another program holds open without sharing its
  // removal (a virus scanner, an indexer, an editor) refuses the move for a
  // moment: it is tried again a few times before the save fails.
  Status move_over(const std::wstring& target) {
    file_.close();
    for (int attempt = 1;; ++attempt) {
      DWORD error = move_to(target);
      if (error == ERROR_SUCCESS) return {};
      if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) {
        return std::unexpected(os_error(static_cast<int>(error)));
      }
      if (attempt == kMoveAttempts) {
        return std::unexpected(ErrorChain::context(
            "the file stayed in use by another program (tried " + std::to_string(kMoveAttempts) +
                " times, " + std::to_string(kMoveRetryMilliseconds) + " ms apart)",
            os_error(static_cast<int>(error))));
      }
      ::Sleep(kMoveRetryMilliseconds);
    }
  }

 private:
  static constexpr int kMoveAttempts = 10;
  static constexpr DWORD kMoveRetryMilliseconds = 50;

  explicit TemporaryFile(std::wstring path) : path_(std::move(path)) {}

  // One move over `target`: ERROR_SUCCESS, or the system's error code.
  DWORD move_to(const std::wstring& target) {
    StopSignalsHeld held;
    if (!::MoveFileExW(path_.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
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

// The name of the mutex that stands for the lock of `path`: one per
// directory, however the path is spelt (case, separators, relative).
Result<std::wstring> lock_name(const std::string& path) {
  auto wide = wide_path(path);
  if (!wide) return std::unexpected(std::move(wide.error()));
  DWORD size = ::GetFullPathNameW(wide->c_str(), 0, nullptr, nullptr);
  std::wstring full(size, L'\0');
  size = ::GetFullPathNameW(wide->c_str(), size, full.data(), nullptr);
  if (size == 0) return std::unexpected(last_error());
  full.resize(size);
  full = without_long_prefix(std::move(full));
  while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
  std::wstring upper(full.size(), L'\0');
  if (!full.empty() && ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, full.data(),
                                       static_cast<int>(full.size()), upper.data(),
                                       static_cast<int>(upper.size()), nullptr, nullptr, 0) == 0) {
    return std::unexpected(last_error());
  }
  uint64_t hash = 14695981039346656037ull;  // FNV-1a over the UTF-16 units
  for (wchar_t unit : upper) {
    hash = (hash ^ static_cast<uint16_t>(unit == L'/' ? L'\\' : unit)) * 1099511628211ull;
  }
  wchar_t name[64];
  ::swprintf(name, 64, L"Local\\vorn-lock-%016llx", static_cast<unsigned long long>(hash));
  return std::wstring(name);
}

}  // namespace

bool exists(const std::string& path) { return status_of(path).has_value(); }

bool is_directory(const std::string& path) {
  auto status = status_of(path);
  return status && (status->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::expected<FileText, ReadError> read_file(const std::string& path) {
  auto file = open_to_read(path);
  if (!file) return std::unexpected(std::move(file.error()));
  auto text = read_up_to(file->get(), std::numeric_limits<size_t>::max());
  if (!text) return std::unexpected(ReadError{false, std::move(text.error())});
  FileText whole(text->size());
  std::copy(text->begin(), text->end(), whole.data());
  return whole;
}

std::expected<void, WriteError> replace_file(const std::string& path,
                                             const std::function<void(const TextSink&)>& produce) {
  auto creating = [](ErrorChain error) { return std::unexpected(WriteError{true, error}); };
  auto writing = [](ErrorChain error) { return std::unexpected(WriteError{false, error}); };

  auto target = wide_path(path);
  if (!target) return creating(target.error());
  {
    // The file as it stands must be one that could be written in place;
    // one held by a program that does not share writing is tried again
    // when it is replaced.
    Handle existing(::CreateFileW(target->c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD error = existing ? ERROR_SUCCESS : ::GetLastError();
    if (!existing && error != ERROR_FILE_NOT_FOUND && error != ERROR_SHARING_VIOLATION) {
      return creating(os_error(static_cast<int>(error)));
    }
    if (existing && ::GetFileType(existing.get()) != FILE_TYPE_DISK) {
      return creating(ErrorChain(std::string(kNotRegularFile)));
    }
  }
  remove_stale_temporaries(*target);
  auto temporary = TemporaryFile::create_beside(*target);
  if (!temporary) return creating(temporary.error());

  // The first failed piece fails the whole; the pieces after it are dropped.
  Status written;
  produce([&](std::string_view piece) {
    if (written) written = write_all(temporary->get(), piece);
  });
  if (!written) return writing(written.error());
  if (!::FlushFileBuffers(temporary->get())) return writing(last_error());
  if (Status moved = temporary->move_over(*target); !moved) return creating(moved.error());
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

// On Windows the lock is a named mutex of the session, one per directory:
// held by one process at a time, and let go by the system when its holder
// ends in any way. Unlike a lock on the directory itself it need not wait
// for the directory to exist, so make_path() only makes the directories.
// The mutex's handle is held by `fd_`, which closes it once the destructor
// has released the mutex.
PathLock::PathLock(PathLock&& other) noexcept
    : chain_(std::move(other.chain_)), held_(other.held_), fd_(std::move(other.fd_)) {}

PathLock::~PathLock() {
  if (fd_) ::ReleaseMutex(::LongToHandle(fd_.get()));
}

namespace {

void (*lock_wait_notice)(std::optional<long> holder) = nullptr;

}  // namespace

void set_lock_wait_notice(void (*notice)(std::optional<long> holder)) { lock_wait_notice = notice; }

Result<PathLock> PathLock::acquire(const std::string& path) {
  auto name = lock_name(path);
  if (!name) return std::unexpected(std::move(name.error()));
  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name->c_str());
  if (!mutex) return std::unexpected(last_error());
  // A second's wait, then the notice (a mutex does not tell its holder),
  // then as long as it takes.
  DWORD waited = ::WaitForSingleObject(mutex, 1000);
  if (waited == WAIT_TIMEOUT) {
    if (lock_wait_notice) lock_wait_notice(std::nullopt);
    waited = ::WaitForSingleObject(mutex, INFINITE);
  }
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    ErrorChain error = last_error();
    ::CloseHandle(mutex);
    return std::unexpected(std::move(error));
  }
  PathLock lock;
  lock.chain_.push_back(path);
  lock.fd_ = Fd(::HandleToLong(mutex));
  return lock;
}

// The directory of the file, in full: every spelling of it names one mutex.
Result<PathLock> PathLock::acquire_beside(const std::string& path) {
  size_t separator = path.find_last_of("\\/");
  return acquire(separator == std::string::npos ? "." : path.substr(0, separator + 1));
}

Status PathLock::make_path() {
  if (chain_.empty()) return {};
  return create_directories(chain_[0]);
}

std::optional<std::string> read_binary(const std::string& path, size_t max_bytes) {
  auto file = open_to_read(path);
  if (!file) return std::nullopt;
  auto bytes = read_up_to(file->get(), max_bytes);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace fs

}  // namespace vorn
