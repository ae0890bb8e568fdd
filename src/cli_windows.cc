#include <windows.h>

#include "cli.h"
#include "utf16.h"

// The C runtime's own reading of the UTF-16 command line into arguments, by
// the rules it read the narrow `argv` with (quotes, backslashes).
extern "C" {
struct RuntimeStartupInfo {
  int new_mode;
};
int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int expand_wildcards,
                   RuntimeStartupInfo* info);
}

namespace vorn {

namespace {

// The last component of a program path at either separator, as typed.
std::string last_component(std::string path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  size_t separator = path.find_last_of("/\\");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

}  // namespace

std::vector<std::string> program_arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = nullptr;
  wchar_t** environment = nullptr;
  RuntimeStartupInfo info{0};
  std::vector<std::string> args;
  if (__wgetmainargs(&count, &wide, &environment, 0, &info) == 0 && wide) {
    for (int i = 0; i < count; ++i) args.push_back(from_utf16(wide[i]));
  } else {
    args.assign(argv, argv + argc);  // the code page's reading, for want of another
  }
  if (!args.empty()) args[0] = last_component(std::move(args[0]));
  return args;
}

}  // namespace vorn
