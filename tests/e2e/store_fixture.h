// What the store's end-to-end tests share: the layout and texts of the files
// vorn writes, comparisons of a sandbox's files, and running commands.
#pragma once

#include <sys/inotify.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "elo_system.h"
#include "harness.h"

namespace vorn {

namespace e2e {

inline const std::string kProjects = ".vorn/projects";
inline const std::string kConfig = ".vorn/config.json";
inline const std::string kNoActive = "{\n  \"active_project\": null\n}";

std::string config_naming(const std::string& name);
std::string data_file(const std::string& project);

// The data file of a pool of new players with these ids.
std::string pool_text(const std::vector<std::string>& ids);

// A path as the context messages show it (in the form the binary names it).
std::string quoted(const std::string& path);

// Everything under the sandbox's home: each entry's kind, mode and content
// (or link target), so that "nothing changed" is one comparison. The empty
// `.lock` files by which the Windows build locks a directory, made once and
// kept, are left out, here and in names_in.
std::map<std::string, std::string> snapshot(const Sandbox& sandbox);

std::vector<std::string> names_in(const std::string& dir);
unsigned mode_of(const std::string& path);
mode_t current_umask();

void expect_outcome(const Outcome& outcome, const std::string& out, const std::string& err,
                    int status, const std::string& label = "");

// Runs a command that must succeed silently on stderr.
void run_ok(const Sandbox& sandbox, std::vector<std::string> args);

// The pool of project club, read back.
EloSystem read_pool(const Sandbox& sandbox);

// A directory made in the sandbox's home whose path is `length` bytes long,
// one component of up to 200 bytes after another (made relative to the one
// above, so that a length near the system's limit can be reached).
std::string directory_of_length(const Sandbox& sandbox, size_t length);

// A pool of `count` new players, as the data file holds it.
std::string large_pool_text(size_t count);

// Reports the events of `mask` (IN_CREATE: a file made; IN_MOVED_TO: one
// renamed into place; IN_MODIFY on a file: it is written) on one directory or
// file, watched from the making of the object.
class FileWatch {
 public:
  explicit FileWatch(const std::string& path, uint32_t mask = IN_CREATE);
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // Whether such an event happens within 30 s: in the directory to a file
  // whose name starts with `prefix`, or to the watched file itself when the
  // prefix is empty.
  bool wait_for(const std::string& prefix);

 private:
  int fd_;
};

// A tmpfs mounted for the length of a test; needs root.
class TmpfsMount {
 public:
  TmpfsMount(const std::string& path, const std::string& options, unsigned long flags = 0);
  ~TmpfsMount();
  bool mounted() const { return mounted_; }
  bool remount_read_only() const;

 private:
  std::string path_;
  bool mounted_;
};

}  // namespace e2e

}  // namespace vorn
