// The system layer on Windows: paths in UTF-16 through the wide API (long
// ones in the \\?\ form), every file opened with all sharing, a read-only
// file refused as a write to it would be, moves written through to the disk
// (MoveFileExW) and tried again for a moment over a file that another
// program holds open, what a new file is made with (hidden, system and
// encrypted attributes) and is given (the DACL) so that a move over the old
// one keeps what it is, and the locks as LockFileEx locks of one far byte.
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <utility>

#include "system.h"
#include "utf16.h"

namespace vorn {

namespace fs {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

ErrorKind kind_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return ErrorKind::kNotFound;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return ErrorKind::kExists;
    case ERROR_ACCESS_DENIED:
      return ErrorKind::kAccessDenied;
    default:
      return ErrorKind::kOther;
  }
}

SystemError error(DWORD code) { return {kind_of(code), static_cast<int>(code)}; }
std::unexpected<SystemError> failure(DWORD code) { return std::unexpected(error(code)); }
std::unexpected<SystemError> last_failure() { return failure(::GetLastError()); }

HANDLE handle_of(int file) { return ::LongToHandle(file); }
Fd owned(HANDLE handle) { return Fd(::HandleToLong(handle)); }

bool is_held_open(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED;
}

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
SysResult<std::wstring> wide_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return failure(ERROR_FILE_NOT_FOUND);
  std::optional<std::wstring> wide = to_utf16(path);
  if (!wide) return failure(ERROR_NO_UNICODE_TRANSLATION);
  return system_form(std::move(*wide));
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

std::string join(const std::string& dir, std::string_view name) {
  std::string path = dir;
  if (!path.empty() && !is_separator(path.back())) path += '\\';
  path += name;
  return path;
}

SysResult<std::wstring> wide_path_in(const Directory& dir, std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return failure(ERROR_FILE_NOT_FOUND);
  return wide_path(join(dir.path(), name));
}

// A directory search, closed when the object goes.
class Search {
 public:
  // The entries of `directory` (UTF-16, as the system takes it).
  explicit Search(const std::wstring& directory)
      : handle_(::FindFirstFileExW(system_form(directory + L"\\*").c_str(), FindExInfoBasic,
                                   &entry_, FindExSearchNameMatch, nullptr, 0)) {}
  Search(const Search&) = delete;
  Search& operator=(const Search&) = delete;
  ~Search() {
    if (handle_ != INVALID_HANDLE_VALUE) ::FindClose(handle_);
  }

  explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }
  // The entry found, but "." and "..": after the first, each call moves
  // on; null at the end, or where the system fails (GetLastError() tells
  // which: ERROR_NO_MORE_FILES at the end).
  const WIN32_FIND_DATAW* next() {
    for (;;) {
      if (started_ && !::FindNextFileW(handle_, &entry_)) return nullptr;
      started_ = true;
      std::wstring_view name = entry_.cFileName;
      if (name != L"." && name != L"..") return &entry_;
    }
  }

 private:
  WIN32_FIND_DATAW entry_;
  HANDLE handle_;
  bool started_ = false;
};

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

SysResult<FileInfo> info_of(HANDLE file) {
  FileInfo info;
  if (::GetFileType(file) != FILE_TYPE_DISK) return info;  // a device, a pipe
  BY_HANDLE_FILE_INFORMATION facts;
  if (!::GetFileInformationByHandle(file, &facts)) return last_failure();
  info.type = (facts.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? FileType::kLink
              : (facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)   ? FileType::kDirectory
                                                                      : FileType::kRegular;
  info.size = (uint64_t{facts.nFileSizeHigh} << 32) | facts.nFileSizeLow;
  info.links = facts.nNumberOfLinks;
  info.id = {facts.dwVolumeSerialNumber,
             (uint64_t{facts.nFileIndexHigh} << 32) | facts.nFileIndexLow};
  info.made_as = facts.dwFileAttributes;
  return info;
}

// Opens what `path` names without reading or writing it: a directory too,
// and with FILE_FLAG_OPEN_REPARSE_POINT among `flags` a link itself.
SysResult<Fd> open_to_look_at(const std::wstring& path, DWORD flags) {
  Fd file = owned(::CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr));
  if (!file) return last_failure();
  return file;
}

// An OVERLAPPED naming `offset`, for a read, write or lock there through a
// handle opened for synchronous use.
OVERLAPPED at_offset(uint64_t offset) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

