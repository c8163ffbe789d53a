// The frame checker toolcheck judges the tools' outputs with: it must pass
// every sound frame, whatever the pages hold, and name each broken part.
#include "dviframe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "dvibuilder.h"

namespace {

using dvitest::DviBuilder;
using Glyph = DviBuilder::Glyph;

// Two pages with a font, a special and a rule, then the postamble.
DviBuilder TwoPages(const std::function<void(DviBuilder&)>& between = {}) {
  // Font 3 is defined between the preamble and the first bop, so the checker reaches it through
  // its between-pages branch, which accepts any whole command except eop.
  DviBuilder b;
  b.Pre().FntDef(3, 7, 655360, 655360, "", "cmr10");
  // The first page crosses several of the checker's length rules: a push and pop pair, a move, a
  // special of xxx1 and a rule.
  b.Bop({1}).Fnt(3).Char('A').Push().Right(-5, 2).Pop().Special("hi").Rule(1, 2).Eop();
  // Callers insert commands between the two pages here, either extra commands that must pass or an
  // eop that must be named as a fault.
  if (between) between(b);
  b.Bop({2}).Char('B', 2).Eop();
  return b;
}

// An XDV file of identification `id` (5, 6 or 7) with a native font defined
// between pages, one inside a page and each of the commands of its version.
dvitest::Bytes Xdv(int id) {
  DviBuilder b;
  // With variants, CheckFrame requires post_post's identification to equal this preamble
  // identification for XDV.
  b.Pre(25400000, 473628672, 1000, " xdv", id);
  // An XDV 5 native definition carries family and style names (lp, lf and ls in the checker),
  // while 6 and 7 carry one name and an index, so the two are built differently.
  auto def = [&](int32_t k, DviBuilder::NativeFont f) {
    if (id == 5) {
      f.family = "Fam";
      f.style = "Regular";
      b.NativeFontDef5(k, f);
    } else {
      b.NativeFontDef(k, f);
    }
  };
  // In the checker's length rules, the rgba and extend options each add four bytes to the
  // definition when their flags are set.
  def(1, {.name = "a.otf", .rgba = 0xff0000ff, .extend = 70000});
  b.Bop({1}).Fnt(1).Glyphs(500, {{0, 0, 3}, {10, -2, 4}});
  // This definition comes after a glyph array inside the page, so PageCommandLength's opcode 252
  // case is tested, not only the between-pages one.
  def(2, {.name = "b.ttf", .vertical = true, .slant = 100, .embolden = 3});
  b.Fnt(2);
  if (id == 7) b.TextAndGlyphs(u"fi\u00e9", 900, {{0, 0, 7}});
  // Glyph strings (254) and pictures (251) are accepted only when the identification is 5, and
  // text and glyphs (254) only when it is 7.
  if (id == 5) b.GlyphString(400, {{5, 0, 8}, {9, 0, 9}}).Picture(0, {65536, 0, 0, 65536, 0, 0}, 1, "p.png");
  // Variations add nv[2] and then eight bytes per axis, but only in identification 5.
  if (id == 5) def(3, {.name = "c", .variations = {{0x77676874, 700}, {0x77647468, 100}}});
  return b.Eop().Post().Take();
}

TEST(CheckFrame, PassesSoundFramesWhateverThePagesHold) {
  struct Case {
    const char* what;
    dvitest::Bytes file;
    bool variants = false;
  };
  const Case cases[] = {
      {"two pages", TwoPages().Post().Take()},
      {"no pages", DviBuilder().Pre().Post().Take()},
      {"pop on an empty stack, character without a font",
       DviBuilder().Pre().Bop({1}).Pop().Pop().Char('x').Fnt(9).Eop().Post().Take()},
      {"nop, font definition and characters between pages",
       TwoPages([](DviBuilder& b) { b.Nop().FntDef(4, 0, 1, 1, "", "x").Char('c').Right(3, 4); }).Post().Take()},
      {"plain DVI among the variants", TwoPages().Post().Take(), true},
      {"pTeX's dir, post_post 3", TwoPages([](DviBuilder& b) { b.Bop({9}).Push().Dir(1).Pop().Dir(7).Eop(); })
                                      .Post().Take(), true},
      {"XDV 5", Xdv(5), true},
      {"XDV 6", Xdv(6), true},
      {"XDV 7", Xdv(7), true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fuzz::CheckFrame({c.file.begin(), c.file.end()}, c.variants), "") << c.what;

  // And every file the engines or the variants' builder made.
  for (const char* group : {"syn", "real"})
    for (const auto& e : std::filesystem::directory_iterator(std::string(TESTDATA_DIR "/fmt/") + group)) {
      // The .tex sources are not DVI files, so they are skipped.
      if (e.path().extension() == ".tex") continue;
      const dvitest::Bytes b = dvitest::ReadFileBytes(e.path());
      EXPECT_EQ(fuzz::CheckFrame({b.begin(), b.end()}, true), "") << e.path();
    }
}

TEST(CheckFrame, NamesEachBrokenPart) {
  auto brokenBop = [] {
    DviBuilder b;
    // The preamble alone is 15 bytes, so the first bop is at 15 or later and a back-pointer of 14
    // can never match it.
    b.Pre().Bop({1}).Eop().BopWithPointer({2}, 14).Eop();
    return b.Post().Take();
  };
  struct Case {
    const char* what;
    dvitest::Bytes file;
    const char* fault;  // part of the message
  };
  // Each fault is matched by a substring of the message, so "page count 3 for 2" also checks both
  // numbers in the message.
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

TEST(CheckFrame, NamesEachBrokenPartOfTheVariants) {
  // Truncates a sound file, so that a command near the new end becomes cut short.
  auto cut = [](dvitest::Bytes b, size_t at) {
    b.resize(at);
    return b;
  };
  // Font 1 is defined before the first bop, so the page body passed in can select it.
  auto xdv = [](int id, const std::function<void(DviBuilder&)>& page, int postId = -1) {
    DviBuilder b;
    b.Pre(25400000, 473628672, 1000, "", id).NativeFontDef(1, {.name = "a.otf"});
    b.Bop({1}).Fnt(1);
    page(b);
    return b.Eop().Post({.postId = postId}).Take();
  };
  const auto dirPage = [](int postId) {
    return DviBuilder().Pre().Bop({1}).Push().Dir(1).Pop().Eop().Post({.postId = postId}).Take();
  };
  struct Case {
    const char* what;
    dvitest::Bytes file;
    bool variants;
    const char* fault;  // part of the message
  };
  const Case cases[] = {
      {"XDV where plain DVI is wanted", Xdv(7), false, "no preamble of identification 2"},
      {"dir where plain DVI is wanted", dirPage(-1), false, "not allowed in a page"},
      {"preamble 3", DviBuilder().Pre(1, 2, 3, "", 3).Post().Take(), true, "identification 3, not 2, 5, 6 or 7"},
      {"dir, post_post 2", dirPage(2), true, "identification 2, not 3 (a page holds dir)"},
      {"no dir, post_post 3", DviBuilder().Pre().Bop({1}).Eop().Post({.postId = 3}).Take(), true,
       "identification 3, not 2"},
      {"XDV 6, post_post 7", xdv(6, [](DviBuilder&) {}, 7), true, "identification 7, not 6 (the preamble's)"},
      {"text and glyphs in XDV 6", xdv(6, [](DviBuilder& b) { b.TextAndGlyphs(u"a", 1, {{}}); }), true,
       "opcode 254 cut short or not allowed"},
      {"picture in XDV 7", xdv(7, [](DviBuilder& b) { b.Picture(0, {}, 1, "p"); }), true, "opcode 251"},
      {"dir in XDV", xdv(7, [](DviBuilder& b) { b.Dir(0); }), true, "opcode 255"},
      {"glyph array cut short", cut(xdv(7, [](DviBuilder& b) { b.Glyphs(1, {{}, {}}); }), 60), true,
       "cut short"},
      {"native font definition cut short", cut(Xdv(6), 26), true, "cut short"},
      {"native font definition in the postamble cut short",
       [] {
         DviBuilder b;
         // After opcode, k[4], size[4] and flags[2], the name length l is 9 but only one name byte
         // follows. The 12 + 9 + 4 = 25 bytes that NativeDefLength needs run past the end, so
         // SkipFontDef reports the fault in the postamble.
         b.Pre(25400000, 473628672, 1000, "", 7).PostOnly().Op(252).S32(1).S32(10).U16(0).U8(9).Raw({'a'});
         return b.Take();
       }(),
       true, "native font definition cut short"},
  };
  for (const Case& c : cases) {
    std::string fault = fuzz::CheckFrame({c.file.begin(), c.file.end()}, c.variants);
    EXPECT_NE(fault.find(c.fault), std::string::npos) << c.what << ": " << fault;
  }
}

}  // namespace
