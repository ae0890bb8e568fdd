#include "elo_data.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cpus.h"
#include "huge_pages.h"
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

// Runs `work`, keeping what it throws (running out of memory, say) in
// `failure`: a thread hands it to the one that joins it, instead of ending
// the process.
template <typename Work>
void keeping_failure(std::exception_ptr& failure, Work&& work) {
  try {
    work();
  } catch (...) {
    failure = std::current_exception();
  }
}

void write_pool(json::Writer& writer, const EloSystem& pool) {
  writer.begin_object();
  writer.key("players");
  writer.begin_array();
  for (const Player& player : pool.players) write_player(writer, player);
  writer.end_array();
  writer.end_object();
}

// A player takes at least this many bytes of a file in the written form, so
// a list reserved for this many never grows again while reading one.
// Capacity that stays unused is never touched, and a large allocation's
// untouched pages cost no memory.
constexpr size_t kLeastWrittenPlayerBytes = 180;

// Large files are read in parts, each on its own thread, of at least this
// many bytes: below that, starting a thread costs more than it saves.
constexpr size_t kLeastPartBytes = size_t{1} << 20;

// Where the players array, whose elements start at `start`, may be cut into
// `parts` parts of about equal size: offsets of ',' bytes that end a line
// whose next line, after its indentation, opens an object. A raw line end
// stands only between tokens, so each such ',' separates two elements of
// some array; whether it is one of the players array, the reading tells.
std::vector<size_t> find_cuts(std::string_view text, size_t start, size_t parts) {
  std::vector<size_t> cuts;
  size_t step = (text.size() - start) / parts;
  for (size_t at = start + step; cuts.size() + 1 < parts; at += step) {
    if (!cuts.empty()) at = std::max(at, cuts.back() + 1);
    for (;; ++at) {
      at = text.find('\n', at);
      if (at == std::string_view::npos) return cuts;
      if (text[at - 1] != ',') continue;
      size_t next = text.find_first_not_of(" \t\r\n", at);
      if (next != std::string_view::npos && text[next] == '{') break;
    }
    cuts.push_back(at - 1);
  }
  return cuts;
}

struct Part {
  std::vector<Player> players;
  bool read = false;
  bool ended = false;  // with the array's ']'
  size_t end = 0;
};

// The players array at `reader`'s cursor, read in parts on several threads
// into `players`. Fails, with no diagnostic to tell, when any part fails or
// does not end where the next begins: the array is then to be read whole.
bool read_players_in_parts(json::Reader& reader, std::string_view text, size_t parts,
                           std::vector<Player>& players) {
  if (!reader.begin_array()) return false;
  size_t start = reader.position();
  std::vector<size_t> cuts = find_cuts(text, start, parts);
  std::vector<Part> results(cuts.size() + 1);
  // Reserved here, before any is freed, each list is a mapping of its own
  // that freeing returns at once; so the pool is held about once, not twice,
  // when the parts are joined.
  for (size_t k = 0; k < results.size(); ++k) {
    size_t begin = k == 0 ? start : cuts[k - 1];
    size_t end = k < cuts.size() ? cuts[k] : text.size();
    results[k].players.reserve((end - begin) / kLeastWrittenPlayerBytes);
    advise_huge_pages(results[k].players.data(), results[k].players.capacity() * sizeof(Player));
  }
  auto read_part = [&](json::Reader& part_reader, size_t k) {
    Part& part = results[k];
    size_t limit = k < cuts.size() ? cuts[k] : std::string_view::npos;
    part.read = part_reader.read_elements(k == 0, limit, part.ended, [&] {
      return read_player(part_reader, part.players.emplace_back());
    });
    part.end = part_reader.position();
  };
  std::vector<std::exception_ptr> failures(cuts.size());
  try {
    std::vector<std::jthread> threads;
    for (size_t k = 0; k < cuts.size(); ++k) {
      threads.emplace_back([&, k] {
        keeping_failure(failures[k], [&] {
          json::Reader part_reader(text, k == 0 ? start : cuts[k - 1]);
          read_part(part_reader, k);
        });
      });
    }
    // The last part continues on this reader, which goes on past the array.
    if (!cuts.empty()) reader.seek(cuts.back());
    read_part(reader, cuts.size());
  } catch (const std::system_error&) {
    return false;  // no thread to be had
  }
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  for (size_t k = 0; k < results.size(); ++k) {
    const Part& part = results[k];
    bool last = k == cuts.size();
    if (!part.read || part.ended != last || (!last && part.end != cuts[k])) return false;
  }
  size_t count = 0;
  for (const Part& part : results) count += part.players.size();
  players.reserve(count);
  advise_huge_pages(players.data(), count * sizeof(Player));
  for (Part& part : results) {
    std::ranges::move(part.players, std::back_inserter(players));
    part.players = std::vector<Player>();  // freed as it goes: the pool is never held twice
  }
  return true;
}

// The pool in the file, its players array read in `parts` parts (one: read
// whole, in one pass).
Result<EloSystem> read_pool(std::string_view text, size_t parts) {
  EloSystem pool;
  json::Reader reader(text);
  bool read = reader.read_record(kPoolRecord, [&](size_t) {
    if (parts > 1) return read_players_in_parts(reader, text, parts, pool.players);
    pool.players.reserve(text.size() / kLeastWrittenPlayerBytes);
    advise_huge_pages(pool.players.data(), pool.players.capacity() * sizeof(Player));
    return reader.read_array([&] { return read_player(reader, pool.players.emplace_back()); });
  });
  if (!read || !reader.finish()) return fail(reader.diagnostic());
  return pool;
}

}  // namespace

Result<EloSystem> parse_elo_data(std::string_view text) {
  // One pass over the whole text is the reference. A large file is first
  // read in parts, and read again in one pass when that fails, so that a
  // fault is told exactly as one pass tells it.
  if (size_t most = text.size() / kLeastPartBytes; most > 1) {
    size_t parts = std::min(usable_cpus(), most);
    if (parts > 1) {
      if (auto pool = read_pool(text, parts)) return pool;
    }
  }
  return read_pool(text, 1);
}

std::string to_json(const EloSystem& pool) {
  json::Writer writer;
  write_pool(writer, pool);
  return std::move(writer).take();
}

void write_json(const EloSystem& pool, const json::TextSink& sink) {
  json::Writer writer(sink);
  write_pool(writer, pool);
  writer.finish();
}
