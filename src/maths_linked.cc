#include <cmath>

#include "maths.h"

namespace vorn {

Result<const Maths*> system_maths() {
  static const Maths maths{
      .exp = [](double x) { return std::exp(x); },
      .log = [](double x) { return std::log(x); },
      .sqrt = [](double x) { return std::sqrt(x); },
      .hypot = [](double x, double y) { return std::hypot(x, y); },
      .fma = [](double x, double y, double z) { return std::fma(x, y, z); },
  };
  return &maths;
}

}  // namespace vorn
