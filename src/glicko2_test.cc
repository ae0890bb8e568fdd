#include "glicko2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vorn {

namespace glicko2 {
namespace {

const Rating kNew{1500.0, 350.0, 0.06};

Ratings rated(const Rating& first, const Rating& second, Outcome outcome) {
  Result<Ratings> result = rate_game(first, second, outcome);
  EXPECT_TRUE(result.has_value()) << result.error().message();
  return result.value_or(Ratings{});
}

TEST(Glicko2Test, WinBetweenNewPlayers) {
  Ratings r = rated(kNew, kNew, Outcome::kWin);
  EXPECT_NEAR(r.first.rating, 1662.31, 0.005);
  EXPECT_NEAR(r.second.rating, 1337.69, 0.005);
  for (const Rating& player : {r.first, r.second}) {
    EXPECT_NEAR(player.deviation, 290.32, 0.005);
    EXPECT_NEAR(player.volatility, 0.0599997, 0.00000005);
  }
  // Equal pre-game ratings move by the same amount in opposite directions.
  EXPECT_EQ(r.first.rating - 1500, 1500 - r.second.rating);
}

TEST(Glicko2Test, DrawBetweenNewPlayers) {
  Ratings r = rated(kNew, kNew, Outcome::kDraw);
  for (const Rating& player : {r.first, r.second}) {
    EXPECT_EQ(player.rating, 1500.0);
    EXPECT_NEAR(player.deviation, 290.32, 0.005);
    EXPECT_NEAR(player.volatility, 0.0599990, 0.00000005);
  }
}

TEST(Glicko2Test, FollowUpGameUsesTheStoredRatings) {
  Rating alice = rated(kNew, kNew, Outcome::kWin).first;
  Ratings r = rated(alice, kNew, Outcome::kLoss);
  EXPECT_NEAR(r.first.rating, 1497.45, 0.005);
  EXPECT_NEAR(r.second.rating, 1731.88, 0.005);
}

// Swapping the players and mirroring the outcome gives the same numbers bit
// for bit: neither player's update sees the other's new values.
TEST(Glicko2Test, SidesAreComputedIndependently) {
  const Rating strong{1731.88, 120.5, 0.0599}, weak{1288.0, 290.0, 0.061};
  const std::pair<Outcome, Outcome> mirrors[] = {{Outcome::kWin, Outcome::kLoss},
                                                 {Outcome::kLoss, Outcome::kWin},
                                                 {Outcome::kDraw, Outcome::kDraw}};
  for (auto [outcome, mirrored] : mirrors) {
    Ratings forward = rated(strong, weak, outcome);
    Ratings backward = rated(weak, strong, mirrored);
    EXPECT_EQ(forward.first, backward.second);
    EXPECT_EQ(forward.second, backward.first);
  }
}

TEST(Glicko2Test, FiniteExtremesAreNotBounded) {
  const Rating low{-5000.0, 350.0, 0.06};
  Ratings r = rated(low, low, Outcome::kWin);
  EXPECT_NEAR(r.first.rating, -5000.0 + 162.31, 0.005);
  EXPECT_NEAR(r.second.rating, -5000.0 - 162.31, 0.005);

  const Rating erratic{1500.0, 350.0, 3.0};  // a volatility far above any real one
  Ratings e = rated(erratic, kNew, Outcome::kDraw);
  EXPECT_GT(e.first.volatility, 2.9);
  EXPECT_TRUE(std::isfinite(e.first.deviation));
}

TEST(Glicko2Test, NonFiniteResultsAreRefused) {
  constexpr double kMax = std::numeric_limits<double>::max();
  struct Case {
    Rating first;
    Rating second;
  };
  const Case cases[] = {
      {{1500.0, 1e300, 0.06}, {1500.0, 1e300, 0.06}},  // the opponent's weight underflows to 0
      {{1e6, 350.0, 0.06}, {0.0, 350.0, 0.06}},        // the expected score is exactly 1
      {{kMax, 350.0, 0.06}, kNew},
      {kNew, {1500.0, 350.0, 1e200}},  // the volatility's square overflows
  };
  for (const Case& c : cases) {
    for (Outcome outcome : {Outcome::kWin, Outcome::kLoss, Outcome::kDraw}) {
      EXPECT_FALSE(rate_game(c.first, c.second, outcome).has_value())
          << c.first.rating << " " << c.first.deviation << " " << c.second.rating;
    }
  }
}

TEST(Glicko2Test, VolatilityLoopsAreBounded) {
  // A tau too small to move a - k tau off a, where f is negative.
  Result<double> stuck = new_volatility(0.06, 2.0, 4.0, 0.0, Settings{.tau = 1e-20});
  ASSERT_FALSE(stuck.has_value());
  EXPECT_EQ(stuck.error().message(), "The volatility iteration found no bracket");

  Result<double> nan = new_volatility(0.06, 2.0, std::nan(""), 0.0, Settings{});
  ASSERT_FALSE(nan.has_value());
  EXPECT_EQ(nan.error().message(), "The volatility iteration did not converge");
}

// One rating period of a 1500/200/0.06 player against three opponents, with
// the step functions composed over the opponents. The published figures
// (g = 0.9955, 0.9531, 0.7242; E = 0.639, 0.432, 0.303; v = 1.7785;
// delta = -0.4834; afterwards 1464.06, 151.52, 0.05999) were worked with
// rounded intermediates, so each is matched within the precision it carries.
TEST(Glicko2Test, StepsReproduceThePublishedRatingPeriod) {
  struct Opponent {
    double rating, deviation, score, g, e;
  };
  const Opponent opponents[] = {
      {1400, 30, 1, 0.9955, 0.639}, {1550, 100, 0, 0.9531, 0.432}, {1700, 300, 0, 0.7242, 0.303}};
  const double mu = (1500 - kCentre) / kScale;
  const double phi = 200 / kScale;

  double information = 0, improvement = 0;
  for (const Opponent& o : opponents) {
    double weight = g(o.deviation / kScale);
    double e = expected_score(mu, (o.rating - kCentre) / kScale, weight);
    EXPECT_NEAR(weight, o.g, 0.00005);
    EXPECT_NEAR(e, o.e, 0.0005);
    information += weight * weight * e * (1 - e);
    improvement += weight * (o.score - e);
  }
  double v = 1 / information;
  double delta = v * improvement;
  EXPECT_NEAR(v, 1.7785, 0.001);
  EXPECT_NEAR(delta, -0.4834, 0.001);

  Result<double> sigma = new_volatility(0.06, phi, v, delta, Settings{});
  ASSERT_TRUE(sigma.has_value());
  EXPECT_NEAR(*sigma, 0.05999, 0.00001);

  double phi_star = std::sqrt(phi * phi + *sigma * *sigma);
  double new_phi = 1 / std::sqrt(1 / (phi_star * phi_star) + 1 / v);
  double new_mu = mu + new_phi * new_phi * improvement;
  EXPECT_NEAR(new_mu * kScale + kCentre, 1464.06, 0.01);
  EXPECT_NEAR(new_phi * kScale, 151.52, 0.005);
}

}  // namespace
}  // namespace glicko2

}  // namespace vorn
