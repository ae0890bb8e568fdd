// The shortest digits of the doubles a data file holds, against std::to_chars; the per_value
// counter is the time of one double.
#include <benchmark/benchmark.h>

#include <charconv>
#include <random>
#include <vector>

#include "shortest.h"

namespace {

// Ratings, deviations and volatilities as a pool of 100 000 players holds them.
const std::vector<double>& pool_values() {
  // Holds 300 000 values, three per player, made on the first call, which both benchmarks place
  // ahead of their timed loop.
  static const std::vector<double> values = [] {
    std::mt19937_64 random(7);
    std::normal_distribution<double> rating(1500.0, 300.0);
    std::uniform_real_distribution<double> deviation(40.0, 350.0);
    std::normal_distribution<double> volatility(0.06, 0.002);
    std::vector<double> all;
    for (int i = 0; i < 100'000; ++i) {
      all.push_back(rating(random));
      all.push_back(deviation(random));
      all.push_back(volatility(random));
    }
    return all;
  }();
  return values;
}

// The library multiplies the count by the iterations, divides by the elapsed time and inverts the
// rate, leaving seconds per value. An iteration of 6 ms over 300 000 values reports 20 ns.
void count_values(benchmark::State& state, size_t per_iteration) {
  state.counters["per_value"] = benchmark::Counter(
      static_cast<double>(per_iteration),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ShortestDecimal(benchmark::State& state) {
  const std::vector<double>& values = pool_values();
  for (auto _ : state) {
    // One iteration converts the entire vector, so loop overhead is spread thin and the reported
    // time in milliseconds is for all the values.
    for (double value : values) {
      std::optional<Decimal> decimal = shortest_decimal(value);
      benchmark::DoNotOptimize(decimal);
    }
  }
  count_values(state, values.size());
}
BENCHMARK(BM_ShortestDecimal)->Unit(benchmark::kMillisecond);

void BM_ToChars(benchmark::State& state) {
  const std::vector<double>& values = pool_values();
  char text[64];
  for (auto _ : state) {
    for (double value : values) {
      // Scientific form writes 1623.25 as "1.62325e+03", well within the buffer.
      char* end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific).ptr;
      benchmark::DoNotOptimize(end);
      // With `end` exposed above, this makes the characters in `text` count as read, so their
      // stores can't be dropped.
      benchmark::ClobberMemory();
    }
  }
  count_values(state, values.size());
}
BENCHMARK(BM_ToChars)->Unit(benchmark::kMillisecond);

}  // namespace
