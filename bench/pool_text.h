// Synthetic rating pools for the benchmarks, in the data file's written form.
// The text is produced here on its own, not by vorn's writer, so a benchmark
// of the reader never depends on the code it measures.
#pragma once

#include <cstddef>
#include <string>

// A pool of `players` players with ids player0000000, player0000001, ...:
// about one in ten has never played (the starting rating), the others have
// varied counters, ratings spread around 1500, deviations from 40 to 350 and
// volatilities near 0.06. The same count always gives the same text.
std::string make_pool_text(size_t players);
