// gen_pool COUNT FILE: writes a synthetic pool of COUNT players to FILE.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pool_text.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s COUNT FILE\n", argv[0]);
    return 2;
  }
  std::string text = make_pool_text(std::strtoull(argv[1], nullptr, 10));
  std::FILE* file = std::fopen(argv[2], "wb");
  if (!file || std::fwrite(text.data(), 1, text.size(), file) != text.size() ||
      std::fclose(file) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
