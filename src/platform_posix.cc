#include "platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <thread>

#if defined(__linux__) && !defined(VORN_POSIX_ONLY)
#define VORN_LINUX 1
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "fd.h"
#endif

namespace vorn {

size_t usable_cpus() {
#ifdef VORN_LINUX
  cpu_set_t mask;
  if (sched_getaffinity(0, sizeof mask, &mask) == 0) return static_cast<size_t>(CPU_COUNT(&mask));
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

void* allocate_in_huge_pages(size_t size) {
  constexpr size_t kLeastHugePageBuffer = size_t{512} << 10;
  constexpr size_t kHugePage = size_t{2} << 20;
  void* bytes = nullptr;
  if (size >= kLeastHugePageBuffer) {
    size_t whole_pages = (size + kHugePage - 1) / kHugePage * kHugePage;
    bytes = std::aligned_alloc(kHugePage, whole_pages);
#ifdef VORN_LINUX
    // The common huge page size; on systems with another one, the advice
    // covers fewer or misaligned pages and the kernel rounds it as it may.
    if (bytes) ::madvise(bytes, whole_pages, MADV_HUGEPAGE);
#endif
  } else {
    bytes = std::malloc(std::max<size_t>(size, 1));
  }
  if (!bytes) throw std::bad_alloc();
  return bytes;
}

void flush_file_system([[maybe_unused]] int fd) {
#ifdef VORN_LINUX
  ::syncfs(fd);
#else
  ::sync();
#endif
}

void start_writeback([[maybe_unused]] int fd, [[maybe_unused]] off_t offset,
                     [[maybe_unused]] size_t size) {
#ifdef VORN_LINUX
  ::sync_file_range(fd, offset, static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
#endif
}

int reserve_space([[maybe_unused]] int fd, [[maybe_unused]] off_t size) {
#ifdef VORN_LINUX
  for (;;) {
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) == 0) return 0;
    if (errno != EINTR) return errno;
  }
#else
  return EOPNOTSUPP;
#endif
}

int open_directory_to_name_in(const char* path) {
#ifdef VORN_LINUX
  return ::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
  return ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
}

#ifdef VORN_LINUX
namespace {

constexpr const char* kAccessAcl = "system.posix_acl_access";

// The value of attribute `name` of `fd` into `value`: 0 or the error number
// (ENODATA: no such attribute).
int get_attribute(int fd, const char* name, std::string& value) {
  for (;;) {
    ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
    if (size < 0) return errno;
    value.resize(static_cast<size_t>(size));
    size = ::fgetxattr(fd, name, value.data(), value.size());
    if (size >= 0) {
      value.resize(static_cast<size_t>(size));
      return 0;
    }
    if (errno != ERANGE) return errno;  // grown meanwhile: asked again
  }
}

// The names of `fd`'s attributes, each ended by a NUL: 0 or the error number.
int list_attributes(int fd, std::string& names) {
  for (;;) {
    ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) return errno;
    names.resize(static_cast<size_t>(size));
    size = ::flistxattr(fd, names.data(), names.size());
    if (size >= 0) {
      names.resize(static_cast<size_t>(size));
      return 0;
    }
    if (errno != ERANGE) return errno;
  }
}

bool unsupported(int error) { return error == ENOTSUP || error == ENOSYS; }

}  // namespace
#endif

int carry_extended_attributes([[maybe_unused]] int from, [[maybe_unused]] int to) {
#ifdef VORN_LINUX
  std::string value;
  int acl = get_attribute(from, kAccessAcl, value);
  if (acl == 0) {
    if (::fsetxattr(to, kAccessAcl, value.data(), value.size(), 0) != 0) return errno;
  } else if (acl == ENODATA || unsupported(acl)) {
    if (::fremovexattr(to, kAccessAcl) != 0 && errno != ENODATA && !unsupported(errno)) {
      return errno;
    }
  } else {
    return acl;
  }
  std::string names;
  if (int listed = list_attributes(from, names); listed != 0) {
    return unsupported(listed) ? 0 : listed;
  }
  for (size_t at = 0; at < names.size();) {
    std::string name(names.c_str() + at);
    at += name.size() + 1;
    if (!std::string_view(name).starts_with("user.")) continue;
    if (int got = get_attribute(from, name.c_str(), value); got != 0) {
      if (got == ENODATA) continue;  // removed meanwhile
      return got;
    }
    if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) return errno;
  }
#endif
  return 0;
}

