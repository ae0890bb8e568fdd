// The players array of a large data file, read in parts on several threads,
// each part by the same reader that reads the file in one pass: the parts are
// cut at line ends between players (a raw line end stands only between
// tokens), each is read by a reader of its own, and the players are joined
// in order. Parts that do not join up where the next begins (a cut inside
// some other array) or a fault anywhere leave the array to be read in one
// pass, which tells the fault; so the pool is always the one of one pass.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "elo_system.h"
#include "json_reader.h"

namespace vorn {

// A player takes at least this many bytes of a file in the written form, so
// a list reserved for this many never grows again while reading one.
// Capacity that stays unused is never touched, and a large allocation's
// untouched pages cost no memory.
inline constexpr size_t kLeastWrittenPlayerBytes = 180;

// Reads one player at the reader's cursor.
using ReadPlayer = bool (*)(json::Reader& reader, Player& player);

// Reads the players array at `reader`'s cursor, in `text`, in up to `parts`
// parts shared out among up to `threads` threads (this one among them) into
// `players`, leaving the cursor past the array. False, with no diagnostic to
// tell, when any part fails or does not end where the next begins: the array
// is then to be read in one pass.
bool read_players_in_parts(json::Reader& reader, std::string_view text, size_t parts,
                           size_t threads, ReadPlayer read_player, PlayerList& players);

}  // namespace vorn
