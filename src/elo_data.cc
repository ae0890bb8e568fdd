#include "elo_data.h"

Result<EloSystem> parse_elo_data(std::string_view) { return fail("not implemented"); }
std::string to_json(const EloSystem&) { return {}; }
