// Text as messages show it: control characters escaped, long texts cut
// around the place that matters.
#include "shown.h"

#include <gtest/gtest.h>

#include <string>

namespace dvitk {
namespace {

TEST(Shown, ControlCharactersAreEscapedAndLongTextsCut) {
  EXPECT_EQ(ShownText("a\nb\tc\x7f" "d"), "a\\x0ab\\x09c\\x7fd");
  EXPECT_EQ(ShownText("caf\xc3\xa9"), "caf\xc3\xa9");  // bytes outside ASCII as they are
  EXPECT_EQ(ShownText("abcdef", 4), "abcd...");
  EXPECT_EQ(ShownText("abcd", 4), "abcd");
  EXPECT_EQ(ShownText(std::string_view("a\0b", 3)), "a\\x00b");
}

TEST(Shown, AroundTheFaultAtMostSixtyCharacters) {
  std::string list;
  for (int i = 0; i < 30000; ++i) list += "1,";
  list += "x";  // the fault, at the end
  struct Case {
    size_t at;
    std::string shown;
  };
  const std::string tail = list.substr(list.size() - 60);
  const Case cases[] = {
      {list.size() - 1, "..." + tail},
      {0, list.substr(0, 60) + "..."},
      {30000, "..." + list.substr(29960, 60) + "..."},
  };
  for (const Case& c : cases) EXPECT_EQ(ShownAround(list, c.at), c.shown) << c.at;
  EXPECT_EQ(ShownAround("1,2,\n", 4), "1,2,\\x0a");  // short: whole
}

}  // namespace
}  // namespace dvitk
