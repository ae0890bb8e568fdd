// One Glicko-2 game between two rated players.
#include <benchmark/benchmark.h>

#include "glicko2.h"

using namespace vorn;

namespace {

void BM_RateGame(benchmark::State& state) {
  Rating first{1623.25, 87.5, 0.0601};
  Rating second{1480.0, 212.0, 0.0598};
  for (auto _ : state) {
    // Passing the inputs through DoNotOptimize makes the compiler assume they may have changed, so
    // it can't compute the result once and reuse it.
    benchmark::DoNotOptimize(first);
    benchmark::DoNotOptimize(second);
    auto ratings = glicko2::rate_game(first, second, glicko2::Outcome::kWin);
    benchmark::DoNotOptimize(ratings);
  }
}
BENCHMARK(BM_RateGame);

}  // namespace
