// The elementary functions of the rating arithmetic (exp, log, sqrt, hypot,
// fma), as the system's maths library computes them: a game rates to the
// same last bit as a direct call to the C library would give.
//
// On Linux that library is a shared one of its own, libm.so.6, and only a
// game needs it: it is loaded the first time a game is rated
// (maths_linux.cc), so that every other command starts without mapping it,
// which was 8 % of the time of head on a small pool. Elsewhere, and
// with VORN_POSIX_ONLY, the functions are linked as usual (maths_linked.cc).
#pragma once

#include "error_chain.h"

namespace vorn {

struct Maths {
  double (*exp)(double);
  double (*log)(double);
  double (*sqrt)(double);
  double (*hypot)(double, double);
  double (*fma)(double, double, double);
};

// The system's functions, loaded by the first call; fails, then and at every
// later call, when the library cannot be loaded.
Result<const Maths*> system_maths();

}  // namespace vorn
