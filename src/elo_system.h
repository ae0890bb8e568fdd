// The rating pool of one project: its players in the order of addition, and
// the operations of the rating commands (add, vs, head, info) on it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "error_chain.h"
#include "leaderboard.h"
#include "player.h"
#include "vs_result.h"

namespace vorn {

// What an operation of a rating command has to tell, one message per write.
// A refusal changes nothing and is true at once; the report of a change is
// true only once the pool is saved, so the caller prints it after the save.
struct PoolReport {
  std::vector<std::string> messages;
  bool changed = false;

  friend bool operator==(const PoolReport&, const PoolReport&) = default;
};

using PlayerList = std::vector<Player>;

// What an operation below uses of a pool: the first player of each id it
// names, and the best players by rating that it shows. A data file that
// stands as vorn writes it is read for these players alone (elo_data.h):
// each operation does on them what it does on the whole pool.
struct PlayerQuery {
  std::vector<std::string_view> ids;
  uint64_t best = 0;
  bool to_write = false;  // the pool is saved afterwards

  static PlayerQuery add_player(std::string_view id) { return {{id}, 0, true}; }
  static PlayerQuery record_game(std::string_view id1, std::string_view id2) {
    return {{id1, id2}, 0, true};
  }
  static PlayerQuery print_top(std::optional<uint64_t> count) {
    return {{}, count.value_or(kDefaultTopCount), false};
  }
  static PlayerQuery print_info(std::string_view id) { return {{id}, 0, false}; }
};

struct EloSystem {
  PlayerList players;

  // The first player whose id equals `id` byte for byte, or null.
  Player* find(std::string_view id);
  const Player* find(std::string_view id) const;

  // Appends a new player unless the id is taken, and tells which happened.
  PoolReport add_player(std::string_view id);

  // Counts one game and updates both ratings, and tells the changes, or the
  // refusal when a player is missing or plays against themselves. Fails,
  // changing nothing, when a counter is full or a new rating is not finite.
  Result<PoolReport> record_game(std::string_view id1, VsResult result, std::string_view id2);

  // Prints the leaderboard of the best `count` players (5 when absent).
  Status print_top(std::optional<uint64_t> count) const;

  // Prints one player's statistics line, or that the player is not found.
  Status print_info(std::string_view id) const;

  friend bool operator==(const EloSystem&, const EloSystem&) = default;
};

}  // namespace vorn
