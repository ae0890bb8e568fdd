#include "platform.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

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

}  // namespace
}  // namespace vorn
