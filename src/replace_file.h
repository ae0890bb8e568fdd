// The save: replaces a file with a new text, atomically and durably where it
// can, on every system the same way, over the system layer (system.h).
//
// The new text goes to a temporary file beside the target
// (temporary_file.h), reaches the disk, and takes the target's name in one
// rename, so that readers see the old content or the new and a failure at
// any point leaves the old file complete. A save writes through links to
// the file they lead to (System::locate), beside which the temporary file
// and the journal lie. Files are named relative to the target's directory,
// so that a target whose path the system takes never fails for the
// temporary file's longer name.
//
// What writing the file in place would keep is kept: an existing file that
// the process may not write is refused (as is one that is not a regular
// file), before anything changes. What the old file is beyond its text
// carries over to the new one before it holds any text (System::carry_over:
// on POSIX its owner and group, permission bits, ACL, the user's extended
// attributes and inode flags; on Windows the hidden, system and encrypted
// attributes, and its DACL), and the new file is its owner's alone until
// then, so that no save grants what the old file did not. Where a rename
// would lose something that cannot carry over (a second hard link; on POSIX
// an owner the process cannot give, an attribute or flag it cannot set, a
// file that is a mount point of its own; on Windows an owner or DACL other
// than a new file's, a named data stream, an attribute a file is not made
// with, or another program holding the file open past a few tries, which
// refuses the move over it but not a copy in place when it shares the
// file's writing), the new text is copied over the file in place, through a
// journal (copy_in_place.h). A journal left by a copy ended midway is
// completed before anything else. Where no temporary file can be made
// beside an existing file (a directory the user may not write), the file is
// written in place with no journal, and a process ended midway leaves it
// torn. A program that holds the file open without sharing even its
// writing (Windows) fails the save after the tries, the old file left whole.
//
// A stop signal (stop_signals.h) during the save removes the temporary file
// before the process ends, and waits while a copy in place is made;
// temporary files of this target left by a process that ended without
// removing them are removed first. The commit point, from which stop
// signals are held until the process exits, is the rename over the target,
// or the rename to the journal (without a journal, the start of the
// overwrite). Once the new text is in place the save has succeeded, whether
// or not the directory could be flushed as well.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "error_chain.h"
#include "system.h"
#include "text_sink.h"

namespace vorn {

namespace fs {

struct WriteError {
  bool creating;  // the new file could not be created (else: writing failed)
  ErrorChain error;
};

// Replaces the file at `path` with the text that `produce` hands, in order,
// to the sink it is given, so that the whole text is never held.
std::expected<void, WriteError> replace_file(const std::string& path,
                                             const std::function<void(const TextSink&)>& produce);

// replace_file of a text held whole.
std::expected<void, WriteError> replace_file(const std::string& path, std::string_view text);

// replace_file on `system`.
std::expected<void, WriteError> replace_file(System& system, const std::string& path,
                                             const std::function<void(const TextSink&)>& produce);

}  // namespace fs

}  // namespace vorn
