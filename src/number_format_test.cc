/*
 * Checks number formatting and whole-number rounding against tables of exact results. The
 * expectations follow the binary value a double really holds, which may lie just beside the
 * decimal literal in the source, so a case that looks like a tie may not be one.
 */
#include "number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vorn {

namespace {

TEST(FormatFixedTest, RoundsTheExactValueTiesToEven) {
  struct Case {
    double value;
    int decimals;
    const char* text;
  };
  // An exact tie goes to the even digit: 1500.25 gives .2 and 1500.75 gives .8. The last case asks
  // for 40 decimals, needing 311 + 40 = 351 characters, more than the 343 of the stack buffer, so
  // it takes the path through the heap string.
  const Case cases[] = {
      {1500.0, 1, "1500.0"},
      {1662.3108, 1, "1662.3"},
      {1500.25, 1, "1500.2"},  // exact ties
      {1500.75, 1, "1500.8"},
      {1662.35, 1, "1662.3"},  // stored just under the tie
      {0.125, 2, "0.12"},
      {0.375, 2, "0.38"},
      {2.675, 2, "2.67"},  // stored just under 2.675
      {1662.3108939, 2, "1662.31"},
      {-162.3108939, 2, "-162.31"},
      {0.0, 2, "0.00"},
      {1500.0, 0, "1500"},
      {0.5, 0, "0"},
      {1.5, 0, "2"},
      {0.1, 40, "0.1000000000000000055511151231257827021182"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_fixed(c.value, c.decimals), c.text) << c.value << " at " << c.decimals;
  }
}

TEST(FormatFixedTest, NegativeValueRoundingToZeroKeepsItsSign) {
  EXPECT_EQ(format_fixed(-0.001, 2), "-0.00");
  EXPECT_EQ(format_fixed(-0.004999, 2), "-0.00");
  EXPECT_EQ(format_fixed(-0.005, 2), "-0.01");  // stored just over 0.005
  EXPECT_EQ(format_fixed(-0.04, 1), "-0.0");
  EXPECT_EQ(format_fixed(-0.0, 2), "-0.00");  // negative zero keeps it too
  // The smallest positive double is far below any printed digit; its sign is all that survives.
  EXPECT_EQ(format_fixed(-std::numeric_limits<double>::denorm_min(), 2), "-0.00");
  EXPECT_EQ(format_fixed(std::numeric_limits<double>::denorm_min(), 2), "0.00");
}

TEST(FormatFixedTest, HugeValuesHaveNoExponent) {
  // Every digit of the exact binary value of 1e300.
  EXPECT_EQ(format_fixed(1e300, 2),
            "1000000000000000052504760255204420248704468581108159154915854115511802457988908195"
            "7863713750804478640437044438328838781769425232353604305756447921847867069828483872"
            "0092657580373783023379478809005936895323497079994508111903896764088007465274278014"
            "2494579258788820056842838115669472196386865459400540160.00");
  std::string largest = format_fixed(-std::numeric_limits<double>::max(), 1);
  // Sign, 309 integer digits and ".0" make 312 characters, exactly the room reserved for one
  // decimal, so this is the tightest fit.
  EXPECT_EQ(largest.size(), 1 + 309 + 2);
  EXPECT_EQ(largest.substr(0, 6), "-17976");
  EXPECT_EQ(largest.substr(largest.size() - 2), ".0");
  EXPECT_EQ(largest.find('e'), std::string::npos);
}

TEST(RoundHalfAwayTest, WholeNumbers) {
  struct Case {
    double value;
    int64_t whole;
  };
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // Halves move away from zero, so 1500.5 gives 1501 and -1.5 gives -2. Adding one half and
  // truncating would turn the double just below 0.5 into 1. 2^63 - 1024 is the largest double
  // below 2^63 and converts exactly; 2^63 itself does not fit and saturates, while -2^63 is the
  // minimum and fits.
  const Case cases[] = {
      {1662.3108, 1662},
      {1337.6892, 1338},
      {1500.0, 1500},
      {1500.5, 1501},
      {1499.5, 1500},
      {1500.49, 1500},
      {1500.25, 1500},
      {-0.5, -1},
      {-1.5, -2},
      {-0.4, 0},
      {0.49999999999999994, 0},  // the largest double below one half
      {0x1p63 - 1024, 9223372036854774784},
      {-0x1p63, kMin},
      {0x1p63, kMax},
      {1e300, kMax},
      {-1e300, kMin},
      {kInf, kMax},
      {-kInf, kMin},
      {std::nan(""), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(round_half_away(c.value), c.whole) << c.value;
}

}  // namespace

}  // namespace vorn
