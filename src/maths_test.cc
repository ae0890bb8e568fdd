#include "maths.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

namespace vorn {
namespace {

uint64_t bits(double x) { return std::bit_cast<uint64_t>(x); }

// The functions are the C library's own, bit for bit, each under its name,
// loaded once.
TEST(MathsTest, FunctionsAreTheSystemsOwn) {
  Result<const Maths*> maths = system_maths();
  ASSERT_TRUE(maths.has_value()) << maths.error().message();
  EXPECT_EQ(*maths, system_maths().value_or(nullptr));
  const Maths& m = **maths;
  for (double value : {1e-300, 0.0036, 0.06, 0.5, 1.0, 2.0, 3.5, 700.0}) {
    // Read through volatile, so that the compiler folds none of the direct calls.
    volatile double input = value;
    double x = input;
    EXPECT_EQ(bits(m.exp(x)), bits(std::exp(x))) << x;
    EXPECT_EQ(bits(m.exp(-x)), bits(std::exp(-x))) << x;
    EXPECT_EQ(bits(m.log(x)), bits(std::log(x))) << x;
    EXPECT_EQ(bits(m.sqrt(x)), bits(std::sqrt(x))) << x;
    EXPECT_EQ(bits(m.hypot(x, 0.06)), bits(std::hypot(x, 0.06))) << x;
    EXPECT_EQ(bits(m.fma(x, 1.0 / 3, -x / 3)), bits(std::fma(x, 1.0 / 3, -x / 3))) << x;
  }
}

}  // namespace
}  // namespace vorn
