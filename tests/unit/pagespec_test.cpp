// Page words as a library: where a rejected word's fault lies, matching
// through the stored lists, and the counters' echo text. (Which pages each
// word selects is covered end to end through leafpick.)

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "pagespec.h"

namespace dvitk {
namespace {

// Holds what ParsePages stores and frees it (the tools keep theirs until
// they exit), so that the sanitizer build finds no leak.
struct Lists {
  PageList* head = nullptr;
  ~Lists() {
    while (head != nullptr) {
      PageList* next = head->next;
      std::free(head);
      head = next;
    }
  }
};

struct FaultCase {
  const char* word;
  size_t at;  // offset of the byte the fault is found at
};

TEST(PageSpec, RejectedWordNamesTheFaultyByte) {
  const FaultCase cases[] = {
      {"1x", 1},         {"1-2-3", 3},     {"*5", 1},       {"=1.2", 2},
      {"1.2.3.4.5.6.7.8.9.10.11", 20},  {"3,_4_", 4},    {"9999999999", 9},
      {"=_1", 1},        {"1=", 1},        {"even1", 0},
  };
  for (const auto& c : cases) {
    Lists owned;
    PageList*& lists = owned.head;
    size_t at = 12345;
    EXPECT_EQ(ParsePages(&lists, c.word, &at), PP_REJECTED) << c.word;
    EXPECT_EQ(at, c.at) << c.word;
  }
}

TEST(PageSpec, SpecificationsBeforeAFaultStayStored) {
  Lists owned;
  PageList*& lists = owned.head;
  EXPECT_EQ(ParsePages(&lists, "4,x"), PP_REJECTED);
  int32_t count[10] = {4};
  EXPECT_TRUE(PageIsSelected(lists, count, 1));
}

TEST(PageSpec, MatchesCountersOrPosition) {
  Lists owned;
  PageList*& lists = owned.head;
  ASSERT_EQ(ParsePages(&lists, "_3.*.2 =7"), PP_OK);
  int32_t hit[10] = {-3, 99, 2};
  int32_t miss[10] = {-3, 99, 1};
  EXPECT_TRUE(PageIsSelected(lists, hit, 1));
  EXPECT_FALSE(PageIsSelected(lists, miss, 1));
  EXPECT_TRUE(PageIsSelected(lists, miss, 7));
  EXPECT_FALSE(PageIsSelected(nullptr, hit, 7));
}

TEST(PageSpec, FormatCountersLeavesOutTrailingZeros) {
  char buf[kCounterTextMax];
  int32_t a[10] = {-2147483647 - 1, 0, 0, 2147483647, 0, 0, 0, 0, 0, -1};
  EXPECT_EQ(FormatCounters(buf, a), 40);
  EXPECT_STREQ(buf, "[-2147483648.0.0.2147483647.0.0.0.0.0.-1");
  int32_t b[10] = {5};
  FormatCounters(buf, b);
  EXPECT_STREQ(buf, "[5");
}

}  // namespace
}  // namespace dvitk
