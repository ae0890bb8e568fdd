#include "glicko2.h"

#include <cmath>

#include "maths.h"

namespace vorn {

namespace glicko2 {
namespace {

constexpr double kPiSquared = 9.869604401089358;

// Well past what finite arithmetic needs: with tau near 0.5 the bracket is
// found at the first step, and even the slowest iteration (a one-sided stall
// where f_A is halved from order one down to a far smaller f_B) ends within a
// few hundred steps. In practice the limit is met only once NaN or infinity
// has entered the arithmetic.
constexpr int kIterationLimit = 10000;

double score_of_first(Outcome outcome) {
  switch (outcome) {
    case Outcome::kWin:
      return 1.0;
    case Outcome::kLoss:
      return 0.0;
    case Outcome::kDraw:
      return 0.5;
  }
  return 0.5;
}

bool finite(const Rating& r) {
  return std::isfinite(r.rating) && std::isfinite(r.deviation) && std::isfinite(r.volatility);
}

// One player's update from its own and its opponent's pre-game ratings.
Result<Rating> rate_one(const Maths& m, const Rating& self, const Rating& opponent, double score,
                        const Settings& settings) {
  double mu = (self.rating - kCentre) / kScale;
  double phi = self.deviation / kScale;
  double opponent_mu = (opponent.rating - kCentre) / kScale;
  double opponent_phi = opponent.deviation / kScale;

  double weight = g(m, opponent_phi);
  double e = expected_score(m, mu, opponent_mu, weight);
  double v = 1 / (weight * weight * e * (1 - e));
  double delta = v * (weight * (score - e));

  Result<double> sigma = new_volatility(m, self.volatility, phi, v, delta, settings);
  if (!sigma) return std::unexpected(std::move(sigma.error()));
  double phi_star = m.hypot(phi, *sigma);
  double new_phi = 1 / m.sqrt(1 / v + 1 / (phi_star * phi_star));
  double new_mu = m.fma(weight * (new_phi * new_phi), score - e, mu);
  return Rating{m.fma(new_mu, kScale, kCentre), new_phi * kScale, *sigma};
}

}  // namespace

double g(const Maths& m, double opponent_phi) {
  return 1 / m.sqrt(opponent_phi * opponent_phi * 3 / kPiSquared + 1);
}

double expected_score(const Maths& m, double mu, double opponent_mu, double g) {
  return 1 / (m.exp(-g * (mu - opponent_mu)) + 1);
}

Result<double> new_volatility(const Maths& m, double sigma, double phi, double v, double delta,
                              const Settings& settings) {
  const double tau = settings.tau;
  const double a = m.log(sigma * sigma);
  auto f = [&](double x) {
    double ex = m.exp(x);
    double spread = phi * phi + v + ex;
    return ex * (delta * delta - phi * phi - v - ex) / (2 * (spread * spread)) -
           (x - a) / (tau * tau);
  };

  // A and B bracket the root of f; their names are the method's own.
  double A = a;
  double B;
  if (delta * delta > phi * phi + v) {
    B = m.log(delta * delta - phi * phi - v);
  } else {
    double k = 1;
    while (f(m.fma(-k, tau, a)) < 0) {
      if (++k > kIterationLimit) return fail("The volatility iteration found no bracket");
    }
    B = m.fma(-k, tau, a);
  }

  if (std::abs(B - A) > settings.epsilon) {
    double fA = f(A);
    double fB = f(B);
    // Written as "until within tolerance" so that a NaN bracket counts as
    // not converged instead of ending the loop.
    for (int steps = 0; !(std::abs(B - A) <= settings.epsilon); ++steps) {
      if (steps == kIterationLimit) return fail("The volatility iteration did not converge");
      double C = A + (A - B) * fA / (fB - fA);
      double fC = f(C);
      if (fC * fB <= 0) {
        A = B;
        fA = fB;
      } else {
        fA /= 2;
      }
      B = C;
      fB = fC;
    }
  }
  return m.exp(A / 2);
}

Result<Ratings> rate_game(const Rating& first, const Rating& second, Outcome outcome,
                          const Settings& settings) {
  Result<const Maths*> maths = system_maths();
  if (!maths) return std::unexpected(std::move(maths.error()));
  double score = score_of_first(outcome);
  Result<Rating> new_first = rate_one(**maths, first, second, score, settings);
  if (!new_first) return std::unexpected(std::move(new_first.error()));
  Result<Rating> new_second = rate_one(**maths, second, first, 1 - score, settings);
  if (!new_second) return std::unexpected(std::move(new_second.error()));
  // The data file cannot hold such a value, so storing it would leave a file
  // that no later command can read.
  if (!finite(*new_first) || !finite(*new_second)) {
    return fail("The rating calculation gives a value that is not finite");
  }
  return Ratings{*new_first, *new_second};
}

}  // namespace glicko2

}  // namespace vorn
