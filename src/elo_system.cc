#include "elo_system.h"

#include <algorithm>
#include <limits>

#include "leaderboard.h"
#include "number_format.h"
#include "output.h"
#include "terminfo_search.h"

namespace vorn {

namespace {

constexpr uint32_t kCounterMax = std::numeric_limits<uint32_t>::max();

// The counter one side of a game adds to.
struct Tally {
  // A pointer to member lets the same check and increment serve wins, losses and ties.
  uint32_t Player::*counter;
  const char* name;
};

// What an outcome, seen from the first player, counts and scores.
struct GameEffect {
  Tally first;
  Tally second;
  glicko2::Outcome outcome;
};

// Reads the result from the first player's side: lt gives the first a loss, the second a win, and
// the rating a loss.
GameEffect effect_of(VsResult result) {
  constexpr Tally kWin{&Player::wins, "wins"};
  constexpr Tally kLoss{&Player::losses, "losses"};
  constexpr Tally kTie{&Player::ties, "ties"};
  switch (result) {
    case VsResult::gt:
      return {kWin, kLoss, glicko2::Outcome::kWin};
    case VsResult::lt:
      return {kLoss, kWin, glicko2::Outcome::kLoss};
    case VsResult::eq:
      return {kTie, kTie, glicko2::Outcome::kDraw};
  }
  // A value outside the three cases counts as a tie.
  return {kTie, kTie, glicko2::Outcome::kDraw};
}

// Expects the player to be updated already. The difference is taken before formatting, so it may
// differ in the last digit from that of the two printed ratings.
std::string change_line(const Player& player, double old_rating) {
  double new_rating = player.rating.rating;
  return "Player " + player.id + " ELO: " + format_fixed(old_rating, 2) + " -> " +
         format_fixed(new_rating, 2) + " (\u0394" + format_fixed(new_rating - old_rating, 2) +
         ")\n";
}

}  // namespace

// Searches in order of addition. The pointer is valid until the vector grows.
Player* EloSystem::find(std::string_view id) {
  auto it = std::ranges::find(players, id, &Player::id);
  return it == players.end() ? nullptr : &*it;
}

const Player* EloSystem::find(std::string_view id) const {
  // The cast is sound because the search modifies nothing, and the result is const again.
  return const_cast<EloSystem*>(this)->find(id);
}

PoolReport EloSystem::add_player(std::string_view id) {
  if (find(id)) return {{"Player with ID '" + std::string(id) + "' already exists.\n"}};
  Player player;
  player.id = id;
  players.push_back(std::move(player));
  return {{"Player with ID '" + std::string(id) + "' added.\n"}, /*changed=*/true};
}

Result<PoolReport> EloSystem::record_game(std::string_view id1, VsResult result,
                                          std::string_view id2) {
  Player* first = find(id1);
  Player* second = find(id2);
  if (!first || !second) return PoolReport{{"Both players must exist before recording a game.\n"}};
  if (first == second) return PoolReport{{"A player cannot play against themselves.\n"}};

  // Everything that can refuse the game runs before anything changes, and a
  // failure keeps the caller from saving, so the file stays as it was.
  GameEffect effect = effect_of(result);
  for (auto [player, tally] : {std::pair{first, effect.first}, {second, effect.second}}) {
    if (player->*tally.counter == kCounterMax) {
      return std::unexpected(ErrorChain::context(
          "Failed to record the game",
          ErrorChain("The " + std::string(tally.name) + " counter of player '" + player->id +
                     "' is at its maximum of " + std::to_string(kCounterMax))));
    }
  }
  Result<glicko2::Ratings> rated =
      glicko2::rate_game(first->rating, second->rating, effect.outcome);
  if (!rated) {
    return std::unexpected(
        ErrorChain::context("Failed to record the game", std::move(rated.error())));
  }

  double old_first = first->rating.rating;
  double old_second = second->rating.rating;
  ++(first->*effect.first.counter);
  ++(second->*effect.second.counter);
  first->rating = rated->first;
  second->rating = rated->second;

  return PoolReport{
      {"Game recorded!\n", change_line(*first, old_first), change_line(*second, old_second)},
      /*changed=*/true};
}

Status EloSystem::print_top(std::optional<uint64_t> count) const {
  std::optional<Terminfo> terminal = stdout_terminal_description();
  TableStyle style = terminal ? table_style(*terminal) : TableStyle{};
  return print(render_leaderboard(select_top(players, count), style));
}

Status EloSystem::print_info(std::string_view id) const {
  const Player* player = find(id);
  if (!player) return print("Player with ID '" + std::string(id) + "' not found.\n");
  return print("Player: " + player->id +
               " | ELO: " + std::to_string(round_half_away(player->rating.rating)) + " | Wins: " +
               std::to_string(player->wins) + " | Losses: " + std::to_string(player->losses) +
               " | Ties: " + std::to_string(player->ties) + "\n");
}

}  // namespace vorn
