/*
 * Builds the whole pool as one JSON string, appending each player's fields in a fixed order. A
 * single generator with a constant seed feeds all the distributions, so every draw depends on
 * those before it. Adding, removing or reordering a draw changes the players that follow.
 */
#include "pool_text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <random>

namespace {

// Shortest round-trip digits in plain decimal notation; whole numbers keep a
// ".0", as the data file writes them. The generated values never need an
// exponent.
void append_double(std::string& out, double value) {
  char buf[64];
  char* end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed).ptr;
  out.append(buf, end);
  if (std::find(buf, end, '.') == end) out += ".0";
}

void append_uint(std::string& out, uint64_t value) {
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

}  // namespace

std::string make_pool_text(size_t players) {
  std::mt19937_64 rng(20240601);
  std::normal_distribution<double> rating(1500.0, 220.0);
  std::uniform_real_distribution<double> deviation(40.0, 350.0);
  std::normal_distribution<double> volatility(0.06, 0.0015);
  std::geometric_distribution<uint32_t> games(0.01);
  std::uniform_real_distribution<double> unit(0.0, 1.0);

  std::string out;
  // A size estimate to limit regrowth; a low guess costs only a reallocation.
  out.reserve(players * 260 + 32);
  out += "{\n  \"players\": [";
  for (size_t i = 0; i < players; ++i) {
    bool fresh = unit(rng) < 0.1;
    uint32_t wins = 0, losses = 0, ties = 0;
    double r = 1500.0, rd = 350.0, sigma = 0.06;
    if (!fresh) {
      uint32_t played = games(rng) + 1;
      // Truncating each share keeps wins + ties within `played`, so the unsigned subtractions
      // can't wrap. With 100 games and draws of 0.5 and 0.8, wins are 50, ties 50 * 0.8 * 0.2 = 8
      // and losses 42.
      wins = static_cast<uint32_t>(played * unit(rng));
      ties = static_cast<uint32_t>((played - wins) * unit(rng) * 0.2);
      losses = played - wins - ties;
      r = rating(rng);
      rd = deviation(rng);
      sigma = std::clamp(volatility(rng), 0.05, 0.07);
    }
    char id[32];
    // Seven digits is a minimum width: larger indices lengthen the id and still fit the buffer.
    std::snprintf(id, sizeof id, "player%07zu", i);

    out += i == 0 ? "\n" : ",\n";
    out += "    {\n      \"id\": \"";
    out += id;
    out += "\",\n      \"wins\": ";
    append_uint(out, wins);
    out += ",\n      \"losses\": ";
    append_uint(out, losses);
    out += ",\n      \"ties\": ";
    append_uint(out, ties);
    out += ",\n      \"rating\": {\n        \"rating\": ";
    append_double(out, r);
    out += ",\n        \"deviation\": ";
    append_double(out, rd);
    out += ",\n        \"volatility\": ";
    append_double(out, sigma);
    out += "\n      }\n    }";
  }
  // An empty pool closes its bracket at once, giving "[]".
  out += players == 0 ? "]\n}" : "\n  ]\n}";
  return out;
}
