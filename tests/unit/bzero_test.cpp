// Clearing memory: exactly count bytes, and nothing for a count of 0 or less.
#include "bzero.h"

#include <gtest/gtest.h>

#include <cstring>

namespace dvitk {
namespace {

TEST(Bzero, ClearsExactlyCountBytesAndNothingForZeroOrLess) {
  const struct {
    long count;
    int cleared;
  } cases[] = {{0, 0}, {-1, 0}, {-32768, 0}, {1, 1}, {7, 7}, {16, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    unsigned char area[18];
    std::memset(area, 0xAB, sizeof area);
    bzero(area + 1, c.count);  // area[0] and everything past count stay
    EXPECT_EQ(area[0], 0xAB);
    for (int i = 0; i < c.cleared; ++i) EXPECT_EQ(area[1 + i], 0) << i;
    for (int i = 1 + c.cleared; i < 18; ++i) EXPECT_EQ(area[i], 0xAB) << i;
  }
}

}  // namespace
}  // namespace dvitk
