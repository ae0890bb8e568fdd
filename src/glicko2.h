// The Glicko-2 update of one game between two rated players, each game being
// a rating period of its own. Pure: ratings in, ratings out; the elementary
// functions are the system maths library's (maths.h).
//
// The arithmetic is fixed step by step (including which operations are fused
// multiply-adds), so results are reproducible to the last bit wherever exp and
// log agree.
#pragma once

#include "error_chain.h"
#include "maths.h"

namespace vorn {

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
// when the maths library cannot be loaded, the volatility iteration does not
// converge or a result is not finite.
Result<Ratings> rate_game(const Rating& first, const Rating& second, Outcome outcome,
                          const Settings& settings = {});

// The steps of one player's update, on the internal scale where
// mu = (rating - kCentre) / kScale and phi = deviation / kScale.
inline constexpr double kScale = 173.7178;
inline constexpr double kCentre = 1500.0;

// The weight g(phi_j) that an opponent's deviation gives their result.
double g(const Maths& m, double opponent_phi);

// The expected score E against an opponent at `opponent_mu` weighted by `g`.
double expected_score(const Maths& m, double mu, double opponent_mu, double g);

// The new volatility sigma' from the Illinois iteration, for a player with
// volatility `sigma` and deviation `phi`, estimated variance `v` and estimated
// improvement `delta`. Fails when either of its loops runs past its limit.
Result<double> new_volatility(const Maths& m, double sigma, double phi, double v, double delta,
                              const Settings& settings);

}  // namespace glicko2

}  // namespace vorn