int carry_inode_flags([[maybe_unused]] int from, [[maybe_unused]] int to) {
#ifdef VORN_LINUX
  constexpr int kCarried =
      (FS_FL_USER_MODIFIABLE | FS_NOCOW_FL) & ~(FS_IMMUTABLE_FL | FS_APPEND_FL);
  int old_flags = 0, new_flags = 0;
  if (::ioctl(from, FS_IOC_GETFLAGS, &old_flags) != 0) return 0;  // none on this file system
  if (::ioctl(to, FS_IOC_GETFLAGS, &new_flags) != 0) return errno;
  if ((old_flags & kCarried) == (new_flags & kCarried)) return 0;
  int wanted = (new_flags & ~kCarried) | (old_flags & kCarried);
  if (::ioctl(to, FS_IOC_SETFLAGS, &wanted) != 0) return errno;
#endif
  return 0;
}

#ifdef VORN_LINUX
namespace {

// A stream of a file the system tells of (in /proc), closed when it goes.
using ProcFile = std::unique_ptr<FILE, int (*)(FILE*)>;

ProcFile open_proc_file(const char* path) { return ProcFile(std::fopen(path, "re"), &std::fclose); }

// The mount id of the open file `fd` as /proc/self/fdinfo tells it: 0, or
// the error number (ENOTSUP where it tells none).
int mount_id_in_fdinfo(int fd, uint64_t& id) {
  std::string path = "/proc/self/fdinfo/" + std::to_string(fd);
  const ProcFile info = open_proc_file(path.c_str());
  if (!info) return errno;
  int error = ENOTSUP;
  char line[256];
  while (error != 0 && std::fgets(line, sizeof line, info.get())) {
    unsigned long long mount;
    if (std::sscanf(line, "mnt_id: %llu", &mount) == 1) {
      id = mount;
      error = 0;
    }
  }
  return error;
}

}  // namespace
#endif

MountIdentity mount_identity() {
#ifdef VORN_LINUX
  static const MountIdentity way = [] {
    struct statx told;
    if (::statx(AT_FDCWD, "/", 0, STATX_MNT_ID, &told) == 0 && (told.stx_mask & STATX_MNT_ID)) {
      return MountIdentity::kStatx;
    }
    const Fd root(::open("/", O_PATH | O_CLOEXEC));
    uint64_t id;
    bool in_fdinfo = root && mount_id_in_fdinfo(root.get(), id) == 0;
    return in_fdinfo ? MountIdentity::kOpenFile : MountIdentity::kDevice;
  }();
  return way;
#else
  return MountIdentity::kDevice;
#endif
}

int mount_of(int dir, const char* name, bool follow_link, [[maybe_unused]] MountIdentity way,
             uint64_t& id) {
  const bool itself = *name == '\0';
#ifdef VORN_LINUX
  if (way == MountIdentity::kStatx) {
    struct statx told;
    // The mount is the system's own to tell: a network file system is not
    // asked (AT_STATX_DONT_SYNC).
    int flags = AT_STATX_DONT_SYNC;
    if (itself) {
      flags |= AT_EMPTY_PATH;
    } else if (!follow_link) {
      flags |= AT_SYMLINK_NOFOLLOW;
    }
    if (::statx(dir, name, flags, STATX_MNT_ID, &told) != 0) return errno;
    if (!(told.stx_mask & STATX_MNT_ID)) return ENOTSUP;
    id = told.stx_mnt_id;
    return 0;
  }
  if (way == MountIdentity::kOpenFile) {
    const Fd opened(
        itself ? -1 : ::openat(dir, name, O_PATH | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW)));
    int file = itself ? dir : opened.get();
    if (file < 0) return errno;
    return mount_id_in_fdinfo(file, id);
  }
#endif
  struct stat st;
  int looked =
      itself ? ::fstat(dir, &st) : ::fstatat(dir, name, &st, follow_link ? 0 : AT_SYMLINK_NOFOLLOW);
  if (looked != 0) return errno;
  id = static_cast<uint64_t>(st.st_dev);
  return 0;
}

std::optional<long> lock_holder([[maybe_unused]] int fd) {
#ifdef VORN_LINUX
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::nullopt;
  const ProcFile locks = open_proc_file("/proc/locks");
  if (!locks) return std::nullopt;
  std::optional<long> holder;
  char line[256];
  while (!holder && std::fgets(line, sizeof line, locks.get())) {
    // "1: FLOCK  ADVISORY  WRITE 1234 fd:01:5678 0 EOF"; a waiter's line has
    // "->" before FLOCK, and so does not match.
    long pid;
    unsigned major_number, minor_number;
    unsigned long inode;
    if (std::sscanf(line, "%*d: FLOCK %*s %*s %ld %x:%x:%lu", &pid, &major_number, &minor_number,
                    &inode) == 4 &&
        pid > 0 && major_number == major(st.st_dev) && minor_number == minor(st.st_dev) &&
        inode == st.st_ino) {
      holder = pid;
    }
  }
  return holder;
#else
  return std::nullopt;
#endif
}

}  // namespace vorn
