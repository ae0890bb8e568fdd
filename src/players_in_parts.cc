#include "players_in_parts.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <iterator>
#include <system_error>
#include <thread>

#include "platform.h"
#include "worker_thread.h"

namespace vorn {

namespace {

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

}  // namespace

bool read_players_in_parts(json::Reader& reader, std::string_view text, size_t parts,
                           size_t threads, ReadPlayer read_player, PlayerList& players) {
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
  // Each thread takes the next part no thread has taken, until none is
  // left: a thread that starts late (its CPU busy with another program)
  // reads fewer parts instead of holding up the rest.
  std::atomic<size_t> next{0};
  auto read_parts = [&] {
    for (size_t k; (k = next.fetch_add(1)) < results.size();) {
      Part& part = results[k];
      json::Reader part_reader(text, k == 0 ? start : cuts[k - 1]);
      size_t limit = k < cuts.size() ? cuts[k] : std::string_view::npos;
      part.read = part_reader.read_elements(k == 0, limit, part.ended, [&] {
        return read_player(part_reader, part.players.emplace_back());
      });
      part.end = part_reader.position();
    }
  };
  threads = std::clamp<size_t>(threads, 1, results.size());
  std::vector<std::exception_ptr> failures(threads);
  try {
    std::vector<std::jthread> workers;
    for (size_t t = 1; t < threads; ++t) {
      workers.push_back(start_worker([&, t] { keeping_failure(failures[t], read_parts); }));
    }
    keeping_failure(failures[0], read_parts);
  } catch (const std::system_error&) {
    // No more threads to be had: those there are read every part.
    keeping_failure(failures[0], read_parts);
  }
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  for (size_t k = 0; k < results.size(); ++k) {
    const Part& part = results[k];
    bool last = k == cuts.size();
    if (!part.read || part.ended != last || (!last && part.end != cuts[k])) return false;
  }
  // The reader goes on past the array, where the last part ended.
  reader.seek(results.back().end);
  size_t count = 0;
  for (const Part& part : results) count += part.players.size();
  players.reserve(count);
  for (Part& part : results) {
    std::ranges::move(part.players, std::back_inserter(players));
    part.players = std::vector<Player>();  // freed as it goes: the pool is never held twice
  }
  return true;
}

}  // namespace vorn
