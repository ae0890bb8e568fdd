// The leaderboard of a 100 000-player pool: choosing the rows and drawing
// the table, for the default five rows and for every player.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>

#include "elo_data.h"
#include "leaderboard.h"
#include "pool_text.h"

using namespace vorn;

namespace {

const EloSystem& pool() {
  static const EloSystem pool = parse_elo_data(make_pool_text(100'000)).value();
  return pool;
}

void BM_Leaderboard(benchmark::State& state) {
  const EloSystem& players = pool();
  auto count = static_cast<uint64_t>(state.range(0));
  size_t bytes = 0;
  for (auto _ : state) {
    std::string table = render_leaderboard(select_top(players.players, count), TableStyle{});
    bytes += table.size();
    benchmark::DoNotOptimize(table);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_Leaderboard)->Arg(5)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
