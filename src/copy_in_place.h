// Writing a file in place, where a save cannot rename a new file over it
// (replace_file.h): a copy through a journal (journal.h), and, where no
// journal can be made beside the file, a plain overwrite.
//
// The copy, under an exclusive lock of the file, which readers
// (read_file.h) wait for:
// 1. the text it replaces is hashed, for the journal's name, and the room
//    for a larger new text is taken without changing the file's size
//    (System::reserve), so that a full disk fails the save before the old
//    text is touched, where the file system takes room ahead;
// 2. the finished temporary file is renamed to the journal and that name
//    flushed: the commit. From here on the save has happened: a failure
//    afterwards (a full disk where no room could be taken ahead, an I/O
//    error) leaves the journal for the next command and is not reported;
// 3. the journal's mark is written over the file's first bytes and flushed:
//    the file no longer parses, by any of its names;
// 4. the new text past the mark is copied, the file cut to its size and
//    flushed;
// 5. the new text's first bytes are written over the mark and flushed: the
//    file is whole;
// 6. the journal is removed and the directory flushed.
// Nothing grows the file before the commit, so that no power loss leaves
// the old text followed by what a size that reached the disk before its
// data holds. A process ended at any point (a kill, a crash, a power loss
// and whatever of the unflushed writes reached the disk) leaves the old text
// whole, or the journal beside a file that does not parse or holds the new
// text already, perhaps but for its first bytes: the next command that
// reads or saves the file completes the copy from where the file shows it
// stopped, or, where it may not write the file, reads the journal in its
// place. A file whose set-user-id or set-group-id bits the writes cleared
// gets them back where the process may set them (its owner's).
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "journal.h"
#include "system.h"
#include "temporary_file.h"

namespace vorn {

namespace fs {

// Finishes the copy in place that a process left over the open file
// `target` (`name` in `dir`, open to read and write), taking its exclusive
// lock, if it left a journal that may be taken (journal.h); obsolete
// journals of vorn's own go. Silent: the next command sees the text that
// the save made. Fails where that journal cannot be read, or is not whole
// while the file is no longer its old text (the failure naming it), or
// where the copy fails (the failure's name empty): the journal then stays.
std::expected<void, JournalFailure> complete_left_copy(System& system, int target,
                                                       const Directory& dir, std::string_view name);

// Copies the finished and flushed `temporary`, whose text hashes to
// `new_hash` (text_hash.h), over the open file `target` (`name` in `dir`,
// open to read and write) through the journal, as the header says. The
// commit, from which stop signals are held until the process exits, is the
// rename to the journal; a failure before it leaves the file as it was and
// is returned, and none after it is.
SysResult<void> copy_in_place(System& system, int target, TemporaryFile& temporary,
                              uint64_t new_hash, const Directory& dir, std::string_view name);

// Writes `text` over the open file `target` in place with no journal, where
// none can be made beside it: the room taken as copy_in_place takes it,
// then overwritten, its first byte a NUL until the rest is written, so that
// a process ended midway leaves a file that is torn but never parses. The
// commit is the start of the overwrite.
SysResult<void> write_in_place(System& system, int target, std::string_view text);

}  // namespace fs

}  // namespace vorn