// The locks of this layer cover this one byte, far past any content: a
// lock on Windows keeps every other handle from reading and writing what it
// covers, and these are to keep out only other takers of the lock (as flock
// does on POSIX), never a program reading the file.
constexpr uint64_t kLockedByte = uint64_t{1} << 62;

SystemError lock_error(DWORD code) {
  if (code == ERROR_LOCK_VIOLATION) return {ErrorKind::kWouldBlock, static_cast<int>(code)};
  if (code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION) {
    return {ErrorKind::kNoLocks, static_cast<int>(code)};
  }
  return error(code);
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
SysResult<void> take_dacl(HANDLE existing, HANDLE file) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD code = ::GetSecurityInfo(existing, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                 nullptr, &dacl, nullptr, &descriptor);
  if (code == ERROR_SUCCESS) {
    code = ::SetSecurityInfo(file, SE_FILE_OBJECT,
                             DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                             nullptr, nullptr, dacl, nullptr);
  }
  ::LocalFree(descriptor);
  if (code != ERROR_SUCCESS) return failure(code);
  return {};
}

// A search of a file's data streams, closed when the object goes.
class StreamSearch {
 public:
  explicit StreamSearch(const std::wstring& path)
      : handle_(::FindFirstStreamW(path.c_str(), FindStreamInfoStandard, &stream_, 0)) {}
  StreamSearch(const StreamSearch&) = delete;
  StreamSearch& operator=(const StreamSearch&) = delete;
  ~StreamSearch() {
    if (handle_ != INVALID_HANDLE_VALUE) ::FindClose(handle_);
  }

  // Whether the file has a named data stream, which a move over it would
  // lose. A file system that tells no streams has none.
  bool has_named_stream() {
    if (handle_ == INVALID_HANDLE_VALUE) return false;
    do {
      if (std::wstring_view(stream_.cStreamName) != L"::$DATA") return true;
    } while (::FindNextStreamW(handle_, &stream_));
    return false;
  }

 private:
  WIN32_FIND_STREAM_DATA stream_;
  HANDLE handle_;
};

// A file that another program holds open is tried this many times, this far
// apart (kHeldOpenAttempts, kHeldOpenRetryMilliseconds), before an open or a
// move over it gives up: `attempt` (HANDLE or bool: whether it worked) is
// tried while it fails with an error that `held` takes for a holder.
template <typename Attempt, typename Held>
DWORD try_while_held(Attempt attempt, Held held) {
  for (int tries = 1;; ++tries) {
    if (attempt()) return ERROR_SUCCESS;
    DWORD code = ::GetLastError();
    if (!held(code) || tries == kHeldOpenAttempts) return code;
    ::Sleep(kHeldOpenRetryMilliseconds);
  }
}

class WindowsSystem final : public System {
 public:
  SysResult<FileInfo> status(const std::string& path) override {
    auto wide = wide_path(path);
    if (!wide) return std::unexpected(wide.error());
    auto file = open_to_look_at(*wide, 0);
    if (!file) return std::unexpected(file.error());
    // What tells no status (a device) is no file that is there.
    BY_HANDLE_FILE_INFORMATION facts;
    if (!::GetFileInformationByHandle(handle_of(file->get()), &facts)) return last_failure();
    return info_of(handle_of(file->get()));
  }

  SysResult<std::string> locate(const std::string& path) override {
    auto wide = wide_path(path);
    if (!wide) return std::unexpected(wide.error());
    auto file = open_to_look_at(*wide, 0);
    if (!file && file.error().code == ERROR_FILENAME_EXCED_RANGE)
      return std::unexpected(file.error());
    if (!file) return path;
    std::optional<std::wstring> resolved = final_path(handle_of(file->get()));
    return resolved ? from_utf16(*resolved) : path;
  }

  Directory open_directory(const std::string& path) override { return Directory(path, Fd()); }

  std::string path_in(const Directory& dir, std::string_view name) override {
    auto wide = wide_path_in(dir, name);
    return wide ? from_utf16(*wide) : join(dir.path(), name);
  }

  SysResult<FileInfo> status_in(const Directory& dir, std::string_view name) override {
    auto wide = wide_path_in(dir, name);
    if (!wide) return std::unexpected(wide.error());
    auto file = open_to_look_at(*wide, FILE_FLAG_OPEN_REPARSE_POINT);
    if (!file) return std::unexpected(file.error());
    return info_of(handle_of(file->get()));
  }

