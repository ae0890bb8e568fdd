#include "elo_data.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "json_reader.h"
#include "json_writer.h"
#include "platform.h"
#include "players_in_parts.h"
#include "worker_thread.h"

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

// Large pools are written in parts of this many players (about 250 KB of
// text), formatted on a few threads while the parts before them are written
// in order.
constexpr size_t kPartPlayers = 1024;
// A player's usual size in the file: an id of a few characters and ratings
// of up to seventeen digits. A slot's buffer is made this large at once, not
// grown by copies, each onto fresh pages, as its first text grows.
constexpr size_t kUsualPlayerBytes = 256;
// The players array lies in the pool's object.
constexpr size_t kPlayersDepth = 2;
// More formatting threads than this are not made use of: the parts are then
// formatted faster than the file takes them (4 threads wrote 100 000 players
// quicker than 6 or more).
constexpr size_t kMostWritingThreads = 4;

// The players as the next items of `writer`'s open array, in parts formatted
// on up to `threads` threads and handed to `writer` in order as each is
// done. A part's text is held in one of a few slots until the piece after it
// is handed on, and a thread that runs ahead waits for its slot: only that
// many parts' text is ever held, each in the room of an earlier one.
void write_players_in_parts(json::Writer& writer, std::span<const Player> players, size_t threads) {
  struct Slot {
    std::string text;
    size_t done = 0;  // the number of the part it holds, plus one
  };
  size_t parts = (players.size() + kPartPlayers - 1) / kPartPlayers;
  // Two for each thread, and the one of the part handed last, which the sink
  // may still read.
  std::vector<Slot> slots(2 * threads + 1);
  std::atomic<size_t> next{0};  // the next part to be formatted
  std::atomic<bool> failed{false};
  std::vector<std::exception_ptr> failures(threads);
  // Guards `written` and each slot's `done`; `changed` tells of either.
  std::mutex mutex;
  std::condition_variable changed;
  size_t written = 0;  // the parts whose slots are free; all of them once given up

  // Parts are taken in order, so the part being waited for to be written is
  // always taken by a thread that is not waiting for a slot; one that fails
  // still marks its part as done, which wakes the writing thread.
  auto format_parts = [&](std::exception_ptr& failure) {
    for (size_t k; (k = next.fetch_add(1)) < parts;) {
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return written + slots.size() > k; });
        if (written >= parts) return;  // given up
      }
      Slot& slot = slots[k % slots.size()];
      try {
        size_t begin = k * kPartPlayers;
        slot.text.reserve(kPartPlayers * kUsualPlayerBytes);
        json::Writer part = json::Writer::items_apart(kPlayersDepth, k > 0, std::move(slot.text));
        for (const Player& player :
             players.subspan(begin, std::min(kPartPlayers, players.size() - begin))) {
          write_player(part, player);
        }
        slot.text = std::move(part).take();
      } catch (...) {
        failure = std::current_exception();
        failed.store(true);
      }
      {
        std::lock_guard lock(mutex);
        slot.done = k + 1;
      }
      changed.notify_all();
      if (failure) return;
    }
  };

  std::vector<std::jthread> workers;
  for (size_t t = 0; t < threads; ++t) {
    try {
      workers.push_back(start_worker([&, t] { format_parts(failures[t]); }));
    } catch (const std::system_error&) {
      break;  // no more threads to be had: those there are do the work
    }
  }
  if (workers.empty()) {
    for (const Player& player : players) write_player(writer, player);
    return;
  }
  auto mark_written = [&](size_t count) {
    {
      std::lock_guard lock(mutex);
      written = count;
    }
    changed.notify_all();
  };
  // However the writing ends, the threads are let go and joined first.
  struct GiveUp {
    std::function<void()> let_go;
    std::vector<std::jthread>& workers;
    ~GiveUp() {
      let_go();
      workers.clear();
    }
  };
  {
    GiveUp give_up{[&] { mark_written(parts); }, workers};
    for (size_t k = 0; k < parts && !failed.load(); ++k) {
      Slot& slot = slots[k % slots.size()];
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return slot.done == k + 1; });
      }
      if (failed.load()) break;
      writer.items(slot.text);
      // The sink may read a part's text until the next piece is handed
      // (TextSink): its slot is free only then.
      mark_written(k);
    }
  }
  // The sink lets go of the parts' texts before their slots go.
  writer.finish();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

