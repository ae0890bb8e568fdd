#include "players_in_parts.h"

#include <algorithm>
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
                           ReadPlayer read_player, PlayerList& players) {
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
      threads.push_back(start_worker([&, k] {
        keeping_failure(failures[k], [&] {
          json::Reader part_reader(text, k == 0 ? start : cuts[k - 1]);
          read_part(part_reader, k);
        });
      }));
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
  for (Part& part : results) {
    std::ranges::move(part.players, std::back_inserter(players));
    part.players = std::vector<Player>();  // freed as it goes: the pool is never held twice
  }
  return true;
}

}  // namespace vorn
