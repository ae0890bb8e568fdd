#include "glicko2.h"

namespace glicko2 {
Result<Ratings> rate_game(const Rating&, const Rating&, Outcome, const Settings&) {
  return fail("not implemented: rate_game");
}
}  // namespace glicko2
