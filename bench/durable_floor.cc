// durable_floor FILE: the least that a durable save of FILE's bytes does, on
// one thread, as the floor that vorn's save is compared with. Reads FILE
// whole, writes the same bytes to a new file beside it, flushes that file,
// renames it over FILE and flushes the directory. The buffer is aligned to
// 2 MiB and advised for huge pages, so that the floor pays as little as the
// kernel allows for fresh memory.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

[[noreturn]] void fail(const std::string& what) {
  std::perror(what.c_str());
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  std::string path = argv[1];
  std::string temporary = path + ".floor-tmp";
  size_t slash = path.rfind('/');
  std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);

  int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (in < 0 || fstat(in, &st) != 0) fail(path);
  size_t size = static_cast<size_t>(st.st_size);
  size_t capacity = (size / kHugePage + 1) * kHugePage;
  char* buffer = static_cast<char*>(std::aligned_alloc(kHugePage, capacity));
  if (!buffer) fail("aligned_alloc");
  madvise(buffer, capacity, MADV_HUGEPAGE);
  size_t have = 0;
  while (have < size) {
    ssize_t n = read(in, buffer + have, size - have);
    if (n <= 0) fail(path);
    have += static_cast<size_t>(n);
  }
  close(in);

  int out = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) fail(temporary);
  for (size_t done = 0; done < size;) {
    ssize_t n = write(out, buffer + done, size - done);
    if (n <= 0) fail(temporary);
    done += static_cast<size_t>(n);
  }
  if (fsync(out) != 0 || close(out) != 0) fail(temporary);
  if (rename(temporary.c_str(), path.c_str()) != 0) fail(path);
  int dir = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || fsync(dir) != 0) fail(directory);
  close(dir);
  std::free(buffer);
  return 0;
}