void write_pool(json::Writer& writer, const EloSystem& pool, size_t threads) {
  writer.begin_object();
  writer.key("players");
  writer.begin_array();
  if (threads > 1) {
    write_players_in_parts(writer, pool.players, threads);
  } else {
    for (const Player& player : pool.players) write_player(writer, player);
  }
  writer.end_array();
  writer.end_object();
}

// A large text's players array is parsed in parts of this many bytes,
// shared out among a thread per usable CPU as each is ready for the next:
// a thread that starts late (its CPU busy with another program) takes fewer
// parts instead of holding up the rest. A smaller part costs more to start
// than it saves. Parsing a byte costs far more than copying it, so a part
// parsed is smaller than a part the file layer copies from the file
// (kLeastReadPartBytes, read_file.cc).
constexpr size_t kParsedPartBytes = size_t{256} << 10;
// A file of more parts than this for each thread is parsed in one part per
// thread instead. A small part's list of players comes from the heap, which
// costs far less than a mapping made and removed for it; a large part's
// list is a mapping of its own, returned at once when it is freed as the
// parts are joined, so that a large pool is never held twice.
constexpr size_t kMostPartsPerThread = 8;

// The pool in the file, its players array read in `parts` parts on up to
// `threads` threads (one part: read whole, in one pass).
Result<EloSystem> read_pool(std::string_view text, size_t parts, size_t threads) {
  EloSystem pool;
  json::Reader reader(text);
  bool read = reader.read_record(kPoolRecord, [&](size_t) {
    if (parts > 1) {
      return read_players_in_parts(reader, text, parts, threads, read_player, pool.players);
    }
    pool.players.reserve(text.size() / kLeastWrittenPlayerBytes);
    return reader.read_array([&] { return read_player(reader, pool.players.emplace_back()); });
  });
  if (!read || !reader.finish()) return fail(reader.diagnostic());
  return pool;
}

std::atomic<size_t> read_again_in_one_pass{0};

// One pass over the whole text is the reference. Read in parts, a text that
// does not read is read again in one pass, so that a fault is told exactly
// as one pass tells it.
Result<EloSystem> parse_elo_data(std::string_view text, size_t parts, size_t threads) {
  if (parts > 1) {
    if (auto pool = read_pool(text, parts, threads)) return pool;
    read_again_in_one_pass.fetch_add(1, std::memory_order_relaxed);
  }
  return read_pool(text, 1, 1);
}

}  // namespace

size_t texts_read_again_in_one_pass() { return read_again_in_one_pass.load(); }

Result<EloSystem> parse_elo_data(std::string_view text, size_t parts) {
  return parse_elo_data(text, parts, std::min(parts, usable_cpus()));
}

Result<EloSystem> parse_elo_data(std::string_view text) {
  size_t threads = usable_cpus();
  size_t parts = text.size() / kParsedPartBytes;
  if (parts > kMostPartsPerThread * threads) parts = threads;
  parts = std::max<size_t>(parts, 1);
  return parse_elo_data(text, parts, std::min(parts, threads));
}

std::string to_json(const EloSystem& pool) {
  json::Writer writer;
  write_pool(writer, pool, 1);
  return std::move(writer).take();
}

void write_json(const EloSystem& pool, const TextSink& sink, size_t threads) {
  json::Writer writer(sink);
  write_pool(writer, pool, threads);
  writer.finish();
}

void write_json(const EloSystem& pool, const TextSink& sink) {
  size_t parts = pool.players.size() / kPartPlayers;
  write_json(pool, sink, parts > 1 ? std::min({usable_cpus(), parts, kMostWritingThreads}) : 1);
}

}  // namespace vorn
