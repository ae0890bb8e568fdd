// Converting the numbers of a data file to doubles, one per iteration: as
// significand and exponent by nearest_double, and as the same text by
// std::from_chars. The numbers are ratings, deviations and volatilities as a
// save writes them, shortest round-trip text, mostly of 16 or 17 digits.
#include <benchmark/benchmark.h>

#include <charconv>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "decimal.h"

namespace {

// The three vectors run in parallel: index i is the same number in each. The views point into
// `text`, so it must not change once they are made.
struct Numbers {
  std::vector<std::string_view> texts;  // into `text`
  std::vector<uint64_t> significands;
  std::vector<int> exponents;
  std::string text;
};

// Built on the first call and kept for the process. Both benchmarks call it before their timed
// loop, so generation isn't measured and both see the same numbers.
const Numbers& realistic_numbers() {
  static const Numbers numbers = [] {
    constexpr size_t kCount = 100'000;
    std::mt19937_64 random(1);
    std::uniform_real_distribution<double> ratings(1000, 2000);
    std::uniform_real_distribution<double> deviations(40, 350);
    std::uniform_real_distribution<double> volatilities(0.0595, 0.0605);
    Numbers made;
    std::vector<size_t> ends;
    for (size_t i = 0; i < kCount; ++i) {
      double value = i % 3 == 0   ? ratings(random)
                     : i % 3 == 1 ? deviations(random)
                                  : volatilities(random);
      char shortest[32];
      char* end = std::to_chars(shortest, shortest + sizeof shortest, value).ptr;
      // Drops the point and counts the digits after it: "1623.25" gives significand 162325 and
      // exponent -2. In these ranges the shortest text never uses an e-notation, which this loop
      // could not read, and at most 17 significant digits fit in 64 bits.
      uint64_t significand = 0;
      int exponent = 0;
      bool fraction = false;
      for (const char* c = shortest; c < end; ++c) {
        if (*c == '.') {
          fraction = true;
          continue;
        }
        significand = significand * 10 + static_cast<unsigned>(*c - '0');
        exponent -= fraction;
      }
      made.significands.push_back(significand);
      made.exponents.push_back(exponent);
      made.text.append(shortest, end);
      ends.push_back(made.text.size());
    }
    // The views are cut only now that `text` is complete, because an append may move its buffer
    // and leave earlier views dangling.
    size_t start = 0;
    for (size_t end : ends) {
      made.texts.push_back(std::string_view(made.text).substr(start, end - start));
      start = end;
    }
    return made;
  }();
  return numbers;
}

void BM_NearestDouble(benchmark::State& state) {
  const Numbers& numbers = realistic_numbers();
  size_t i = 0;
  for (auto _ : state) {
    std::optional<double> value = nearest_double(numbers.significands[i], numbers.exponents[i]);
    benchmark::DoNotOptimize(value);
    // Wraps by comparison, which keeps a division out of the timed loop.
    if (++i == numbers.significands.size()) i = 0;
  }
}
BENCHMARK(BM_NearestDouble);

void BM_FromChars(benchmark::State& state) {
  const Numbers& numbers = realistic_numbers();
  size_t i = 0;
  for (auto _ : state) {
    std::string_view text = numbers.texts[i];
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    benchmark::DoNotOptimize(value);
    if (++i == numbers.texts.size()) i = 0;
  }
}
BENCHMARK(BM_FromChars);

}  // namespace
