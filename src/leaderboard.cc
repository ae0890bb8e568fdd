#include "elo_system.h"

void EloSystem::print_top(std::optional<uint64_t>) const {}
