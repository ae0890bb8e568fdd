#include "elo_data.h"

#include <algorithm>
#include <string>
#include <vector>

#include "json_reader.h"
#include "json_writer.h"
#include "platform.h"
#include "players_in_parts.h"

namespace vorn {

namespace {

constexpr std::string_view kPoolMembers[] = {"players"};
// A player's members, in declared order; kPlayerMembers names them.
enum PlayerMember : size_t { kId, kWins, kLosses, kTies, kRating };
constexpr std::string_view kPlayerMembers[] = {"id", "wins", "losses", "ties", "rating"};
constexpr std::string_view kRatingMembers[] = {"rating", "deviation", "volatility"};
constexpr json::Record kPoolRecord{"EloSystem", kPoolMembers};
constexpr json::Record kPlayerRecord{"Player", kPlayerMembers};
constexpr json::Record kRatingRecord{"Rating", kRatingMembers};

bool read_rating(json::Reader& reader, Rating& rating) {
  return reader.read_record(kRatingRecord, [&](size_t member) {
    double* fields[] = {&rating.rating, &rating.deviation, &rating.volatility};
    return reader.read_f64(*fields[member]);
  });
}

bool read_player(json::Reader& reader, Player& player) {
  return reader.read_record(kPlayerRecord, [&](size_t member) {
    switch (static_cast<PlayerMember>(member)) {
      case kId: {
        std::string_view id;
        if (!reader.read_string(id)) return false;
        player.id.assign(id);
        return true;
      }
      case kWins:
        return reader.read_u32(player.wins);
      case kLosses:
        return reader.read_u32(player.losses);
      case kTies:
        return reader.read_u32(player.ties);
      case kRating:
        break;
    }
    return read_rating(reader, player.rating);
  });
}

void write_player(json::Writer& writer, const Player& player) {
  writer.begin_object();
  writer.key("id");
  writer.string(player.id);
  writer.key("wins");
  writer.number(player.wins);
  writer.key("losses");
  writer.number(player.losses);
  writer.key("ties");
  writer.number(player.ties);
  writer.key("rating");
  writer.begin_object();
  writer.key("rating");
  writer.number(player.rating.rating);
  writer.key("deviation");
  writer.number(player.rating.deviation);
  writer.key("volatility");
  writer.number(player.rating.volatility);
  writer.end_object();
  writer.end_object();
}

void write_pool(json::Writer& writer, const EloSystem& pool) {
  writer.begin_object();
  writer.key("players");
  writer.begin_array();
  for (const Player& player : pool.players) write_player(writer, player);
  writer.end_array();
  writer.end_object();
}

// Large files are read in parts, each on its own thread, of at least this
// many bytes: below that, starting a thread costs more than it saves.
constexpr size_t kLeastPartBytes = size_t{1} << 20;

// The pool in the file, its players array read in `parts` parts (one: read
// whole, in one pass).
Result<EloSystem> read_pool(std::string_view text, size_t parts) {
  EloSystem pool;
  json::Reader reader(text);
  bool read = reader.read_record(kPoolRecord, [&](size_t) {
    if (parts > 1) return read_players_in_parts(reader, text, parts, read_player, pool.players);
    pool.players.reserve(text.size() / kLeastWrittenPlayerBytes);
    advise_huge_pages(pool.players.data(), pool.players.capacity() * sizeof(Player));
    return reader.read_array([&] { return read_player(reader, pool.players.emplace_back()); });
  });
  if (!read || !reader.finish()) return fail(reader.diagnostic());
  return pool;
}

}  // namespace

Result<EloSystem> parse_elo_data(std::string_view text, size_t parts) {
  // One pass over the whole text is the reference. Read in parts, a text
  // that does not read is read again in one pass, so that a fault is told
  // exactly as one pass tells it.
  if (parts > 1) {
    if (auto pool = read_pool(text, parts)) return pool;
  }
  return read_pool(text, 1);
}

Result<EloSystem> parse_elo_data(std::string_view text) {
  return parse_elo_data(
      text, std::max<size_t>(1, std::min(usable_cpus(), text.size() / kLeastPartBytes)));
}

std::string to_json(const EloSystem& pool) {
  json::Writer writer;
  write_pool(writer, pool);
  return std::move(writer).take();
}

void write_json(const EloSystem& pool, const TextSink& sink) {
  json::Writer writer(sink);
  write_pool(writer, pool);
  writer.finish();
}

}  // namespace vorn
