#include "glicko2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>

namespace vorn {

namespace glicko2 {
namespace {

const Rating kNew{1500.0, 350.0, 0.06};

// The functions the rating arithmetic takes from the system.
const Maths& maths() { return *system_maths().value(); }

Ratings rated(const Rating& first, const Rating& second, Outcome outcome) {
  Result<Ratings> result = rate_game(first, second, outcome);
  EXPECT_TRUE(result.has_value()) << result.error().message();
  return result.value_or(Ratings{});
}

// The expected ratings of these tests were not taken from this code: they
// were worked out by a separate calculation (a short Python script) of the
// same steps with the same constants, tau 0.5, epsilon 0.000001, scale
// 173.7178, centre 1500 and pi squared 9.869604401089358, its fused
// multiply-adds done exactly in rational numbers and rounded once. They are
// matched to twelve significant digits, room for the last bits in which
// exp, log and hypot may differ between C libraries.
void expect_rating(const Rating& actual, const Rating& expected, const char* what) {
  auto near = [](double a, double e) { return std::abs(a - e) <= 1e-12 * std::abs(e); };
  EXPECT_TRUE(near(actual.rating, expected.rating) && near(actual.deviation, expected.deviation) &&
              near(actual.volatility, expected.volatility))
      << what << std::setprecision(17) << ": got {" << actual.rating << ", " << actual.deviation
      << ", " << actual.volatility << "}, expected {" << expected.rating << ", "
      << expected.deviation << ", " << expected.volatility << "}";
}

TEST(Glicko2Test, WinBetweenNewPlayers) {
  Ratings r = rated(kNew, kNew, Outcome::kWin);
  expect_rating(r.first, {1662.3108939062977, 290.3189637179804, 0.05999967537233814}, "winner");
  expect_rating(r.second, {1337.6891060937023, 290.3189637179804, 0.05999967537233814}, "loser");
  // Equal pre-game ratings move by the same amount in opposite directions.
  EXPECT_EQ(r.first.rating - 1500, 1500 - r.second.rating);
}

TEST(Glicko2Test, DrawBetweenNewPlayers) {
  Ratings r = rated(kNew, kNew, Outcome::kDraw);
  for (const Rating& player : {r.first, r.second}) {
    EXPECT_EQ(player.rating, 1500.0);
    expect_rating(player, {1500.0, 290.31896161384265, 0.05999896144314354}, "draw");
  }
}

TEST(Glicko2Test, FollowUpGameUsesTheStoredRatings) {
  // alice as the win between new players left her.
  const Rating alice{1662.3108939062977, 290.3189637179804, 0.05999967537233814};
  Ratings r = rated(alice, kNew, Outcome::kLoss);
  expect_rating(r.first, {1497.4508523142274, 256.3451747338135, 0.060000161463078835}, "alice");
  expect_rating(r.second, {1731.884898995779, 286.9272097693199, 0.06000036557179725}, "carol");
}

// Swapping the players and mirroring the outcome gives the same numbers bit
// for bit: neither player's update sees the other's new values.
TEST(Glicko2Test, SidesAreComputedIndependently) {
  const Rating strong{1731.88, 120.5, 0.0599}, weak{1288.0, 290.0, 0.061};
  struct Case {
    Outcome outcome;
    Outcome mirrored;
    Ratings expected;
  };
  const Case cases[] = {
      {Outcome::kWin,
       Outcome::kLoss,
       {{1739.842232441166, 119.16582171135089, 0.05989930928813512},
        {1255.9013905981021, 266.27485437079764, 0.06099925871881061}}},
      {Outcome::kLoss,
       Outcome::kWin,
       {{1679.6949944695764, 119.16589374869687, 0.05990434864515701},
        {1637.121424946983, 266.2748901355747, 0.06100655626539421}}},
      {Outcome::kDraw,
       Outcome::kDraw,
       {{1709.768640726104, 119.16583323318142, 0.059900115323561647},
        {1446.511369367378, 266.2748614993648, 0.061000713321400814}}},
  };
  for (const Case& c : cases) {
    Ratings forward = rated(strong, weak, c.outcome);
    expect_rating(forward.first, c.expected.first, "strong");
    expect_rating(forward.second, c.expected.second, "weak");
    Ratings backward = rated(weak, strong, c.mirrored);
    EXPECT_EQ(forward.first, backward.second);
    EXPECT_EQ(forward.second, backward.first);
  }
}

TEST(Glicko2Test, FiniteExtremesAreNotBounded) {
  const Rating low{-5000.0, 350.0, 0.06};
  Ratings r = rated(low, low, Outcome::kWin);
  expect_rating(r.first, {-4837.689106093702, 290.3189637179804, 0.05999967537233814},
                "low winner");
  expect_rating(r.second, {-5162.310893906298, 290.3189637179804, 0.05999967537233814},
                "low loser");

  const Rating erratic{1500.0, 350.0, 3.0};  // a volatility far above any real one
  Ratings e = rated(erratic, kNew, Outcome::kDraw);
  expect_rating(e.first, {1500.0, 397.3538591317905, 2.9264343592100324}, "erratic");
  expect_rating(e.second, {1500.0, 290.31896161384265, 0.05999896144314354}, "steady");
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
  Result<double> stuck = new_volatility(maths(), 0.06, 2.0, 4.0, 0.0, Settings{.tau = 1e-20});
  ASSERT_FALSE(stuck.has_value());
  EXPECT_EQ(stuck.error().message(), "The volatility iteration found no bracket");

  Result<double> nan = new_volatility(maths(), 0.06, 2.0, std::nan(""), 0.0, Settings{});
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
    double weight = g(maths(), o.deviation / kScale);
    double e = expected_score(maths(), mu, (o.rating - kCentre) / kScale, weight);
    EXPECT_NEAR(weight, o.g, 0.00005);
    EXPECT_NEAR(e, o.e, 0.0005);
    information += weight * weight * e * (1 - e);
    improvement += weight * (o.score - e);
  }
  double v = 1 / information;
  double delta = v * improvement;
  EXPECT_NEAR(v, 1.7785, 0.001);
  EXPECT_NEAR(delta, -0.4834, 0.001);

  Result<double> sigma = new_volatility(maths(), 0.06, phi, v, delta, Settings{});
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
