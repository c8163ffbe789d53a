// Hints for page lists in other tools' habits: each habit mended, several
// at once, the grammar of a split's positions, and no hint where none is
// known or where the mended list would still not parse.
#include "listhint.h"

#include <gtest/gtest.h>

#include <string>

namespace dvitk {
namespace {

// "WHY; try 'LIST'", or "-" for no hint.
std::string Hint(const char* list, ListGrammar grammar = ListGrammar::Full) {
  ListHint hint;
  return HintForList(list, grammar, &hint) ? FormatListHint(hint) : "-";
}

// These are the exact reason texts the tests expect. When several habits show in one list, the
// hint joins their reasons with "; " in a fixed order before the single "try" suggestion, so "1
// end" gives the blanks reason first and then the last-page one.
const std::string kLast = "the last page is 'last' (or 'r1')";
const std::string kBothEnds = "a range names both its ends ('1' the first page, 'last' the last)";
const std::string kParity = "the odd or even pages of the whole file are 'all:odd' or 'all:even'";
const std::string kColon = "':odd' and ':even' follow the item after a colon";
const std::string kBlanks = "separate the items with commas, without blanks";
const std::string kFromEnd = "pages from the end are 'r1' (the last), 'r2', ... ('[_1]' is the page numbered -1)";

TEST(ListHint, EachHabitMended) {
  // Each case pairs a list with the whole expected text. "1-endodd" shows two habits mended
  // together, into '1-last:odd'.
  const std::pair<const char*, std::string> cases[] = {
      {"end", kLast + "; try 'last'"},
      {"z", kLast + "; try 'last'"},
      {"5-end", kLast + "; try '5-last'"},
      {"z-1", kLast + "; try 'last-1'"},
      {"x1,xend", kLast + "; try 'x1,xlast'"},
      {"_1", kFromEnd + "; try 'r1'"},
      {"_3-_1", kFromEnd + "; try 'r3-r1'"},
      {"3-", kBothEnds + "; try '3-last'"},
      {"-3", kBothEnds + "; try '1-3'"},
      {"-", kBothEnds + "; try '1-last'"},
      {"r10-", kBothEnds + "; try 'r10-last'"},
      {"last-", kBothEnds + "; try 'last-last'"},
      {"odd", kParity + "; try 'all:odd'"},
      {"1,even", kParity + "; try '1,all:even'"},
      {"xodd", kParity + "; try 'xall:odd'"},
      {"1-10odd", kColon + "; try '1-10:odd'"},
      {"1-endodd", kLast + "; " + kColon + "; try '1-last:odd'"},
      {"1-endeven:even", "-"},  // "even:even": not one habit
      {"{}", "a blank page is 'blank'; try 'blank'"},
      {"1 3 5", kBlanks + "; try '1,3,5'"},
      {" 1,\t3 ", kBlanks + "; try '1,3'"},
      {"1 - 3 7-9", kBlanks + "; try '1-3,7-9'"},
      {"1 end", kBlanks + "; " + kLast + "; try '1,last'"},
      {"[*.3] 5", kBlanks + "; try '[*.3],5'"},
  };
  // The list is streamed on failure so a failed expectation names its input.
  for (const auto& [list, hint] : cases) EXPECT_EQ(Hint(list), hint) << list;
}

TEST(ListHint, NoneWithoutAKnownHabit) {
  // None of these gets a hint. Some show no known habit. Others, such as "3-,x" or "2:odd-", would
  // still not parse once mended.
  for (const char* list : {"", "1,,2", "ALL", "3-,x", "1-2-3", "[end]", "@end", "odd:odd", "book.dvi", "1;2",
                           "[1 2]", "2:odd-"})
    EXPECT_EQ(Hint(list), "-") << list;
}

TEST(ListHint, ThePositionsOfASplit) {
  // Under Positions the last-page and open-range habits are still mended.
  EXPECT_EQ(Hint("end", ListGrammar::Positions), kLast + "; try 'last'");
  EXPECT_EQ(Hint("10-", ListGrammar::Positions), kBothEnds + "; try '10-last'");
  EXPECT_EQ(Hint("{}", ListGrammar::Positions), "-");  // blank is no position
}

TEST(ListHint, FaultsAgainstAFile) {
  // The hint depends on both the fault and the number. "r0" gets a hint naming the last page or
  // run.
  PageListResolveError error;
  error.fault = ListFault::NoSuchPage;
  error.number = "r0";
  EXPECT_EQ(HintForResolveError(error), "the last page is 'r1' (or 'last')");
  error.fault = ListFault::NoSuchRun;
  // A run's hint uses the '@' form of the page hint.
  EXPECT_EQ(HintForResolveError(error), "the last run is '@r1' (or '@last')");
  error.number = "0";
  // A plain "0" for a run gets no hint, and neither does "140" for a page.
  EXPECT_EQ(HintForResolveError(error), "");
  error.fault = ListFault::NoSuchPage;
  error.number = "140";
  EXPECT_EQ(HintForResolveError(error), "");
}

}  // namespace
}  // namespace dvitk
