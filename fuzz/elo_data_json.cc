// The data file's reader: every input reads, or fails with one positioned
// diagnostic; read for what a command uses (the text taken as written where
// it stands so), it gives what the whole read gives, and a save writes what
// the whole pool writes; a pool that reads writes out, reads back equal
// (doubles bit for bit) and writes the same bytes again.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "elo_data.h"
#include "leaderboard.h"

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

// The players a read for `query` holds: the first of each id, and the best
// by rating, in pool order.
EloSystem players_for(const EloSystem& pool, const PlayerQuery& query) {
  std::vector<const Player*> picked = select_top(pool.players, query.best);
  for (std::string_view id : query.ids) {
    if (const Player* player = pool.find(id)) picked.push_back(player);
  }
  std::ranges::sort(picked);
  picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
  EloSystem players;
  for (const Player* player : picked) players.players.push_back(*player);
  return players;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  Result<EloSystem> pool = parse_elo_data(input);
  std::string first = pool && !pool->players.empty() ? pool->players.front().id : "a";
  std::string last = pool && !pool->players.empty() ? pool->players.back().id : "b";
  for (const PlayerQuery& query : {PlayerQuery::print_top(3), PlayerQuery::record_game(last, first),
                                   PlayerQuery::add_player("new")}) {
    Result<PoolRead> read = read_pool(input, query);
    FUZZ_CHECK(read.has_value() == pool.has_value(), input);
    if (!pool) {
      FUZZ_CHECK(read.error().message() == pool.error().message(), input);
      continue;
    }
    FUZZ_CHECK(identical(read->pool, read->whole ? *pool : players_for(*pool, query)), input);
    if (!query.to_write) continue;
    std::string saved;
    write_json(input, *read, [&](std::string_view piece) { saved += piece; });
    FUZZ_CHECK(saved == to_json(*pool), input);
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
