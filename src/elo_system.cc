#include "elo_system.h"

#include <algorithm>
#include <limits>

#include "number_format.h"
#include "output.h"

namespace {

constexpr uint32_t kCounterMax = std::numeric_limits<uint32_t>::max();

struct Counts {
  uint32_t Player::*first;
  uint32_t Player::*second;
  glicko2::Outcome outcome;
};

Counts counts_for(VsResult result) {
  switch (result) {
    case VsResult::gt:
      return {&Player::wins, &Player::losses, glicko2::Outcome::kWin};
    case VsResult::lt:
      return {&Player::losses, &Player::wins, glicko2::Outcome::kLoss};
    case VsResult::eq:
      break;
  }
  return {&Player::ties, &Player::ties, glicko2::Outcome::kDraw};
}

const char* counter_name(uint32_t Player::*counter) {
  if (counter == &Player::wins) return "wins";
  if (counter == &Player::losses) return "losses";
  return "ties";
}

std::string change_line(const Player& player, double old_rating) {
  double new_rating = player.rating.rating;
  return "Player " + player.id + " ELO: " + format_fixed(old_rating, 2) + " -> " +
         format_fixed(new_rating, 2) + " (\u0394" + format_fixed(new_rating - old_rating, 2) +
         ")\n";
}

}  // namespace

Player* EloSystem::find(std::string_view id) {
  auto it = std::ranges::find(players, id, &Player::id);
  return it == players.end() ? nullptr : &*it;
}

const Player* EloSystem::find(std::string_view id) const {
  return const_cast<EloSystem*>(this)->find(id);
}

Status EloSystem::add_player(std::string_view id) {
  if (find(id)) {
    print("Player with ID '" + std::string(id) + "' already exists.\n");
    return {};
  }
  Player player;
  player.id = id;
  players.push_back(std::move(player));
  print("Player with ID '" + std::string(id) + "' added.\n");
  return {};
}

Status EloSystem::record_game(std::string_view id1, VsResult result, std::string_view id2) {
  Player* first = find(id1);
  Player* second = find(id2);
  if (!first || !second) {
    print("Both players must exist before recording a game.\n");
    return {};
  }
  if (first == second) {
    print("A player cannot play against themselves.\n");
    return {};
  }

  // Everything is checked before anything changes, so a refused game leaves
  // the pool (and, since main then saves nothing, the file) as it was.
  Counts counts = counts_for(result);
  for (auto [player, counter] : {std::pair{first, counts.first}, {second, counts.second}}) {
    if (player->*counter == kCounterMax) {
      return fail("Cannot record the game: the " + std::string(counter_name(counter)) +
                  " of player '" + player->id + "' would exceed " + std::to_string(kCounterMax));
    }
  }
  auto rated = glicko2::rate_game(first->rating, second->rating, counts.outcome);
  if (!rated) {
    return std::unexpected(ErrorChain::context("Cannot record the game", std::move(rated.error())));
  }

  double old_first = first->rating.rating;
  double old_second = second->rating.rating;
  ++(first->*counts.first);
  ++(second->*counts.second);
  first->rating = rated->first;
  second->rating = rated->second;

  print("Game recorded!\n");
  print(change_line(*first, old_first));
  print(change_line(*second, old_second));
  return {};
}

void EloSystem::print_info(std::string_view id) const {
  const Player* player = find(id);
  if (!player) {
    print("Player with ID '" + std::string(id) + "' not found.\n");
    return;
  }
  print("Player: " + player->id +
        " | ELO: " + std::to_string(round_half_away(player->rating.rating)) + " | Wins: " +
        std::to_string(player->wins) + " | Losses: " + std::to_string(player->losses) +
        " | Ties: " + std::to_string(player->ties) + "\n");
}
