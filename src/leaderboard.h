// The leaderboard of the head command: the best-rated players of a pool as a
// box-drawn table, assembled whole in memory, then written at once.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "player.h"
#include "terminfo.h"

namespace vorn {

// The sequences around the text of each cell line. Both empty means plain
// text, which is also what a terminal without a description gets.
struct TableStyle {
  std::string title;  // before a title cell: the blue foreground, if any
  std::string reset;  // after every cell, title or data
};

// Blue titles when the description has setaf, setab and more than 4 colours;
// the reset is sgr0, else sgr with nine zeros, else op, else nothing.
TableStyle table_style(const Terminfo& description);

// The number of rows of a leaderboard whose count is not given.
inline constexpr uint64_t kDefaultTopCount = 5;

// The best `count` (kDefaultTopCount when absent) players, highest rating first; equal
// ratings keep pool order. Ratings that are not numbers sort after all
// others, so every pool has one well-defined order.
std::vector<const Player*> select_top(std::span<const Player> players,
                                      std::optional<uint64_t> count);

// The whole table: titles, then one row per player in the given order.
std::string render_leaderboard(std::span<const Player* const> rows, const TableStyle& style);

}  // namespace vorn
