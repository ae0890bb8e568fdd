// The Glicko-2 update of one game between two rated players, each game being
// a rating period of its own. Pure: ratings in, ratings out.
#pragma once

#include "error_chain.h"

// A player's Glicko-2 state on the public scale (centred at 1500).
struct Rating {
  double rating = 1500.0;
  double deviation = 350.0;
  double volatility = 0.06;

  friend bool operator==(const Rating&, const Rating&) = default;
};

namespace glicko2 {

// The first player's result.
enum class Outcome { kWin, kLoss, kDraw };

struct Settings {
  double tau = 0.5;
  double epsilon = 0.000001;
};

struct Ratings {
  Rating first;
  Rating second;
};

// Both players' new ratings, each computed from the pre-game values. Fails
// when the volatility iteration does not converge or a result is not finite.
Result<Ratings> rate_game(const Rating& first, const Rating& second, Outcome outcome,
                          const Settings& settings = {});

}  // namespace glicko2
