// The data file's reader: every input reads, or fails with one positioned
// diagnostic, and read in parts gives the same; a pool that reads writes out,
// reads back equal (doubles bit for bit) and writes the same bytes again.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "elo_data.h"

using namespace vorn;

namespace {

bool same_bits(double a, double b) {
  return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

bool identical(const EloSystem& a, const EloSystem& b) {
  if (a.players.size() != b.players.size()) return false;
  for (size_t i = 0; i < a.players.size(); ++i) {
    const Player& p = a.players[i];
    const Player& q = b.players[i];
    if (p.id != q.id || p.wins != q.wins || p.losses != q.losses || p.ties != q.ties ||
        !same_bits(p.rating.rating, q.rating.rating) ||
        !same_bits(p.rating.deviation, q.rating.deviation) ||
        !same_bits(p.rating.volatility, q.rating.volatility)) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  Result<EloSystem> pool = parse_elo_data(input, 1);
  // Read in parts, as large files are, the input gives what one pass gives.
  for (size_t parts : {2, 5}) {
    Result<EloSystem> parted = parse_elo_data(input, parts);
    FUZZ_CHECK(parted.has_value() == pool.has_value(), input);
    FUZZ_CHECK(
        pool ? identical(*parted, *pool) : parted.error().message() == pool.error().message(),
        input);
  }
  if (!pool) {
    check_json_diagnostic(input, pool.error());
    return 0;
  }

  std::string written = to_json(*pool);
  Result<EloSystem> reread = parse_elo_data(written);
  FUZZ_CHECK(reread.has_value(), reread ? written : reread.error().message() + "\n" + written);
  FUZZ_CHECK(identical(*reread, *pool), written);
  FUZZ_CHECK(to_json(*reread) == written, written);
  return 0;
}
