// The frame checker toolcheck judges the tools' outputs with: it must pass
// every sound frame, whatever the pages hold, and name each broken part.
#include "dviframe.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dvibuilder.h"

namespace {

using dvitest::DviBuilder;

// Two pages with a font, a special and a rule, then the postamble.
DviBuilder TwoPages(const std::function<void(DviBuilder&)>& between = {}) {
  DviBuilder b;
  b.Pre().FntDef(3, 7, 655360, 655360, "", "cmr10");
  b.Bop({1}).Fnt(3).Char('A').Push().Right(-5, 2).Pop().Special("hi").Rule(1, 2).Eop();
  if (between) between(b);
  b.Bop({2}).Char('B', 2).Eop();
  return b;
}

TEST(CheckFrame, PassesSoundFramesWhateverThePagesHold) {
  struct Case {
    const char* what;
    dvitest::Bytes file;
  };
  const Case cases[] = {
      {"two pages", TwoPages().Post().Take()},
      {"no pages", DviBuilder().Pre().Post().Take()},
      {"pop on an empty stack, character without a font",
       DviBuilder().Pre().Bop({1}).Pop().Pop().Char('x').Fnt(9).Eop().Post().Take()},
      {"nop, font definition and characters between pages",
       TwoPages([](DviBuilder& b) { b.Nop().FntDef(4, 0, 1, 1, "", "x").Char('c').Right(3, 4); }).Post().Take()},
  };
  for (const Case& c : cases) EXPECT_EQ(fuzz::CheckFrame({c.file.begin(), c.file.end()}), "") << c.what;
}

TEST(CheckFrame, NamesEachBrokenPart) {
  auto brokenBop = [] {
    DviBuilder b;
    b.Pre().Bop({1}).Eop().BopWithPointer({2}, 14).Eop();
    return b.Post().Take();
  };
  struct Case {
    const char* what;
    dvitest::Bytes file;
    const char* fault;  // part of the message
  };
  const Case cases[] = {
      {"empty", {}, "no preamble"},
      {"wrong bop back-pointer", brokenBop(), "bop points back"},
      {"post pointer", TwoPages().Post({.pointer = 15}).Take(), "post points to"},
      {"page count", TwoPages().Post({.pages = 3}).Take(), "page count 3 for 2"},
      {"magnification", TwoPages().Post({.mag = 2000}).Take(), "magnification"},
      {"post_post pointer", TwoPages().Post({.postPointer = 1}).Take(), "post_post points to"},
      {"identification", TwoPages().Post({.postId = 3}).Take(), "identification"},
      {"three 223s", TwoPages().Post({.filler = 3}).Take(), "trailer bytes"},
      {"eight 223s", TwoPages().Post({.filler = 8}).Take(), "trailer bytes"},
      {"page without eop", DviBuilder().Pre().Bop({1}).Char('a').Take(), "page without eop"},
      {"bop inside a page", DviBuilder().Pre().Bop({1}).Bop({2}).Eop().Eop().Post().Take(), "not allowed in a page"},
      {"eop between pages", TwoPages([](DviBuilder& b) { b.Eop(); }).Post().Take(), "between pages"},
      {"special cut short", DviBuilder().Pre().Bop({1}).Op(239).U8(200).Take(), "cut short"},
  };
  for (const Case& c : cases) {
    std::string fault = fuzz::CheckFrame({c.file.begin(), c.file.end()});
    EXPECT_NE(fault.find(c.fault), std::string::npos) << c.what << ": " << fault;
  }
}

}  // namespace
