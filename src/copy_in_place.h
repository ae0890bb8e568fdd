// Writing a file in place, where a save cannot rename a new file over it
// (replace_file.h): a copy through a journal, and, where no journal can be
// made beside the file, a plain overwrite.
//
// The copy, under an exclusive lock of the file, which readers
// (read_file.h) wait for: the file first grows to the new size, padded with
// spaces, and is flushed, so that a full disk fails the save before the old
// text is touched; then the finished temporary file is renamed to the
// journal ".{name}.pending" beside the file (the commit) and that name
// flushed; then the text is copied, cut to size and flushed, and the journal
// removed. A process ended at any point leaves the old text (perhaps
// followed by spaces, which a reader of JSON reads as nothing) or the
// journal, and the next save or read of the file copies the journal over it
// or reads it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "fd.h"
#include "system.h"
#include "temporary_file.h"

namespace vorn {

namespace fs {

// The journal of a copy in place over the file `name`, beside it.
std::string journal_name(std::string_view name);

struct LeftJournal {
  Fd file;
  FileInfo info;
};

// The journal of the file `name` in `dir`, if there is one: only a regular
// file, never a link, a directory or a device.
std::optional<LeftJournal> open_left_journal(System& system, const Directory& dir,
                                             std::string_view name);

// Finishes the copy in place that a process ended midway left over the open
// file `target` (`name` in `dir`), if it left one: its journal is copied
// over the file and removed. Silent: the next command sees the text that
// the save made.
SysResult<void> complete_left_copy(System& system, int target, const Directory& dir,
                                   std::string_view name);

// Copies the finished and flushed `temporary` over the open file `target`
// (`name` in `dir`) through the journal, as the header says. The commit,
// from which stop signals are held until the process exits, is the rename to
// the journal; they wait while the copy is made.
SysResult<void> copy_in_place(System& system, int target, TemporaryFile& temporary,
                              const Directory& dir, std::string_view name);

// Writes `text` over the open file `target` in place with no journal, where
// none can be made beside it: grown first as copy_in_place does, then
// overwritten. A process ended midway leaves it torn. The commit is the
// start of the overwrite.
SysResult<void> write_in_place(System& system, int target, std::string_view text);

}  // namespace fs

}  // namespace vorn
