// The data file elo_data.json of a project: an EloSystem as text and back.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "elo_system.h"
#include "error_chain.h"
#include "text_sink.h"

namespace vorn {

// Any text, read whole in one pass: fails with exactly one JSON diagnostic
// ("... at line L column C").
Result<EloSystem> parse_elo_data(std::string_view text);

// A pool as a command reads it from its data file's text. A text that
// stands exactly as the writer writes it (written_pool.h) is read for the
// players the command asks for alone, the rest of it checked without being
// decoded; any other text is read whole. Either way, it is read or fails
// exactly as parse_elo_data reads it or fails.
struct PoolRead {
  // The players read, in pool order: every one (`whole`), or those asked
  // for.
  EloSystem pool;
  bool whole = true;
  // Unless whole, where each of pool's players stood in the text, from the
  // line end before its '{' to past its '}', and the line end before the
  // array's ']', where players added after them go.
  std::vector<std::pair<size_t, size_t>> records;
  size_t array_end = 0;
};
Result<PoolRead> read_pool(std::string_view text, const PlayerQuery& query);

// The pretty-printed file text; cannot fail (non-finite numbers become null).
std::string to_json(const EloSystem& pool);

// The same text handed to `sink` in pieces, for pools too large to hold
// twice in memory.
void write_json(const EloSystem& pool, const TextSink& sink);

// The text of the pool read from `text` as `read`, its players as they are
// now, handed to `sink` in pieces: what write_json writes for the whole
// pool. Unless the read was whole, the text of the players not read is
// handed on as it stands (it is what the writer writes for them): only the
// players read are written anew, and those added after them.
void write_json(std::string_view text, const PoolRead& read, const TextSink& sink);

}  // namespace vorn
