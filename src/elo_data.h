// The data file elo_data.json of a project: an EloSystem as text and back.
#pragma once

#include <string>
#include <string_view>

#include "elo_system.h"
#include "error_chain.h"
#include "json.h"

// Fails with exactly one JSON diagnostic ("... at line L column C"). A large
// text is read in parts on several threads, with the pool or the diagnostic
// that one pass over it gives.
Result<EloSystem> parse_elo_data(std::string_view text);

// The pretty-printed file text; cannot fail (non-finite numbers become null).
std::string to_json(const EloSystem& pool);

// The same text handed to `sink` in pieces, for pools too large to hold
// twice in memory.
void write_json(const EloSystem& pool, const json::TextSink& sink);
