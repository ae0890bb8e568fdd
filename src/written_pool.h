// A data file that stands exactly as vorn writes it, read at speed: every
// save leaves its text in the writer's layout, and such a text is checked
// byte for byte against that layout (on a few threads for a large one)
// while nothing of it is decoded but what a command uses: where the first
// player of each id it asks for stands, and the ratings that choose the
// best players. A text that differs from the layout anywhere, however
// little, is not taken here; the general reader (elo_data.h) reads any
// text and tells its faults. A text taken here is one that the general
// reader reads without fault, and that the writer writes again, player for
// player, as it stands (where its numbers' digits are checked as well).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vorn {

// The line starts and member names of the written layout, around a
// player's values; a test holds them to what the writer writes.
namespace written_layout {
inline constexpr std::string_view kPoolOpen = "{\n  \"players\": [";
inline constexpr std::string_view kPoolClose = "\n  ]\n}";
inline constexpr std::string_view kEmptyPool = "{\n  \"players\": []\n}";
// Each player's record starts with a line end: after the array's '[', or
// after the ',' that ends the record before it.
inline constexpr std::string_view kRecordOpen = "\n    {\n      \"id\": \"";
inline constexpr std::string_view kAfterId = "\",\n      \"wins\": ";
inline constexpr std::string_view kAfterWins = ",\n      \"losses\": ";
inline constexpr std::string_view kAfterLosses = ",\n      \"ties\": ";
inline constexpr std::string_view kAfterTies = ",\n      \"rating\": {\n        \"rating\": ";
inline constexpr std::string_view kAfterRating = ",\n        \"deviation\": ";
inline constexpr std::string_view kAfterDeviation = ",\n        \"volatility\": ";
inline constexpr std::string_view kRecordClose = "\n      }\n    }";
}  // namespace written_layout

// What scan_written_pool found; records are given by where they start in
// the text, at the line end before their '{'.
struct WrittenPool {
  // For each id asked for, the record of the first player with that id, or
  // npos.
  std::vector<size_t> found;
  // The records of the best players by rating (on equal ratings the
  // earlier first), as many as asked for or all there are, in no order.
  std::vector<size_t> best;
  size_t players = 0;
  // Where the players array ends: the line end before its ']', or the ']'
  // of an empty one.
  size_t array_end = 0;
};

// The pool's text taken as it stands, asked for the players of `ids` and
// the best `best_count` by rating; nullopt where the text does not stand
// exactly as written. With `shortest`, each number's digits must also be
// the shortest that read back as its value (as the writer writes them),
// for a text to be written again as it stands; else their layout alone is
// checked, which is what reading needs.
std::optional<WrittenPool> scan_written_pool(std::string_view text,
                                             std::span<const std::string_view> ids,
                                             size_t best_count, bool shortest);

// The same in up to `parts` parts on up to `threads` threads, whatever the
// numbers giving what one part gives; for the tests.
std::optional<WrittenPool> scan_written_pool(std::string_view text,
                                             std::span<const std::string_view> ids,
                                             size_t best_count, bool shortest, size_t parts,
                                             size_t threads);

}  // namespace vorn
