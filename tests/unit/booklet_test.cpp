// Booklet order for one booklet and for signatures, and blank padding.
#include "booklet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dvitk {
namespace {

std::vector<int32_t> Pages(int32_t n) {
  std::vector<int32_t> v;
  for (int32_t p = 1; p <= n; ++p) v.push_back(p);
  return v;
}

std::string Show(const std::vector<int32_t>& pages) {
  std::string s;
  for (int32_t p : pages) s += (s.empty() ? "" : ",") + (p == kBlankPage ? "b" : std::to_string(p));
  return s;
}

TEST(Booklet, OrderOfOneBooklet) {
  const std::pair<int32_t, const char*> cases[] = {
      {0, ""},
      {1, "b,1,b,b"},
      {4, "4,1,2,3"},
      {5, "b,1,2,b,b,3,4,5"},
      {8, "8,1,2,7,6,3,4,5"},
      {13, "b,1,2,b,b,3,4,13,12,5,6,11,10,7,8,9"},
  };
  for (auto [n, order] : cases) EXPECT_EQ(Show(BookletOrder(Pages(n))), order) << n << " pages";
}

TEST(Booklet, SignaturesInTurnTheLastPaddedToFour) {
  EXPECT_EQ(Show(BookletOrder(Pages(13), 8)), "8,1,2,7,6,3,4,5,b,9,10,b,b,11,12,13");
  EXPECT_EQ(Show(BookletOrder(Pages(8), 4)), "4,1,2,3,8,5,6,7");
  EXPECT_EQ(Show(BookletOrder(Pages(5), 16)), "b,1,2,b,b,3,4,5");
  EXPECT_TRUE(IsBookletSignature(0));
  EXPECT_TRUE(IsBookletSignature(32));
  EXPECT_FALSE(IsBookletSignature(6));
  EXPECT_FALSE(IsBookletSignature(-4));
}

// The length of the order is known before it is made (what an output's
// size is worked out from).
TEST(Booklet, PageCountIsTheOrdersLength) {
  for (int64_t signature : {0, 4, 8, 12})
    for (int n = 0; n <= 30; ++n)
      EXPECT_EQ(BookletPageCount(n, signature), static_cast<int64_t>(BookletOrder(Pages(n), signature).size()))
          << n << " pages, signature " << signature;
}

TEST(Booklet, OrdersTheEntriesItIsGiven) {
  // A reversed list with a blank page in it: the order moves the entries.
  EXPECT_EQ(Show(BookletOrder({9, kBlankPage, 7, 6})), "6,9,b,7");
}

TEST(Booklet, PaddingToAMultiple) {
  std::vector<int32_t> v = Pages(5);
  ASSERT_TRUE(PadPages(v, 3));
  EXPECT_EQ(Show(v), "1,2,3,4,5,b");
  ASSERT_TRUE(PadPages(v, 1));
  ASSERT_TRUE(PadPages(v, 6));
  EXPECT_EQ(v.size(), 6u);
  std::vector<int32_t> none;
  ASSERT_TRUE(PadPages(none, 4));
  EXPECT_TRUE(none.empty());
  // Past the limit (or a multiple below 1) the sequence stays as it was.
  EXPECT_FALSE(PadPages(v, 8, 7));
  EXPECT_FALSE(PadPages(v, 0));
  EXPECT_FALSE(PadPages(v, INT64_MAX));
  EXPECT_EQ(v.size(), 6u);
}

}  // namespace
}  // namespace dvitk
