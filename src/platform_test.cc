#include "platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace vorn {
namespace {

// What taskset does to a process: its affinity mask, not the machine, counts.
TEST(PlatformTest, UsableCpusFollowTheAffinityMask) {
#if defined(__linux__) && !defined(VORN_POSIX_ONLY)
  cpu_set_t mask;
  ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
  int first = 0;
  while (!CPU_ISSET(first, &mask)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(usable_cpus(), 1u);
  ASSERT_EQ(sched_setaffinity(0, sizeof mask, &mask), 0);
#else
  GTEST_SKIP() << "this build has no affinity masks: usable_cpus() counts the machine's CPUs";
#endif
}

// Every size is usable to its last byte; from a MiB on the buffer starts on
// a huge page, so that whole huge pages back it.
TEST(PlatformTest, AllocatesInHugePagesFromAMegabyteOn) {
  for (size_t size : {size_t{0}, size_t{100}, size_t{1} << 20, (size_t{3} << 20) + 5}) {
    char* bytes = static_cast<char*>(allocate_in_huge_pages(size));
    ASSERT_NE(bytes, nullptr) << size;
    std::memset(bytes, 'x', size);
    if (size >= size_t{1} << 20) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes) % (size_t{2} << 20), 0u) << size;
    }
    std::free(bytes);
  }
}

// Starting the writeback of a file's pieces leaves its content as written,
// whatever the range, and a flush afterwards succeeds.
TEST(PlatformTest, StartingWritebackLeavesTheFileAsWritten) {
  char path[] = "/tmp/vorn-platform-XXXXXX";
  int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  std::string text(300000, 'x');
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  start_writeback(fd, 0, 100000);
  start_writeback(fd, 100000, 1 << 20);  // past the end
  start_writeback(fd, 0, 0);
  EXPECT_EQ(::fsync(fd), 0);
  std::string back(text.size() + 1, '\0');
  EXPECT_EQ(::pread(fd, back.data(), back.size(), 0), static_cast<ssize_t>(text.size()));
  back.resize(text.size());
  EXPECT_EQ(back, text);
  ::close(fd);
  ::unlink(path);
}

// Every way of telling mounts apart tells /proc, a mount of its own, from
// the directory it is mounted in, follows a link only when asked, and looks
// at an open directory itself; the two mount ids (statx's, /proc's) are one
// numbering.
TEST(PlatformTest, MountsAreToldApart) {
  struct stat root, proc;
  if (::stat("/", &root) != 0 || ::stat("/proc", &proc) != 0 || root.st_dev == proc.st_dev) {
    GTEST_SKIP() << "/proc is not mounted";
  }
  char dir[] = "/tmp/vorn-platform-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  ASSERT_EQ(::symlink("/proc", (std::string(dir) + "/link").c_str()), 0);
  int opened = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(opened, 0);
  std::vector<MountIdentity> ways = {MountIdentity::kDevice};
#if defined(__linux__) && !defined(VORN_POSIX_ONLY)
  ways.push_back(MountIdentity::kOpenFile);
  if (mount_identity() == MountIdentity::kStatx) ways.push_back(MountIdentity::kStatx);
#endif
  std::vector<uint64_t> proc_ids;
  for (MountIdentity way : ways) {
    const int label = static_cast<int>(way);
    uint64_t of_dir = 0, of_link = 0, through_link = 0, of_proc = 0;
    ASSERT_EQ(mount_of(opened, "", false, way, of_dir), 0) << label;
    ASSERT_EQ(mount_of(opened, "link", false, way, of_link), 0) << label;
    ASSERT_EQ(mount_of(opened, "link", true, way, through_link), 0) << label;
    ASSERT_EQ(mount_of(AT_FDCWD, "/proc", false, way, of_proc), 0) << label;
    EXPECT_EQ(of_link, of_dir) << label;
    EXPECT_EQ(through_link, of_proc) << label;
    EXPECT_NE(of_proc, of_dir) << label;
    if (way != MountIdentity::kDevice) proc_ids.push_back(of_proc);
    uint64_t none = 0;
    EXPECT_EQ(mount_of(opened, "missing", false, way, none), ENOENT) << label;
  }
  if (proc_ids.size() == 2) {
    EXPECT_EQ(proc_ids[0], proc_ids[1]);
  }
  ::close(opened);
  ::unlink((std::string(dir) + "/link").c_str());
  ::rmdir(dir);
}

}  // namespace
}  // namespace vorn