  // A directory fails to open ("Access is denied"), and anything but a file
  // on a disk (a device, a pipe) is refused.
  SysResult<Fd> open_to_read(const std::string& path) override {
    auto wide = wide_path(path);
    if (!wide) return std::unexpected(wide.error());
    Fd file = owned(::CreateFileW(wide->c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return last_failure();
    if (::GetFileType(handle_of(file.get())) != FILE_TYPE_DISK) {
      return std::unexpected(SystemError{ErrorKind::kNotRegularFile, 0});
    }
    return file;
  }

  SysResult<Fd> open_entry(const Directory& dir, std::string_view name) override {
    auto wide = wide_path_in(dir, name);
    if (!wide) return std::unexpected(wide.error());
    Fd file = owned(::CreateFileW(wide->c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return last_failure();
    return file;
  }

  // One that another program holds without sharing its writing is waited
  // for a moment. A read-only file is refused before anything changes, with
  // the error that the open for writing gets for it on Windows; where that
  // open lets it through (Wine run by root), a move would replace it,
  // dropping the attribute, and a copy in place would write it.
  SysResult<Fd> open_to_write(const Directory& dir, std::string_view name) override {
    auto wide = wide_path_in(dir, name);
    if (!wide) return std::unexpected(wide.error());
    Fd file;
    DWORD code = try_while_held(
        [&] {
          file = owned(::CreateFileW(wide->c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
          return static_cast<bool>(file);
        },
        [](DWORD held) { return held == ERROR_SHARING_VIOLATION; });
    if (code == ERROR_SHARING_VIOLATION) {
      return std::unexpected(SystemError{ErrorKind::kHeldOpen, static_cast<int>(code)});
    }
    if (code != ERROR_SUCCESS) return failure(code);
    BY_HANDLE_FILE_INFORMATION facts;
    if (::GetFileType(handle_of(file.get())) == FILE_TYPE_DISK &&
        ::GetFileInformationByHandle(handle_of(file.get()), &facts) &&
        (facts.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
      return failure(ERROR_ACCESS_DENIED);
    }
    return file;
  }

  // It is opened with every sharing, so that the stop signal's handler can
  // remove it by name and a move can take it while it is open.
  SysResult<Fd> create_exclusive(const Directory& dir, std::string_view name,
                                 const FileInfo* like) override {
    auto wide = wide_path_in(dir, name);
    if (!wide) return std::unexpected(wide.error());
    DWORD attributes = like ? like->made_as & kGivenAttributes : 0;
    Fd file = owned(::CreateFileW(wide->c_str(), GENERIC_READ | GENERIC_WRITE | WRITE_DAC,
                                  kShareAll, nullptr, CREATE_NEW,
                                  attributes ? attributes : FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return last_failure();
    return file;
  }

  SysResult<FileInfo> info(int file) override { return info_of(handle_of(file)); }

  SysResult<size_t> read_at(int file, char* buffer, size_t size, uint64_t offset) override {
    DWORD got = 0;
    OVERLAPPED at = at_offset(offset);
    if (!::ReadFile(handle_of(file), buffer, static_cast<DWORD>(std::min<size_t>(size, 1u << 30)),
                    &got, &at)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
      return last_failure();
    }
    return got;
  }

  SysResult<void> write_at(int file, std::string_view data, uint64_t offset) override {
    while (!data.empty()) {
      DWORD written = 0;
      OVERLAPPED at = at_offset(offset);
      DWORD part = static_cast<DWORD>(std::min<size_t>(data.size(), 1u << 30));
      if (!::WriteFile(handle_of(file), data.data(), part, &written, &at)) return last_failure();
      data.remove_prefix(written);
      offset += written;
    }
    return {};
  }

  SysResult<void> write_gathered(int file, std::span<const std::string_view> parts) override {
    for (std::string_view part : parts) {
      while (!part.empty()) {
        DWORD written = 0;
        DWORD size = static_cast<DWORD>(std::min<size_t>(part.size(), 1u << 30));
        if (!::WriteFile(handle_of(file), part.data(), size, &written, nullptr)) {
          return last_failure();
        }
        part.remove_prefix(written);
      }
    }
    return {};
  }

  void start_writeback(int, uint64_t, size_t) override {}

  SysResult<void> set_size(int file, uint64_t size) override {
    FILE_END_OF_FILE_INFO end = {};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    if (!::SetFileInformationByHandle(handle_of(file), FileEndOfFileInfo, &end, sizeof end)) {
      return last_failure();
    }
    return {};
  }

  SysResult<void> flush(int file) override {
    if (!::FlushFileBuffers(handle_of(file))) return last_failure();
    return {};
  }

  // What the file is beyond its text is kept by a move only where the new
  // file is made alike: the same attributes, owner and DACL, and no named
  // stream. The new text never lies in a file that grants more than the
  // old one: a DACL other than the new file's is given to it first.
  SysResult<CarryOver> carry_over(int existing, int made, const Directory& dir,
                                  std::string_view name) override {
    BY_HANDLE_FILE_INFORMATION old_facts, new_facts;
    if (!::GetFileInformationByHandle(handle_of(existing), &old_facts) ||
        !::GetFileInformationByHandle(handle_of(made), &new_facts)) {
      return last_failure();
    }
    std::optional<std::wstring> old_security = security_of(handle_of(existing));
    bool same_security = old_security == security_of(handle_of(made));
    if (!same_security && old_security) {
      if (auto taken = take_dacl(handle_of(existing), handle_of(made)); !taken) {
        return std::unexpected(taken.error());
      }
    }
    auto wide = wide_path_in(dir, name);
    bool differs = (old_facts.dwFileAttributes & kKeptAttributes) !=
                       (new_facts.dwFileAttributes & kKeptAttributes) ||
                   !same_security || (wide && StreamSearch(*wide).has_named_stream());
    return differs ? CarryOver::kWriteInPlace : CarryOver::kCarried;
  }

  // A write takes nothing that carry_over gave.
  SysResult<void> carry_over_after_writing(const FileInfo&, int) override { return {}; }

  // A target that another program holds open (a virus scanner, an indexer,
  // an editor; on some systems even with its removal shared) refuses the
  // move, for a moment or for as long as it holds it.
  SysResult<void> rename(const Directory& dir, std::string_view from,
                         std::string_view to) override {
    auto wide_from = wide_path_in(dir, from);
    if (!wide_from) return std::unexpected(wide_from.error());
    auto wide_to = wide_path_in(dir, to);
    if (!wide_to) return std::unexpected(wide_to.error());
    DWORD code = try_while_held(
        [&] {
          return ::MoveFileExW(wide_from->c_str(), wide_to->c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
        },
        is_held_open);
    if (code == ERROR_SUCCESS) return {};
    if (is_held_open(code)) {
      return std::unexpected(SystemError{ErrorKind::kInUse, static_cast<int>(code)});
    }
    return failure(code);
  }

  bool renames_need_target_closed() override { return true; }

  SysResult<void> remove(const Directory& dir, std::string_view name) override {
    auto wide = wide_path_in(dir, name);
    if (!wide) return std::unexpected(wide.error());
    DWORD attributes = ::GetFileAttributesW(wide->c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      // A link to a directory (a junction, a symbolic link) is removed as one.
      if (!::RemoveDirectoryW(wide->c_str())) return last_failure();
      return {};
    }
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
      ::SetFileAttributesW(wide->c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    }
    if (!::DeleteFileW(wide->c_str())) return last_failure();
    return {};
  }

  void flush_directory(const Directory&, int) override {}

  SysResult<void> make_directory(const std::string& path) override {
    auto wide = wide_path(path);
    if (!wide) return std::unexpected(wide.error());
    if (::CreateDirectoryW(wide->c_str(), nullptr)) return {};
    // The parent is missing: ERROR_PATH_NOT_FOUND, the one "not found" here.
    DWORD code = ::GetLastError();
    ErrorKind kind = code == ERROR_PATH_NOT_FOUND   ? ErrorKind::kNotFound
                     : code == ERROR_FILE_NOT_FOUND ? ErrorKind::kOther
                                                    : kind_of(code);
    return std::unexpected(SystemError{kind, static_cast<int>(code)});
  }

  SysResult<std::vector<DirectoryEntry>> list_directory(const std::string& path) override {
    auto wide = wide_path(path);
    if (!wide) return std::unexpected(wide.error());
    Search search(*wide);
    if (!search) return last_failure();
    std::vector<DirectoryEntry> entries;
    while (const WIN32_FIND_DATAW* entry = search.next()) {
      std::string name = from_utf16(entry->cFileName);
      auto entry_status = status(join(path, name));
      bool is_dir = entry_status && entry_status->type == FileType::kDirectory;
      entries.push_back({std::move(name), is_dir});
    }
    return entries;
  }

  SysResult<std::vector<Entry>> list_entries(const Directory& dir) override {
    auto wide = wide_path(dir.path());
    if (!wide) return std::unexpected(wide.error());
    Search search(*wide);
    if (!search) return last_failure();
    std::vector<Entry> entries;
    while (const WIN32_FIND_DATAW* entry = search.next()) {
      DWORD attributes = entry->dwFileAttributes;
      FileType type = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? FileType::kLink
                      : (attributes & FILE_ATTRIBUTE_DIRECTORY)   ? FileType::kDirectory
                                                                  : FileType::kRegular;
      entries.push_back({from_utf16(entry->cFileName), type});
    }
    if (DWORD code = ::GetLastError(); code != ERROR_NO_MORE_FILES) return failure(code);
    return entries;
  }

  SysResult<Directory> open_subdirectory(const Directory& dir, std::string_view name) override {
    auto wide = wide_path_in(dir, name);
    if (!wide) return std::unexpected(wide.error());
    DWORD attributes = ::GetFileAttributesW(wide->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return last_failure();
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      return failure(ERROR_DIRECTORY);
    }
    auto opened = open_to_look_at(*wide, FILE_FLAG_OPEN_REPARSE_POINT);
    if (!opened) return std::unexpected(opened.error());
    return Directory(join(dir.path(), name), std::move(*opened));
  }

  SysResult<Directory> open_parent(const Directory& dir) override {
    std::string parent = parent_of(dir.path());
    auto wide = wide_path(parent);
    if (!wide) return std::unexpected(wide.error());
    auto opened = open_to_look_at(*wide, 0);
    if (!opened) return std::unexpected(opened.error());
    return Directory(std::move(parent), std::move(*opened));
  }

  SysResult<FileInfo> directory_info(const Directory& dir) override {
    if (dir.handle() < 0) return status(dir.path());
    return info_of(handle_of(dir.handle()));
  }

  SysResult<void> remove_directory(const Directory& dir, std::string_view name) override {
    auto wide = wide_path_in(dir, name);
    if (!wide) return std::unexpected(wide.error());
    if (!::RemoveDirectoryW(wide->c_str())) return last_failure();
    return {};
  }

  // A volume mounted in a folder is a reparse point, a link to list_entries
  // and open_subdirectory, so that the volume tells the mount.
  SysResult<uint64_t> mount_of(const Directory& dir, std::string_view name) override {
    auto info = name.empty() ? directory_info(dir) : status_in(dir, name);
    if (!info) return std::unexpected(info.error());
    return info->id.device;
  }

  SysResult<void> try_lock(int file, LockMode mode) override {
    OVERLAPPED at = at_offset(kLockedByte);
    if (::LockFileEx(handle_of(file), lock_flags(mode) | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
      return {};
    }
    return std::unexpected(lock_error(::GetLastError()));
  }

  SysResult<void> lock(int file, LockMode mode) override {
    OVERLAPPED at = at_offset(kLockedByte);
    if (::LockFileEx(handle_of(file), lock_flags(mode), 0, 1, 0, &at)) return {};
    return std::unexpected(lock_error(::GetLastError()));
  }

  void unlock(int file) override {
    OVERLAPPED at = at_offset(kLockedByte);
    ::UnlockFileEx(handle_of(file), 0, 1, 0, &at);
  }

  // The system does not tell who holds a lock.
  std::optional<long> lock_holder(int) override { return std::nullopt; }

  SysResult<Fd> open_directory_lock(const std::string& path) override {
    auto wide = wide_path(join(path, ".lock"));
    if (!wide) return std::unexpected(wide.error());
    Fd file = owned(::CreateFileW(wide->c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_HIDDEN, nullptr));
    if (!file) return last_failure();
    return file;
  }

  long process_id() override { return static_cast<long>(::GetCurrentProcessId()); }

  bool process_is_gone(long pid) override {
    HANDLE opened =
        ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (opened == nullptr) return ::GetLastError() == ERROR_INVALID_PARAMETER;
    Fd process = owned(opened);
    DWORD status = 0;
    return ::GetExitCodeProcess(opened, &status) && status != STILL_ACTIVE;
  }

  SystemError error_of(ErrorKind kind) override {
    switch (kind) {
      case ErrorKind::kNotDirectory:
        return {kind, ERROR_ALREADY_EXISTS};
      case ErrorKind::kCutShort:
        return {kind, ERROR_HANDLE_EOF};
      case ErrorKind::kMountPoint:
        return {kind, ERROR_BUSY};
      default:
        return error(ERROR_FILE_NOT_FOUND);
    }
  }

 private:
  static DWORD lock_flags(LockMode mode) {
    return mode == LockMode::kExclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0;
  }
};

}  // namespace

System& real_system() {
  static WindowsSystem system;
  return system;
}

}  // namespace fs

}  // namespace vorn
