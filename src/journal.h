// The journal of a copy in place (copy_in_place.h): a file beside the file
// it is copied over that holds the whole new text, a plain text like the
// file itself, and what tells whether one found there may be taken.
//
// Its name binds it to that file and to the texts on both sides of the
// copy: ".{name}.pending-{index}-{old size}-{old hash}-{new size}-{new hash}"
// in hexadecimal: the file's index (its inode number), the size of the text
// it replaces and the hash (text_hash.h) of that text past its first
// mark_length bytes, which the copy overwrites first (so that a mark torn by
// a power loss still leaves the old text known), and the size and hash of
// the text it holds. The file's device is not in it: the device numbers of
// a Linux machine (a btrfs volume's, a disk's behind device-mapper or USB)
// can change at the reboot that follows a power loss, when the journal is
// needed most; the journal lies beside the file, and the index and the texts
// tie it to that file.
//
// A journal is taken only if it is vorn's own for the file in its present
// state: a regular file with one name (a second name could offer any file of
// the user's), belonging to this process's user or to the file's owner
// (System::owned_by_user_or_owner_of: no other user can make a file that
// belongs to them), named for the file's index, and fitting what the file
// now is: its old text (the mark perhaps torn), the mark of this journal's
// copy, or the new text but perhaps for its first bytes. Any other file by
// such a name, or by the fixed name ".{name}.pending" of older versions, is
// never read in the file's place, never copied over it and never stops a
// save: it is left where it is. A journal of vorn's own for this file that
// fits no state of it is obsolete (the file was saved since through another
// of its names, or put back from a backup), and the next save removes it.
//
// The mark: before it copies the text, the copy overwrites the file's first
// bytes with the journal's mark, a NUL (which no text format reads) and the
// journal's own number, so that the file fails to parse until the copy is
// whole and tells which journal was copying over it: two journals beside two
// names of one file may have been made from one old text. The mark lies
// within both texts, so that it changes the file's size at no point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fd.h"
#include "system.h"

namespace vorn {

namespace fs {

struct JournalBinding {
  uint64_t file_index = 0;
  uint64_t old_size = 0;
  uint64_t old_hash = 0;  // of the old text past its first mark_length() bytes
  uint64_t new_size = 0;
  uint64_t new_hash = 0;  // of the whole new text
  friend bool operator==(const JournalBinding&, const JournalBinding&) = default;
};

// The mark's length at most.
inline constexpr size_t kMarkBytes = 16;

// How many of the file's first bytes the mark covers: kMarkBytes, or as many
// as the shorter of the two texts has.
size_t mark_length(const JournalBinding& binding);

// The bytes of the mark (mark_length of them).
std::string journal_mark(const JournalBinding& binding);

// The journal of a copy in place over the file `name`, bound to `binding`.
std::string journal_name(std::string_view name, const JournalBinding& binding);

// Whether `entry` is named as a journal of the file `name`, and for what.
std::optional<JournalBinding> journal_binding(std::string_view entry, std::string_view name);

// How far the copy from a journal over its file went, as the file shows it.
enum class CopyState {
  kNotBegun,  // the old text, its mark perhaps torn
  kMarked,    // the journal's mark at its start: under way
  kCopied,    // the new text, perhaps but for its first bytes
};

// A journal that may be taken (see the header), open to read.
struct Journal {
  std::string name;
  Fd file;
  JournalBinding binding;
  CopyState state;
};

// A journal of vorn's own, fitting its file's present state, that cannot be
// used: it could not be opened or read, or its text is not the one it was
// named for (it was cut short or changed since).
struct JournalFailure {
  std::string name;
  SystemError error;
};

struct JournalSearch {
  std::optional<Journal> taken;
  std::vector<std::string> obsolete;  // vorn's own for the file, fitting no state of it
};

// The journal beside the open file `file` (`name` in `dir`, whose info is
// `file_info`; open to read) that may be taken, if there is one, and the
// obsolete ones. A directory that cannot be listed holds none.
std::expected<JournalSearch, JournalFailure> find_journal(System& system, const Directory& dir,
                                                          std::string_view name, int file,
                                                          const FileInfo& file_info);

// Whether `text` is the whole text that `journal` was named for.
bool holds_its_text(const Journal& journal, std::string_view text);

// The hash of the bytes of the open file `file` from `begin` to `end`, read
// on after the `prefix` it is to follow.
SysResult<uint64_t> hash_of_file(System& system, int file, uint64_t begin, uint64_t end,
                                 std::string_view prefix = {});

}  // namespace fs

}  // namespace vorn
