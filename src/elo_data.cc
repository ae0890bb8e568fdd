#include "elo_data.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json_reader.h"
#include "json_writer.h"
#include "written_pool.h"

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

// The players array lies in the pool's object.
constexpr size_t kPlayersDepth = 2;
// The text of the players not read is handed on in pieces of this size, so
// that the file layer has whole blocks to write and flush as it goes.
constexpr size_t kTextPieceBytes = json::Writer::kPieceSize;

void write_pool(json::Writer& writer, const EloSystem& pool) {
  writer.begin_object();
  writer.key("players");
  writer.begin_array();
  for (const Player& player : pool.players) write_player(writer, player);
  writer.end_array();
  writer.end_object();
}

// The whole text, in one pass.
Result<EloSystem> read_whole_pool(std::string_view text) {
  EloSystem pool;
  json::Reader reader(text);
  bool read = reader.read_record(kPoolRecord, [&](size_t) {
    return reader.read_array([&] { return read_player(reader, pool.players.emplace_back()); });
  });
  if (!read || !reader.finish()) return fail(reader.diagnostic());
  return pool;
}

// The players asked for of a text that stands as written, or nullopt.
std::optional<PoolRead> read_written_pool(std::string_view text, const PlayerQuery& query) {
  std::optional<WrittenPool> written = scan_written_pool(
      text, query.ids, static_cast<size_t>(std::min<uint64_t>(query.best, SIZE_MAX)),
      query.to_write);
  if (!written) return std::nullopt;
  std::vector<size_t> records = written->best;
  for (size_t record : written->found) {
    if (record != std::string_view::npos) records.push_back(record);
  }
  std::ranges::sort(records);
  records.erase(std::unique(records.begin(), records.end()), records.end());
  PoolRead read;
  read.whole = records.size() == written->players;
  read.array_end = written->array_end;
  read.pool.players.reserve(records.size());
  for (size_t record : records) {
    json::Reader reader(text, record);
    if (!read_player(reader, read.pool.players.emplace_back())) return std::nullopt;
    read.records.emplace_back(record, reader.position());
  }
  return read;
}

}  // namespace

Result<EloSystem> parse_elo_data(std::string_view text) { return read_whole_pool(text); }

Result<PoolRead> read_pool(std::string_view text, const PlayerQuery& query) {
  if (std::optional<PoolRead> read = read_written_pool(text, query)) return std::move(*read);
  auto pool = read_whole_pool(text);
  if (!pool) return std::unexpected(std::move(pool.error()));
  return PoolRead{std::move(*pool)};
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

void write_json(std::string_view text, const PoolRead& read, const TextSink& sink) {
  if (read.whole) return write_json(read.pool, sink);
  // Each piece stays readable until the next is handed: the players'
  // texts are kept until the end.
  std::vector<std::string> players;
  size_t handed = 0;
  auto hand_text_to = [&](size_t end) {
    for (; handed < end; handed += std::min(kTextPieceBytes, end - handed)) {
      sink(text.substr(handed, std::min(kTextPieceBytes, end - handed)));
    }
  };
  for (size_t i = 0; i < read.pool.players.size(); ++i) {
    bool added = i >= read.records.size();
    json::Writer writer = json::Writer::items_apart(kPlayersDepth, added, {});
    write_player(writer, read.pool.players[i]);
    players.push_back(std::move(writer).take());
    hand_text_to(added ? read.array_end : read.records[i].first);
    sink(players.back());
    if (!added) handed = read.records[i].second;
  }
  hand_text_to(text.size());
  sink({});
}

}  // namespace vorn
