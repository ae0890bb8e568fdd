#include <gtest/gtest.h>

#include "error_chain.h"

namespace vorn {

TEST(ErrorChainPosixTest, OsErrorText) {
  EXPECT_EQ(os_error(2).message(), "No such file or directory (os error 2)");
  EXPECT_TRUE(os_error(2).causes().empty());
}

}  // namespace vorn
