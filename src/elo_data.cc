#include "elo_data.h"

#include "json.h"

namespace {

constexpr std::string_view kPoolMembers[] = {"players"};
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
    switch (member) {
      case 0: {
        std::string_view id;
        if (!reader.read_string(id)) return false;
        player.id.assign(id);
        return true;
      }
      case 1:
        return reader.read_u32(player.wins);
      case 2:
        return reader.read_u32(player.losses);
      case 3:
        return reader.read_u32(player.ties);
      default:
        return read_rating(reader, player.rating);
    }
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

}  // namespace

Result<EloSystem> parse_elo_data(std::string_view text) {
  EloSystem pool;
  json::Reader reader(text);
  bool read = reader.read_record(kPoolRecord, [&](size_t) {
    return reader.read_array([&] { return read_player(reader, pool.players.emplace_back()); });
  });
  if (!read || !reader.finish()) return fail(reader.diagnostic());
  return pool;
}

std::string to_json(const EloSystem& pool) {
  json::Writer writer;
  writer.begin_object();
  writer.key("players");
  writer.begin_array();
  for (const Player& player : pool.players) write_player(writer, player);
  writer.end_array();
  writer.end_object();
  return std::move(writer).take();
}
