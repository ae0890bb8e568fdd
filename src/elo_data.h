// The data file elo_data.json of a project: an EloSystem as text and back.
#pragma once

#include <string>
#include <string_view>

#include "elo_system.h"
#include "error_chain.h"
#include "text_sink.h"

namespace vorn {

// Fails with exactly one JSON diagnostic ("... at line L column C"). The
// players array is read in up to `parts` parts on up to as many threads, one
// per usable CPU at most; whatever their number, the pool or the diagnostic
// is the one that one pass over the text gives.
Result<EloSystem> parse_elo_data(std::string_view text, size_t parts);

// In parts of 256 KiB on a thread per usable CPU for a large text (a very
// large one in one part per thread), else in one pass.
Result<EloSystem> parse_elo_data(std::string_view text);

// How many texts read in parts have been read again in one pass in this
// process, their parts not joining up or one of them failing: for the tests,
// which show that a well-formed file never is (it would read the same, only
// slower).
size_t texts_read_again_in_one_pass();

// The pretty-printed file text; cannot fail (non-finite numbers become null).
std::string to_json(const EloSystem& pool);

// The same text handed to `sink` in pieces, for pools too large to hold
// twice in memory. Large pools are formatted in parts on up to `threads`
// threads, each part handed on in order as soon as the ones before it are.
void write_json(const EloSystem& pool, const TextSink& sink, size_t threads);

// With a few threads for a large pool (several parts of 1024 players), else
// one.
void write_json(const EloSystem& pool, const TextSink& sink);

}  // namespace vorn
