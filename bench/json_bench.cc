// Reading and writing the data file, in bytes of file text per second: the
// whole pool by the general reader and writer, and a text that stands as
// written read for what head and vs use of it, and written again.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "elo_data.h"
#include "json_writer.h"
#include "pool_text.h"

using namespace vorn;

namespace {

const std::string& pool_text(size_t players) {
  static std::string small = make_pool_text(10);
  static std::string large = make_pool_text(100'000);
  return players <= 10 ? small : large;
}

void BM_ReadPool(benchmark::State& state) {
  const std::string& text = pool_text(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto pool = parse_elo_data(text);
    if (!pool) {
      state.SkipWithError(pool.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(pool);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadPool)->Arg(10)->Arg(100'000)->Unit(benchmark::kMillisecond);

// As head (the best five) and vs (two players, to be written again) read it.
void read_as(benchmark::State& state, const PlayerQuery& query) {
  const std::string& text = pool_text(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto read = read_pool(text, query);
    if (!read) {
      state.SkipWithError(read.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(read);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
void BM_ReadPoolForHead(benchmark::State& state) { read_as(state, PlayerQuery::print_top({})); }
BENCHMARK(BM_ReadPoolForHead)->Arg(10)->Arg(100'000)->Unit(benchmark::kMillisecond);
void BM_ReadPoolForVs(benchmark::State& state) {
  read_as(state, PlayerQuery::record_game("player0000005", "player0000009"));
}
BENCHMARK(BM_ReadPoolForVs)->Arg(10)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_WritePool(benchmark::State& state) {
  auto pool = parse_elo_data(pool_text(static_cast<size_t>(state.range(0))));
  if (!pool) {
    state.SkipWithError(pool.error().message().c_str());
    return;
  }
  // As a save writes it: in pieces, each handed on before the next is made.
  size_t bytes = 0;
  for (auto _ : state) {
    write_json(*pool, [&](std::string_view piece) {
      benchmark::DoNotOptimize(piece.data());
      bytes += piece.size();
    });
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_WritePool)->Arg(10)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The numbers of a pool's text, checked as a save checks them, each after
// the one before in a text of numbers alone.
void BM_TakeWrittenNumbers(benchmark::State& state) {
  const std::string& pool = pool_text(100'000);
  std::string text;
  std::vector<size_t> numbers;
  for (std::string_view key : {"\"rating\": ", "\"deviation\": ", "\"volatility\": "}) {
    for (size_t at = pool.find(key); at != std::string::npos; at = pool.find(key, at + 1)) {
      size_t begin = at + key.size();
      if (pool[begin] == '{') continue;
      numbers.push_back(text.size());
      text.append(pool, begin, pool.find_first_of(",\n", begin) - begin);
      text += ',';
    }
  }
  const char* end = text.data() + text.size();
  for (auto _ : state) {
    for (size_t number : numbers) {
      benchmark::DoNotOptimize(json::take_written_number(text.data() + number, end,
                                                         json::WrittenDigits::kShortest, nullptr));
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * numbers.size()));
}
BENCHMARK(BM_TakeWrittenNumbers)->Unit(benchmark::kMillisecond);

}  // namespace
