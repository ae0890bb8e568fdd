// The temporary file of a save: a new file beside its target that holds the
// new text until it takes the target's name (replace_file.h) or becomes its
// journal (copy_in_place.h), and is removed otherwise, by the object's end
// or, when a stop signal ends the process, by its handler
// (stop_signals.h). Temporary files that a process left when it ended
// without removing them (SIGKILL, a crash, a power loss) are removed by the
// next save of their target.
//
// A temporary file of the file `name` is named ".{name}.tmp-{pid}-{n}" in
// its directory, with the id of the process that writes it, which holds its
// lock until the file is renamed or removed.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "fd.h"
#include "file_lock.h"
#include "system.h"

namespace vorn {

namespace fs {

class TemporaryFile {
 public:
  // A new, empty file beside the file `target` of `dir` (which must outlive
  // it), made as a new file beside `like` is (System::create_exclusive),
  // locked against the removal of stale ones by other processes, and
  // registered for removal by a stop signal.
  static SysResult<TemporaryFile> create(System& system, const Directory& dir,
                                         std::string_view target, const FileInfo* like);

  TemporaryFile(TemporaryFile&& other) noexcept;
  TemporaryFile& operator=(TemporaryFile&&) = delete;
  ~TemporaryFile();

  int handle() const { return file_.get(); }

  // Gives the file the name `name` in its directory: the commit of a save,
  // from which the stop signals are held until the process exits. After a
  // failure it stays a temporary file.
  SysResult<void> rename_to(std::string_view name);

  // Closes the file, once it has a name of its own.
  void close();

 private:
  TemporaryFile(System& system, const Directory& dir, std::string name)
      : system_(&system), dir_(&dir), name_(std::move(name)) {}

  System* system_;
  const Directory* dir_;
  std::string name_;
  Fd file_;
  FileLock lock_;
  // The path that a stop signal removes, in place while it is registered.
  std::unique_ptr<const std::string> registered_;
  bool owned_ = true;  // removed when the object goes
};

// Removes the temporary files of the file `target` in `dir` that no process
// is writing: their writer is gone, and no process holds the lock that each
// writer holds on its own; only files, never a directory or a link. Best
// effort: a directory that cannot be listed keeps them.
void remove_stale_temporaries(System& system, const Directory& dir, std::string_view target);

}  // namespace fs

}  // namespace vorn
