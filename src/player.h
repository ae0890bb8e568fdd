// One rated player of a pool: the id it is found by, its game counters and
// its Glicko-2 rating. The members stand in the order of the data file.
#pragma once

#include <cstdint>
#include <string>

#include "glicko2.h"

namespace vorn {

struct Player {
  std::string id;
  uint32_t wins = 0;
  uint32_t losses = 0;
  uint32_t ties = 0;
  Rating rating;

  friend bool operator==(const Player&, const Player&) = default;
};

}  // namespace vorn
