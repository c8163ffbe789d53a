// Self-test of the test support: the builder writes the bytes the DVI format
// prescribes, the checker accepts real TeX output and rejects broken files,
// the child-process runner captures status and output, and the renderer
// harness reads back what dvisvgm draws.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "dvibuilder.h"
#include "dvicheck.h"
#include "render.h"
#include "run.h"

#ifndef TESTDATA_DIR
#error "TESTDATA_DIR must name the tests/data directory"
#endif

namespace dvitest {
namespace {

// 10 × 65536 scaled points; as four big-endian bytes it reads 0 0x0a 0 0, which is how it appears
// in the definitions below.
constexpr int32_t kPt10 = 655360;  // 10pt in scaled points

// ---------------------------------------------------------------- builder

struct EncodingCase {
  // Names the case in each failure message.
  const char* what;
  // Writes into a fresh builder; want is the exact byte sequence expected from it.
  std::function<void(DviBuilder&)> write;
  Bytes want;
};

TEST(SupportBuilder, WritesEachCommandInTheRequestedForm) {
  // Without a length, each command takes the shortest form its value fits. 72 fits set_char; 200
  // needs set1; 40000 = 0x9c40 fits set2, read unsigned; and -1 falls to set4 as 0xffffffff. A
  // second argument forces the length, and Put(40000, 0) asks for the shortest. Fnt(63) is fnt_num
  // 171 + 63 = 234, while 64 already needs fnt1. Signed moves show the same rule: -5 fits one byte
  // as 0xfb, and -40000 needs three bytes, 0xff63c0.
  const std::vector<EncodingCase> cases = {
      {"set_char", [](DviBuilder& d) { d.Char(72); }, {72}},
      {"set1", [](DviBuilder& d) { d.Char(200); }, {128, 200}},
      {"set2 unsigned", [](DviBuilder& d) { d.Char(40000); }, {129, 0x9c, 0x40}},
      {"set3", [](DviBuilder& d) { d.Char(0x123456); }, {130, 0x12, 0x34, 0x56}},
      {"set4 negative", [](DviBuilder& d) { d.Char(-1); }, {131, 0xff, 0xff, 0xff, 0xff}},
      {"set2 forced", [](DviBuilder& d) { d.Char(65, 2); }, {129, 0, 65}},
      {"put1", [](DviBuilder& d) { d.Put(65); }, {133, 65}},
      {"put shortest", [](DviBuilder& d) { d.Put(40000, 0); }, {134, 0x9c, 0x40}},
      {"fnt_num_0", [](DviBuilder& d) { d.Fnt(0); }, {171}},
      {"fnt_num_63", [](DviBuilder& d) { d.Fnt(63); }, {234}},
      {"fnt1 64", [](DviBuilder& d) { d.Fnt(64); }, {235, 64}},
      {"fnt2", [](DviBuilder& d) { d.Fnt(300); }, {236, 1, 0x2c}},
      {"fnt1 forced", [](DviBuilder& d) { d.Fnt(5, 1); }, {235, 5}},
      {"fnt4 negative", [](DviBuilder& d) { d.Fnt(-2); }, {238, 0xff, 0xff, 0xff, 0xfe}},
      {"right1", [](DviBuilder& d) { d.Right(-5); }, {143, 0xfb}},
      {"right2", [](DviBuilder& d) { d.Right(200); }, {144, 0, 200}},
      {"down3", [](DviBuilder& d) { d.Down(-40000); }, {159, 0xff, 0x63, 0xc0}},
      {"w0 x0 y0 z0", [](DviBuilder& d) { d.W().X().Y().Z(); }, {147, 152, 161, 166}},
      {"w2", [](DviBuilder& d) { d.W(300, 2); }, {149, 1, 0x2c}},
      {"y1", [](DviBuilder& d) { d.Y(-1, 1); }, {162, 0xff}},
      {"z4", [](DviBuilder& d) { d.Z(1, 4); }, {170, 0, 0, 0, 1}},
      {"x3 via Move", [](DviBuilder& d) { d.Move(153, 2, 3); }, {155, 0, 0, 2}},
      {"set_rule", [](DviBuilder& d) { d.Rule(1, -2); }, {132, 0, 0, 0, 1, 0xff, 0xff, 0xff, 0xfe}},
      {"put_rule", [](DviBuilder& d) { d.Rule(1, 2, true); }, {137, 0, 0, 0, 1, 0, 0, 0, 2}},
      {"push pop nop eop", [](DviBuilder& d) { d.Push().Pop().Nop().Eop(); }, {141, 142, 138, 140}},
      {"xxx1", [](DviBuilder& d) { d.Special("ab"); }, {239, 2, 'a', 'b'}},
      {"xxx4 forced", [](DviBuilder& d) { d.Special("a", 4); }, {242, 0, 0, 0, 1, 'a'}},
      {"fnt_def1",
       [](DviBuilder& d) { d.FntDef(7, 0x11223344, kPt10, kPt10, "", "cmr10"); },
       {243, 7, 0x11, 0x22, 0x33, 0x44, 0, 0x0a, 0, 0, 0, 0x0a, 0, 0, 0, 5, 'c', 'm', 'r', '1', '0'}},
      {"fnt_def4 negative, with area",
       [](DviBuilder& d) { d.FntDef(-1, 0, 1, 2, "d/", "f"); },
       {246, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 2, 1, 'd', '/', 'f'}},
      {"fnt_def2 forced",
       [](DviBuilder& d) { d.FntDef(1, 0, 0, 0, "", "", 2); },
       {244, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"pre",
       [](DviBuilder& d) { d.Pre(1, 2, 3, "ab"); },
       {247, 2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 2, 'a', 'b'}},
      {"raw", [](DviBuilder& d) { d.Op(1).U8(2).U16(0x0304).U24(0x050607).S32(-1).Raw({9}); },
       {1, 2, 3, 4, 5, 6, 7, 0xff, 0xff, 0xff, 0xff, 9}},
      // The variants' commands.
      {"dir", [](DviBuilder& d) { d.Dir(3); }, {255, 3}},
      {"native font, XDV 6 and 7, every field",
       [](DviBuilder& d) {
         d.NativeFontDef(-2, {.name = "ab", .size = 0x0a0000, .index = 5, .vertical = true, .rgba = 0x11223344,
                              .extend = 1, .slant = -1, .embolden = 2});
       },
       {252, 0xff, 0xff, 0xff, 0xfe, 0, 0x0a, 0, 0, 0x73, 0, 2, 'a', 'b', 0, 0, 0, 5, 0x11, 0x22, 0x33, 0x44,
        0, 0, 0, 1, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 2}},
      {"native font, XDV 6 and 7, plain", [](DviBuilder& d) { d.NativeFontDef(1, {.name = "x"}); },
       {252, 0, 0, 0, 1, 0, 0x0a, 0, 0, 0, 0, 1, 'x', 0, 0, 0, 0}},
      {"native font, XDV 5, colour and variations",
       [](DviBuilder& d) {
         d.NativeFontDef5(1, {.name = "P", .family = "F", .style = "S", .rgba = 0xff, .variations = {{7, -1}},
                              .extend = 3});
       },
       {252, 0, 0, 0, 1, 0, 0x0a, 0, 0, 0x1a, 0, 1, 1, 1, 'P', 'F', 'S', 0, 0, 0, 0xff, 0, 1, 0, 0, 0, 7,
        0xff, 0xff, 0xff, 0xff, 0, 0, 0, 3}},
      {"glyph array", [](DviBuilder& d) { d.Glyphs(5, {{1, -1, 0x0102}}); },
       {253, 0, 0, 0, 5, 0, 1, 0, 0, 0, 1, 0xff, 0xff, 0xff, 0xff, 1, 2}},
      {"text and glyphs", [](DviBuilder& d) { d.TextAndGlyphs(u"A\u00e9", 2, {{3, 4, 9}}); },
       {254, 0, 2, 0, 'A', 0, 0xe9, 0, 0, 0, 2, 0, 1, 0, 0, 0, 3, 0, 0, 0, 4, 0, 9}},
      {"glyph string", [](DviBuilder& d) { d.GlyphString(2, {{3, 99, 9}, {4, 99, 10}}); },
       {254, 0, 0, 0, 2, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 9, 0, 10}},
      {"picture", [](DviBuilder& d) { d.Picture(1, {1, 2, 3, 4, 5, -6}, -1, "p"); },
       {251, 1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0xff, 0xff, 0xff, 0xfa, 0xff, 0xff,
        0, 1, 'p'}},
  };
  // Each case starts from a new builder, so no earlier command or preamble leaks into its bytes.
  // Comparing Hex strings shows the differing bytes in the failure.
  for (const EncodingCase& c : cases) {
    DviBuilder d;
    c.write(d);
    EXPECT_EQ(Hex(d.bytes), Hex(c.want)) << c.what;
  }
}

TEST(SupportBuilder, BopChainsBackPointersAndPostPointsAtLastBop) {
  DviBuilder d;
  // pre with the builder's default comment " test" is 15 + 5 = 20 bytes long, so the first bop
  // sits at byte 20.
  d.Pre().Bop({1, 2}).Eop();
  // bop takes 45 bytes (opcode, ten counters, pointer) and eop one more, so second is 20 + 45 + 1
  // = 66.
  const size_t second = d.Size();
  d.Bop({3}).Eop().Post();
  const Bytes& b = d.bytes;
  // First bop at 20 (pre with " test" is 20 bytes): counters 1, 2, 0..., p = -1.
  ASSERT_EQ(b[20], 139);
  EXPECT_EQ(Hex(Bytes(b.begin() + 21, b.begin() + 29)), "00 00 00 01 00 00 00 02");
  // The ten counters fill bytes 21 to 60, so the back-pointer is at 61 to 64; it is -1 on the
  // first page.
  EXPECT_EQ(Hex(Bytes(b.begin() + 61, b.begin() + 65)), "ff ff ff ff");
  // Second bop points back at 20; post's p at the second bop.
  EXPECT_EQ(Hex(Bytes(b.begin() + static_cast<long>(second) + 41, b.begin() + static_cast<long>(second) + 45)),
            "00 00 00 14");
  // The second page's bop (45 bytes) and its eop come first, so post begins at second + 46. Its
  // pointer fills post + 1 to post + 4, and since 66 fits in one byte, only the last byte is
  // compared.
  const size_t post = second + 46;
  ASSERT_EQ(b[post], 248);
  EXPECT_EQ(b[post + 4], second);
}

// post_post's identification byte, by default, is what the engines write:
// the preamble's in XDV, 3 in a file of preamble 2 that holds dir, else 2;
// and Post() repeats a native font definition as it came.
TEST(SupportBuilder, PostamblesOfTheVariants) {
  // postId is the post_post identification byte that Post() is expected to write for each
  // preamble. A preamble of 3 is not a real variant, yet the loose reader takes the file, and the
  // default stays 2.
  const struct {
    const char* what;
    int preId;
    bool dir;
    int postId;
  } cases[] = {{"plain", 2, false, 2}, {"pTeX with dir", 2, true, 3}, {"XDV 5", 5, false, 5},
               {"XDV 7", 7, false, 7}, {"malformed preamble 3", 3, false, 2}};
  for (const auto& c : cases) {
    // Only XDV files get a native font here, so only they check how the postamble repeats it.
    const bool xdv = c.preId >= 5;
    DviBuilder d;
    d.Pre(25400000, 473628672, 1000, "", c.preId);
    if (c.preId == 5) d.NativeFontDef5(4, {.name = "n"});
    if (c.preId > 5) d.NativeFontDef(4, {.name = "n"});
    d.Bop();
    if (c.dir) d.Dir(1);
    d.Eop().Post();
    DviFile f;
    EXPECT_EQ(ParseDviLoose(d.bytes, &f), "") << c.what;
    EXPECT_EQ(f.postPostId, c.postId) << c.what;
    if (!xdv) continue;
    ASSERT_EQ(f.postFonts.size(), 1u) << c.what;
    // native holds the definition as it came, after the font number; XDV 5 lays that out
    // differently from XDV 6 and 7, hence two expected strings.
    EXPECT_EQ(f.postFonts[0].native, c.preId == 5 ? std::string("\0\x0a\0\0\0\0\x01\0\0n", 10)
                                                  : std::string("\0\x0a\0\0\0\0\x01n\0\0\0\0", 12))
        << c.what;
  }
}

// pre with a comment of k bytes, no pages, no fonts: 15 + k + 29 + 6 bytes
// before the filler, which must then bring the length to a multiple of 4.
TEST(SupportBuilder, TrailerPadsToMultipleOfFourWithFourToSevenFillers) {
  // k = 0 gives 50 bytes, so 6 fillers make 56. k = 2 gives 52, where 4 fillers reach 56. k = 3
  // gives 53: 4 fillers would give 57, so 7 are needed to reach 60. There are always at least 4
  // and at most 7.
  const struct {
    size_t commentLength;
    int filler;
  } cases[] = {{0, 6}, {1, 5}, {2, 4}, {3, 7}, {4, 6}};
  for (const auto& c : cases) {
    DviBuilder d;
    d.Pre(25400000, 473628672, 1000, std::string(c.commentLength, 'c')).Post();
    DviFile f;
    EXPECT_EQ(CheckDvi(d.bytes, &f), "") << c.commentLength;
    EXPECT_EQ(f.fillerCount, c.filler) << c.commentLength;
    // A file with no pages also has a post pointer of -1.
    EXPECT_EQ(d.Size() % 4, 0u);
    EXPECT_EQ(f.postPointer, -1);
    EXPECT_TRUE(f.pages.empty());
  }
}

// ---------------------------------------------------------------- checker

// Two pages, two fonts (one defined between pages, one inside page 2), every
// kind of page command.
DviBuilder TwoPages() {
  // A file that covers each page command, for the round-trip and loose-reading tests.
  DviBuilder d;
  d.Pre().FntDef(3, 0xabcd, kPt10, kPt10, "", "cmr10");
  // Char(200) becomes set1, while Put(40000, 2), X(4, 1) and Z(-1, 4) force their lengths. The
  // single push and pop give page 1 a depth of 1, which is also the postamble's stack value. The
  // special holds a quote, a backslash and a control byte to test escaping.
  d.Bop({1, -7}).Fnt(3).Char('H').Char(200).Put(40000, 2).Push().Right(-5).W(300, 2).W().X(4, 1)
      .Down(70000).Y().Z(-1, 4).Rule(10, 20).Rule(1, 2, true).Pop().Special("a\"b\\\x01").Nop().Eop();
  // Font 70 is defined between the pages, with area "/tex/", and it needs fnt1 because 70 is above
  // 63.
  d.Nop().FntDef(70, 0, 2 * kPt10, kPt10, "/tex/", "cmtt10");
  // Page 2 selects font 3 again after font 70, since a page starts with no font selected.
  d.Bop({2}).Fnt(70).Char(-1, 4).Fnt(3).Special("", 4).Put(7).Eop();
  // l and u are copied into the postamble, and the checker reports them back.
  d.Post({.l = 100, .u = 200});
  return d;
}

TEST(SupportCheckDvi, BuiltFileRoundTripsItsPagesAndFonts) {
  DviBuilder d = TwoPages();
  DviFile f;
  ASSERT_EQ(CheckDvi(d.bytes, &f), "") << Hex(d.bytes);

  EXPECT_EQ(f.id, 2);
  EXPECT_EQ(f.num, 25400000);
  EXPECT_EQ(f.den, 473628672);
  EXPECT_EQ(f.mag, 1000);
  EXPECT_EQ(f.comment, " test");
  ASSERT_EQ(f.pages.size(), 2u);
  // Counters that are not given are written as zero.
  EXPECT_EQ(f.pages[0].counts, (std::array<int32_t, 10>{1, -7}));
  EXPECT_EQ(f.pages[0].backPointer, -1);
  EXPECT_EQ(f.pages[0].depth, 1);
  EXPECT_EQ(f.pages[1].counts, (std::array<int32_t, 10>{2}));
  // Page 2's back-pointer must be the offset of page 1's bop.
  EXPECT_EQ(f.pages[1].backPointer, f.pages[0].offset);
  EXPECT_EQ(f.pages[1].offset, d.lastBop);

  // Fonts are described as area + name @ scale / design size; font 70's scale is 2 × 655360.
  const std::string r = "f=cmr10@655360/655360", t = "f=/tex/cmtt10@1310720/655360";
  // A special's text shows a quote as \x22, a backslash as \x5c and a control byte as \x01, so an
  // op string cannot be read two ways.
  EXPECT_EQ(f.pages[0].ops, (std::vector<std::string>{
                                "set_char 72 " + r, "set1 200 " + r, "put2 40000 " + r, "push",
                                "right1 -5", "w2 300", "w0", "x1 4", "down3 70000", "y0", "z4 -1",
                                "set_rule 10 20", "put_rule 1 2", "pop", "xxx1 \"a\\x22b\\x5c\\x01\"",
                                "nop"}))
      << JoinOps(f.pages[0].ops);
  EXPECT_EQ(f.pages[1].ops,
            (std::vector<std::string>{"set4 -1 " + t, "xxx4 \"\"", "put1 7 " + r}))
      << JoinOps(f.pages[1].ops);

  // Font number, checksum, scale, design size, area and name, then two fields that are empty and
  // zero for these TFM fonts.
  const std::vector<DviFont> fonts = {{3, 0xabcd, kPt10, kPt10, "", "cmr10", "", 0},
                                      {70, 0, 2 * kPt10, kPt10, "/tex/", "cmtt10", "", 0}};
  // streamFonts are the definitions met before and between the pages, and postFonts are the
  // postamble's. They are equal because Post() repeats every definition in the same order.
  EXPECT_EQ(f.streamFonts, fonts);
  EXPECT_EQ(f.postFonts, fonts);
  EXPECT_EQ(f.postOffset, d.postOffset);
  EXPECT_EQ(f.postPointer, d.lastBop);
  EXPECT_EQ(f.postPostPointer, d.postOffset);
  EXPECT_EQ(f.l, 100);
  EXPECT_EQ(f.u, 200);
  EXPECT_EQ(f.stack, 1);
  EXPECT_EQ(f.totalPages, 2);
}

TEST(SupportCheckDvi, AcceptsRealTexOutput) {
  const struct {
    const char* name;
    size_t pages;
    int32_t firstCount0;
  } cases[] = {{"onepage.dvi", 1, 1}, {"counters.dvi", 12, -1}, {"long.dvi", 64, -1}, {"specials.dvi", 6, 1}};
  for (const auto& c : cases) {
    const Bytes b = ReadFileBytes(std::string(TESTDATA_DIR "/corpus/") + c.name);
    DviFile f;
    EXPECT_EQ(CheckDvi(b, &f), "") << c.name;
    ASSERT_EQ(f.pages.size(), c.pages) << c.name;
    EXPECT_EQ(f.pages[0].counts[0], c.firstCount0) << c.name;
    // Each corpus file carries the same comment from TeX, so this also checks that all of them
    // were made the same way.
    EXPECT_EQ(f.comment, " TeX output 2000.01.01:1200") << c.name;

    // The loose reading of the same bytes yields the same pages.
    DviFile loose;
    // The loose reader has to give the same op strings as the strict checker on valid files; other
    // tests rely on that when they read output that is only partly valid.
    EXPECT_EQ(ParseDviLoose(b, &loose), "") << c.name;
    ASSERT_EQ(loose.pages.size(), f.pages.size()) << c.name;
    for (size_t i = 0; i < f.pages.size(); ++i) EXPECT_EQ(loose.pages[i].ops, f.pages[i].ops) << c.name << i;
  }
}

TEST(SupportCheckDvi, CountersPageCarriesAllTenCounters) {
  DviFile f;
  ASSERT_EQ(CheckDvi(ReadFileBytes(TESTDATA_DIR "/corpus/counters.dvi"), &f), "");
  ASSERT_GE(f.pages.size(), 5u);
  // Page 3 sets all ten counters. Page 5 shows that counters are read as signed 32-bit values, up
  // to 2147483647 and down to -2147483647.
  EXPECT_EQ(f.pages[2].counts, (std::array<int32_t, 10>{-3, -1, -2, -3, -4, -5, -6, -7, -8, -9}));
  EXPECT_EQ(f.pages[4].counts, (std::array<int32_t, 10>{2, 2147483647, -2147483647}));
}

// Ends a hand-made postamble: post_post pointing at `post`, id, filler.
void Trailer(DviBuilder& d, int id = 2) {
  // The post_post pointer is postOffset, so PostOnly must already have written post. After the
  // four fillers, more are added until the length is a multiple of 4, which gives 4 to 7 fillers.
  d.Op(249).S32(static_cast<int32_t>(d.postOffset)).U8(static_cast<uint32_t>(id));
  for (int i = 0; i < 4; ++i) d.U8(223);
  while (d.Size() % 4) d.U8(223);
}

// A valid start: pre and font 0 defined.
DviBuilder Start() {
  DviBuilder d;
  // Font 0's checksum 77 is what the font cases below repeat or change in the postamble.
  d.Pre().FntDef(0, 77, kPt10, kPt10, "", "cmr10");
  return d;
}

struct FileCase {
  const char* what;
  std::function<Bytes()> make;
  // An empty string marks a file that must be accepted; otherwise the checker's message must
  // contain this text.
  const char* fault;  // substring of CheckDvi's message; "" for a valid file
};

const std::vector<FileCase>& FileCases() {
  // Built once; each lambda builds its bytes again on every call, so no case shares a builder with
  // another.
  static const std::vector<FileCase> cases = {
      // Valid files.
      {"zero pages", [] { return Start().Post().Take(); }, ""},
      {"nop between pages and in postamble",
       [] {
         DviBuilder d = Start();
         // PostOnly writes post without the font definitions or the trailer, so a hand-made
         // postamble can follow; here nops come before and after its only definition.
         d.Nop().Bop().Fnt(0).Char(1).Eop().Nop().PostOnly();
         d.Nop().FntDef(0, 77, kPt10, kPt10, "", "cmr10").Nop();
         Trailer(d);
         return d.Take();
       },
       ""},
      {"page-stream checksum 0, postamble checksum set",
       [] {
         DviBuilder d;
         // The pages define font 0 with checksum 0 and the postamble with 1234, and this must
         // still be accepted.
         d.Pre().FntDef(0, 0, kPt10, kPt10, "", "cmr10").Bop().Fnt(0).Char(1).Eop().PostOnly();
         d.FntDef(0, 1234, kPt10, kPt10, "", "cmr10");
         Trailer(d);
         return d.Take();
       },
       ""},

      // Framing.
      {"empty file", [] { return Bytes{}; }, "empty"},
      {"no pre", [] { return DviBuilder().Nop().Take(); }, "does not begin with pre"},
      {"pre id 3", [] { return DviBuilder().Pre(1, 2, 3, "", 3).Post().Take(); }, "identification"},
      {"cut inside pre", [] { Bytes b = Start().Take(); b.resize(10); return b; }, "past the end"},
      {"cut inside bop", [] { Bytes b = Start().Bop().Take(); b.resize(b.size() - 3); return b; }, "past the end"},
      {"cut inside xxx text", [] { return Start().Bop().Op(239).U8(200).U8('a').Take(); }, "past the end"},
      {"no post", [] { return Start().Bop().Eop().Take(); }, "without post"},
      {"ends inside a page", [] { return Start().Bop().Take(); }, "inside the page"},
      {"undefined opcode", [] { return Start().Bop().Op(250).Eop().Post().Take(); }, "undefined opcode 250"},
      {"pTeX's dir is not plain DVI", [] { return Start().Bop().Dir(1).Eop().Post().Take(); },
       "undefined opcode 255"},
      {"XDV is not plain DVI", [] { return DviBuilder().Pre(1, 2, 3, "", 7).Post().Take(); },
       "pre identification byte is 7, not 2"},
      {"second pre", [] { return Start().Pre().Post().Take(); }, "second pre"},
      {"bop inside page", [] { return Start().Bop().Bop().Eop().Eop().Post().Take(); }, "bop inside"},
      {"eop outside page", [] { return Start().Eop().Post().Take(); }, "eop outside"},
      {"character between pages", [] { return Start().Char(1).Post().Take(); }, "outside a page"},
      {"post inside page", [] { return Start().Bop().Post().Take(); }, "post inside"},
      {"negative xxx4 length", [] { return Start().Bop().Op(242).S32(-1).Eop().Post().Take(); }, "negative"},

      // Pointers and counts.
      {"first back-pointer not -1",
       [] { return Start().BopWithPointer({}, 0).Eop().Post().Take(); }, "back-pointer"},
      {"bad back-pointer",
       [] {
         DviBuilder d = Start();
         // The second bop points one byte past the first, so the chain is broken.
         d.Bop().Eop().BopWithPointer({2}, static_cast<int32_t>(d.lastBop) + 1).Eop();
         return d.Post().Take();
       },
       "back-pointer"},
      {"post pointer wrong", [] { return Start().Bop().Eop().Post({.pointer = 42}).Take(); }, "post pointer"},
      {"post pointer not -1 without pages", [] { return Start().Post({.pointer = 0}).Take(); }, "post pointer"},
      {"page count wrong", [] { return Start().Bop().Eop().Post({.pages = 2}).Take(); }, "page count"},
      {"post mag differs", [] { return Start().Post({.mag = 2000}).Take(); }, "num/den/mag"},
      {"post_post pointer wrong", [] { return Start().Post({.postPointer = 1}).Take(); }, "post_post pointer"},
      {"post_post id 3", [] { return Start().Post({.postId = 3}).Take(); }, "identification"},
      {"no post_post", [] { return Start().Bop().Eop().PostOnly().Take(); }, "before post_post"},
      {"cut inside post", [] { Bytes b = Start().PostOnly().Take(); b.pop_back(); return b; }, "post runs past the end"},

      // Trailer.
      {"missing filler", [] { return Start().Post({.filler = 0}).Take(); }, "filler"},
      {"eight fillers", [] { return Start().Post({.filler = 8}).Take(); }, "filler"},
      {"length not a multiple of 4",
       [] {
         DviFile f;
         CheckDvi(Start().Post().Take(), &f);
         // n is the right count for this length, which is 4 to 7. The new count stays in that
         // range (5 when n is 4, else n - 1), so only the length, not the filler count, can be
         // objected to.
         const int n = f.fillerCount;  // 4..7 with the right length
         return Start().Post({.filler = n == 4 ? 5 : n - 1}).Take();
       },
       "multiple of 4"},
      {"byte after filler", [] { return Start().Post().U8(0).U8(0).U8(0).U8(0).Take(); }, "after post_post"},

      // Stack.
      {"pop below zero", [] { return Start().Bop().Pop().Eop().Post().Take(); }, "pop without"},
      {"push left open", [] { return Start().Bop().Push().Eop().Post().Take(); }, "unmatched push"},
      {"post stack too small", [] { return Start().Bop().Push().Pop().Eop().Post({.stack = 0}).Take(); },
       "stack depth"},

      // Fonts.
      {"undefined font selected", [] { return Start().Bop().Fnt(5).Eop().Post().Take(); }, "not defined"},
      {"font selected before its definition",
       [] { return Start().Bop().Fnt(1).FntDef(1, 0, 1, 1, "", "x").Eop().Post().Take(); }, "not defined"},
      {"character without font", [] { return Start().Bop().Char('A').Fnt(0).Eop().Post().Take(); },
       "no font selected"},
      {"font selected on the previous page only",
       [] { return Start().Bop().Fnt(0).Eop().Bop().Put(65).Eop().Post().Take(); }, "no font selected"},
      {"identical redefinition inside a page",
       [] { return Start().Bop().FntDef(0, 77, kPt10, kPt10, "", "cmr10").Fnt(0).Char(1).Eop().Post().Take(); },
       "defines font 0 again"},
      {"font redefined differently",
       [] { return Start().FntDef(0, 77, 2 * kPt10, kPt10, "", "cmr10").Post().Take(); }, "redefines font 0"},
      {"postamble font missing", [] { return Start().Post({.fonts = false}).Take(); }, "missing from the postamble"},
      {"postamble font extra",
       [] {
         DviBuilder d = Start().PostOnly();
         d.FntDef(0, 77, kPt10, kPt10, "", "cmr10").FntDef(9, 0, 1, 1, "", "x");
         Trailer(d);
         return d.Take();
       },
       "never define"},
      {"postamble font twice",
       [] {
         DviBuilder d = Start().PostOnly();
         d.FntDef(0, 77, kPt10, kPt10, "", "cmr10").FntDef(0, 77, kPt10, kPt10, "", "cmr10");
         Trailer(d);
         return d.Take();
       },
       "twice"},
      {"postamble font scaled differently",
       [] {
         DviBuilder d = Start().PostOnly();
         d.FntDef(0, 77, kPt10 + 1, kPt10, "", "cmr10");
         Trailer(d);
         return d.Take();
       },
       "postamble defines font 0"},
      {"postamble font named differently",
       [] {
         DviBuilder d = Start().PostOnly();
         d.FntDef(0, 77, kPt10, kPt10, "a/", "cmr10");
         Trailer(d);
         return d.Take();
       },
       "postamble defines font 0"},
      {"postamble checksum differs",
       [] {
         DviBuilder d = Start().PostOnly();
         d.FntDef(0, 78, kPt10, kPt10, "", "cmr10");
         Trailer(d);
         return d.Take();
       },
       "checksum"},
  };
  return cases;
}

TEST(SupportCheckDvi, JudgesHandMadeFiles) {
  for (const FileCase& c : FileCases()) {
    const Bytes b = c.make();
    // Run without output: only the message matters here.
    const std::string got = CheckDvi(b);
    if (*c.fault == '\0') {
      EXPECT_EQ(got, "") << c.what << "\n" << Hex(b);
    } else {
      EXPECT_NE(got.find(c.fault), std::string::npos)
          << c.what << ": expected a fault mentioning \"" << c.fault << "\", got \"" << got << "\"\n" << Hex(b);
      // Every message begins with "byte " and an offset, as the next test checks in full.
      EXPECT_EQ(got.rfind("byte ", 0), 0u) << c.what << ": " << got;
    }
  }
}

TEST(SupportCheckDvi, FaultNamesTheOffendingByte) {
  DviBuilder d = Start();
  d.Bop();
  // at is the offset of the undefined opcode 251, which is the first byte after bop.
  const size_t at = d.Size();
  d.Op(251).Eop().Post();
  EXPECT_EQ(CheckDvi(d.bytes), "byte " + std::to_string(at) + ": undefined opcode 251");
}

// ---------------------------------------------------------------- checker: the variants

TEST(SupportCheckDvi, AcceptsTheVariantsTheEnginesWrite) {
  const struct {
    const char* name;
    size_t pages, fonts;
    // The same bytes judged as plain DVI: pTeX without dir passes, a dir fails at its opcode, and
    // XDV fails at byte 1, the identification byte after pre's opcode.
    const char* plainFault;  // CheckDvi's verdict for plain DVI only
  } cases[] = {
      {"syn/syn-luatex-style.dvi", 1, 1, ""},
      {"syn/syn-ptex-nodir.dvi", 2, 2, ""},
      {"syn/syn-ptex-3p.dvi", 3, 3, "byte 199: undefined opcode 255"},
      {"syn/syn-xdv5-2p.xdv", 2, 2, "byte 1: pre identification byte is 5, not 2"},
      {"syn/syn-xdv5-variations.xdv", 1, 1, "byte 1: pre identification byte is 5, not 2"},
      {"syn/syn-xdv6-2p.xdv", 2, 2, "byte 1: pre identification byte is 6, not 2"},
      {"syn/syn-xdv7-3p.xdv", 3, 4, "byte 1: pre identification byte is 7, not 2"},
      {"syn/syn-xdv7-joinA.xdv", 1, 1, "byte 1: pre identification byte is 7, not 2"},
      {"syn/syn-xdv7-joinB.xdv", 1, 2, "byte 1: pre identification byte is 7, not 2"},
      {"real/tectonic-graphite_basic.xdv", 1, 2, "byte 1: pre identification byte is 7, not 2"},
      {"real/tectonic-otf_basic.xdv", 1, 2, "byte 1: pre identification byte is 7, not 2"},
      {"real/tectonic-paper.xdv", 9, 32, "byte 1: pre identification byte is 7, not 2"},
      {"real/tectonic-trip.xdv", 16, 4, "byte 1: pre identification byte is 7, not 2"},
      {"real/tectonic-utf8_chars.xdv", 1, 2, "byte 1: pre identification byte is 7, not 2"},
      {"real/xetex-bug117.xdv", 1, 4, "byte 1: pre identification byte is 6, not 2"},
  };
  for (const auto& c : cases) {
    const Bytes b = ReadFileBytes(std::string(TESTDATA_DIR "/fmt/") + c.name);
    DviFile f;
    // With kVariants each file is accepted, and the page and postamble font counts are checked
    // against the file.
    EXPECT_EQ(CheckDvi(b, &f, DviAccept::kVariants), "") << c.name;
    EXPECT_EQ(f.pages.size(), c.pages) << c.name;
    EXPECT_EQ(f.postFonts.size(), c.fonts) << c.name;
    EXPECT_EQ(CheckDvi(b), c.plainFault) << c.name;

    DviFile loose;
    EXPECT_EQ(ParseDviLoose(b, &loose), "") << c.name;
    ASSERT_EQ(loose.pages.size(), f.pages.size()) << c.name;
    for (size_t i = 0; i < f.pages.size(); ++i) EXPECT_EQ(loose.pages[i].ops, f.pages[i].ops) << c.name << i;
  }
}

TEST(SupportCheckDvi, RefusesTheMalformedVariants) {
  const struct {
    const char* name;
    const char* fault;
  } cases[] = {
      {"syn-bad-254-in-xdv6.xdv", "byte 135: opcode 254 is not defined in XDV 6"},
      {"syn-bad-dir-in-xdv7.xdv", "byte 92: dir (pTeX's 255) in XDV 7"},
      {"syn-bad-dir-value2.dvi", "byte 92: dir 2, not 0, 1 or 3"},
      {"syn-bad-natdef-in-id2.dvi", "byte 93: opcode 252 (XDV's) in a file of identification 2"},
      // Its face index takes eop and post's first bytes: whatever follows is out of step.
      {"syn-bad-natdef-cut.xdv", "byte 134: "},
  };
  for (const auto& c : cases) {
    const std::string got = CheckDvi(ReadFileBytes(std::string(TESTDATA_DIR "/fmt/bad/") + c.name), nullptr,
                                     DviAccept::kVariants);
    // Only a prefix of the message is compared, so the detail after the offset may vary.
    EXPECT_EQ(got.rfind(c.fault, 0), 0u) << c.name << ": " << got;
  }
}

TEST(SupportCheckDvi, DecodesTheVariantsCommands) {
  DviBuilder x7;
  // A native font given a face index of 2 and a colour; its size is left at the default, which the
  // description shows as 655360.
  x7.Pre(25400000, 473628672, 1000, "", 7).NativeFontDef(1, {.name = "/f/a.otf", .index = 2, .rgba = 0x11223344});
  // Glyphs takes a width and then each glyph's x, y and id; the op lists each one as id@x,y.
  x7.FntDef(2, 0, kPt10, kPt10, "", "cmr10").Bop().Fnt(1).Glyphs(600, {{0, 0, 51}, {300, -20, 72}});
  x7.TextAndGlyphs(u"\ufb01\"\\x", 900, {{0, 0, 41}}).Fnt(2).Char('A').Eop().Post();
  const std::string a = "f=native /f/a.otf[2]@655360 colored=11223344";
  const std::vector<std::string> ops7 = {"set_glyphs 600 51@0,0 72@300,-20 " + a,
                                         "set_text_and_glyphs \"\\ufb01\\u0022\\u005cx\" 900 41@0,0 " + a,
                                         "set_char 65 f=cmr10@655360/655360"};

  DviBuilder x5;
  // An XDV 5 definition with family, style, vertical, one variation axis and embolden; its
  // description lists each of them.
  x5.Pre(25400000, 473628672, 1000, "", 5)
      .NativeFontDef5(3, {.name = "Ps", .size = 1, .family = "Fam", .style = "It", .vertical = true,
                          .variations = {{0x77676874, -7}}, .embolden = 9});
  x5.Bop().Fnt(3).GlyphString(40, {{0, 0, 1}, {20, 0, 2}}).Picture(2, {1, 0, 0, 1, -5, 6}, -1, "i.pdf");
  x5.Eop().Post();
  // A glyph string gives only x per glyph, so the op shows id@x.
  const std::vector<std::string> ops5 = {
      "set_glyph_string 40 1@0 2@20 f=native Ps (Fam It)@1 vertical axis 77676874=-7 embolden=9",
      "pic_file 2 1,0,0,1,-5,6 -1 \"i.pdf\""};

  DviBuilder p;
  // 0x3042 = 12354 does not fit in one byte, so Char writes set2. Because a dir appears, the
  // post_post byte becomes 3.
  p.Pre().FntDef(0, 0, kPt10, kPt10, "", "jis").Bop().Fnt(0).Push().Dir(1).Char(0x3042).Pop().Dir(3).Eop();
  p.Bop().Dir(0).Eop().Post();
  const std::vector<std::vector<std::string>> opsP = {
      {"push", "dir 1", "set2 12354 f=jis@655360/655360", "pop", "dir 3"}, {"dir 0"}};

  const struct {
    const char* what;
    Bytes bytes;
    std::vector<std::vector<std::string>> pages;
    int postId;
  } cases[] = {{"XDV 7", x7.bytes, {ops7}, 7}, {"XDV 5", x5.bytes, {ops5}, 5}, {"pTeX", p.bytes, opsP, 3}};
  // The structured binding names each case's fields; pTeX's case has two pages, the XDV cases one.
  for (const auto& [what, bytes, pages, postId] : cases) {
    DviFile f;
    ASSERT_EQ(CheckDvi(bytes, &f, DviAccept::kVariants), "") << what << "\n" << Hex(bytes);
    ASSERT_EQ(f.pages.size(), pages.size()) << what;
    for (size_t i = 0; i < pages.size(); ++i) EXPECT_EQ(f.pages[i].ops, pages[i]) << what << ": " << JoinOps(f.pages[i].ops);
    EXPECT_EQ(f.postPostId, postId) << what;
  }
}

// An XDV file of identification `id` begun: its preamble and native font 1.
DviBuilder StartXdv(int id) {
  DviBuilder d;
  // Native font 1 is defined before any page, so XDV cases can select it directly.
  d.Pre(25400000, 473628672, 1000, "", id).NativeFontDef(1, {.name = "a.otf"});
  return d;
}

TEST(SupportCheckDvi, JudgesHandMadeVariantFiles) {
  const std::vector<FileCase> cases = {
      {"pTeX: post_post 3 without dir", [] { return Start().Bop().Eop().Post({.postId = 3}).Take(); }, ""},
      {"XDV 6: native font used in two pages",
       [] { return StartXdv(6).Bop().Fnt(1).Glyphs(1, {{}}).Eop().Bop().Fnt(1).Eop().Post().Take(); }, ""},
      {"dir, post_post 2", [] { return Start().Bop().Dir(1).Eop().Post({.postId = 2}).Take(); },
       "dir in a file whose post_post identification byte is not 3"},
      {"dir 2", [] { return Start().Bop().Dir(2).Eop().Post().Take(); }, "dir 2, not 0, 1 or 3"},
      {"dir cut short", [] { return Start().Bop().Op(255).Take(); }, "dir runs past the end"},
      {"dir between pages", [] { return Start().Dir(1).Bop().Eop().Post().Take(); }, "opcode 255 outside a page"},
      {"pre 3", [] { return DviBuilder().Pre(1, 2, 3, "", 3).Post().Take(); }, "not 2, 5, 6 or 7"},
      {"post_post 4 after pre 2", [] { return Start().Post({.postId = 4}).Take(); },
       "post_post identification byte is 4, not 2 or 3"},
      {"XDV 7, post_post 6", [] { return StartXdv(7).Post({.postId = 6}).Take(); },
       "post_post identification byte is 6, not 7 (the preamble's)"},
      {"native font in plain DVI", [] { return Start().Op(252).S32(1).Take(); }, "opcode 252 (XDV's)"},
      {"text and glyphs in XDV 6", [] { return StartXdv(6).Bop().Fnt(1).TextAndGlyphs(u"a", 1, {}).Eop().Post().Take(); },
       "opcode 254 is not defined in XDV 6"},
      {"picture in XDV 7", [] { return StartXdv(7).Bop().Picture(0, {}, 1, "a").Eop().Post().Take(); },
       "opcode 251 is not defined in XDV 7"},
      {"250 in XDV", [] { return StartXdv(6).Bop().Op(250).Eop().Post().Take(); }, "undefined opcode 250"},
      {"glyphs without a font", [] { return StartXdv(7).Bop().Glyphs(1, {{}}).Eop().Post().Take(); },
       "no font selected"},
      {"glyphs between pages", [] { return StartXdv(7).Glyphs(1, {}).Post().Take(); }, "opcode 253 outside a page"},
      {"glyph array cut short", [] { return StartXdv(7).Bop().Fnt(1).Op(253).S32(1).U16(2).S32(0).Take(); },
       "set_glyphs's glyphs runs past the end"},
      {"native font cut short", [] { return StartXdv(7).Op(252).S32(2).S32(1).U16(0x0200).U8(1).Raw({'a', 0, 0, 0, 0})
                                         .Take(); }, "native font definition's colour runs past the end"},
      {"native font redefined differently",
       [] { return StartXdv(6).NativeFontDef(1, {.name = "b.otf"}).Post().Take(); }, "redefines font 1"},
      {"native font missing from the postamble", [] { return StartXdv(6).Post({.fonts = false}).Take(); },
       "missing from the postamble"},
      {"native font different in the postamble",
       [] {
         // The postamble gives native font 1 a size of 1 instead of the pages' 655360, and the
         // message has to show both descriptions.
         DviBuilder d = StartXdv(7).PostOnly();
         d.NativeFontDef(1, {.name = "a.otf", .size = 1});
         Trailer(d, 7);
         return d.Take();
       },
       "postamble defines font 1 as native a.otf[0]@1, the pages as native a.otf[0]@655360"},
      {"native font in a plain postamble",
       [] {
         DviBuilder d = Start().PostOnly();
         // The file ends right after opcode 252, but the checker rejects it at the opcode itself,
         // before reading any further.
         d.FntDef(0, 77, kPt10, kPt10, "", "cmr10").Op(252);
         return d.Take();
       },
       "undefined opcode 252 in the postamble"},
  };
  for (const FileCase& c : cases) {
    const Bytes b = c.make();
    // The same checks as the plain file cases, this time with the variants accepted.
    const std::string got = CheckDvi(b, nullptr, DviAccept::kVariants);
    if (*c.fault == '\0') {
      EXPECT_EQ(got, "") << c.what << "\n" << Hex(b);
    } else {
      EXPECT_NE(got.find(c.fault), std::string::npos)
          << c.what << ": expected a fault mentioning \"" << c.fault << "\", got \"" << got << "\"\n" << Hex(b);
      EXPECT_EQ(got.rfind("byte ", 0), 0u) << c.what << ": " << got;
    }
  }
}

TEST(SupportParseDviLoose, NormalizesPrefixesAndFaultyInputs) {
  const DviBuilder whole = TwoPages();
  DviFile full;
  ASSERT_EQ(CheckDvi(whole.bytes, &full), "");

  // Cut before post: both pages, no fault.
  Bytes prefix(whole.bytes.begin(), whole.bytes.begin() + whole.postOffset);
  DviFile f;
  // Without post the loose reader still returns both pages and no message, and postOffset stays
  // -1.
  EXPECT_EQ(ParseDviLoose(prefix, &f), "");
  ASSERT_EQ(f.pages.size(), 2u);
  EXPECT_EQ(f.pages[1].ops, full.pages[1].ops);
  EXPECT_EQ(f.postOffset, -1);

  // Cut inside the second page's first command: page 1 only, and the fault.
  prefix.resize(static_cast<size_t>(full.pages[1].offset) + 50);
  // After a cut, f keeps only the pages that were read whole before it.
  EXPECT_NE(ParseDviLoose(prefix, &f).find("past the end"), std::string::npos);
  ASSERT_EQ(f.pages.size(), 1u);
  EXPECT_EQ(f.pages[0].ops, full.pages[0].ops);

  // Semantic faults do not stop it: characters without a font, undefined font.
  const Bytes odd = Start().BopWithPointer({}, 99).Char(1).Fnt(9).Put(2).Pop().Eop().Take();
  EXPECT_EQ(ParseDviLoose(odd, &f), "");
  ASSERT_EQ(f.pages.size(), 1u);
  // A missing font shows as "f=none" and an undefined one as "f=#9"; the undefined font's select
  // leaves no op of its own.
  EXPECT_EQ(f.pages[0].ops, (std::vector<std::string>{"set_char 1 f=none", "put1 2 f=#9", "pop"}));
}

// ---------------------------------------------------------------- runner

struct RunCase {
  const char* what;
  std::vector<std::string> argv;
  std::string input;
  bool closeStdin;
  int status;
  std::string out;
  // Used only when errEmpty is false.
  std::string errPart;  // expected substring of stderr, unless...
  bool errEmpty;        // ...stderr must be empty
};

TEST(SupportRunProgram, ReportsStatusAndOutputs) {
  // kill -TERM $$ ends the shell with signal 15, so 128 + 15. With stdin closed, cat gets EBADF
  // and exits 1. The last case exits without reading its 1 MiB of input, so the parent's writes
  // fail with EPIPE, and SIGPIPE is held blocked so the test process survives.
  const std::vector<RunCase> cases = {
      {"exit status and both streams", {"sh", "-c", "echo hello; echo oops >&2; exit 3"}, "", false, 3,
       "hello\n", "oops\n", false},
      {"stdin then end of file", {"sh", "-c", "cat; echo end"}, "abc", false, 0, "abcend\n", "", true},
      {"empty stdin", {"sh", "-c", "wc -c"}, "", false, 0, "0\n", "", true},
      {"argv[0] as given", {"mysh", "-c", "echo \"$0\""}, "", false, 0, "mysh\n", "", true},
      {"killed by a signal", {"sh", "-c", "kill -TERM $$"}, "", false, 128 + 15, "", "", true},
      {"stdin closed", {"sh", "-c", "cat"}, "", true, 1, "", "Bad file descriptor", false},
      {"child ignores its input", {"sh", "-c", "exit 0"}, std::string(1 << 20, 'x'), false, 0, "", "", true},
  };
  for (const RunCase& c : cases) {
    // The path is always /bin/sh, while argv[0] varies: "mysh" comes back as $0.
    const RunResult r = RunProgram("/bin/sh", c.argv, Bytes(c.input.begin(), c.input.end()), c.closeStdin);
    EXPECT_EQ(r.status, c.status) << c.what << "\nerr: " << r.err;
    EXPECT_EQ(r.out, c.out) << c.what;
    if (c.errEmpty)
      EXPECT_EQ(r.err, "") << c.what;
    else
      EXPECT_NE(r.err.find(c.errPart), std::string::npos) << c.what << "\nerr: " << r.err;
  }
}

TEST(SupportRunProgram, MissingProgramGives127) {
  const RunResult r = RunProgram("/nonexistent/leafpick", {"leafpick"});
  EXPECT_EQ(r.status, 127);
  // The message's start is built before fork from argv[0] and the path, and errno's digits follow
  // it.
  EXPECT_EQ(r.err.rfind("leafpick: cannot execute /nonexistent/leafpick", 0), 0u) << r.err;
}

TEST(SupportRunProgram, LargeInputAndOutputDoNotDeadlock) {
  Bytes input(5 << 20);
  // The pattern does not repeat every few bytes, so a dropped or reordered chunk would not go
  // unnoticed.
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i * 7 + i / 251);
  // cat echoes 5 MiB while the shell then writes 1 MiB to stderr. Both are far more than a pipe
  // buffer holds, so the run only finishes because stdin, stdout and stderr are pumped in the same
  // loop.
  const RunResult r = RunProgram("/bin/sh", {"sh", "-c", "cat; head -c 1048576 /dev/zero >&2"}, input);
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(r.out.size(), input.size());
  EXPECT_TRUE(std::equal(input.begin(), input.end(), r.out.begin(),
                         [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); }));
  EXPECT_EQ(r.err, std::string(1 << 20, '\0'));
}

TEST(SupportRunProgram, StdoutCanGoToAFile) {
  TempDir dir;
  const RunResult r = RunProgram("/bin/sh", {"sh", "-c", "echo to-file"}, {}, false, dir.File("o").c_str());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  const Bytes got = ReadFileBytes(dir.File("o"));
  EXPECT_EQ(std::string(got.begin(), got.end()), "to-file\n");

  // Writes to /dev/full fail with ENOSPC, so echo reports an error on stderr and exits with a
  // non-zero status.
  const RunResult full = RunProgram("/bin/sh", {"sh", "-c", "echo x"}, {}, false, "/dev/full");
  EXPECT_NE(full.status, 0);
  EXPECT_NE(full.err, "");
}

TEST(SupportTempDir, RemovesItsTree) {
  std::string path;
  {
    TempDir dir;
    path = dir.path;
    ASSERT_TRUE(std::filesystem::is_directory(path));
    // A subdirectory with a file in it checks that removal is recursive.
    std::filesystem::create_directory(dir.File("sub"));
    WriteFileBytes(dir.File("sub/a.dvi"), {1, 2, 3});
    EXPECT_EQ(ReadFileBytes(dir.File("sub/a.dvi")), (Bytes{1, 2, 3}));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

// ---------------------------------------------------------------- renderer

// A page as dvisvgm 3.0.3 writes it, with each kind of element it draws.
const char* const kSvg = R"(<?xml version='1.0' encoding='UTF-8'?>
<!-- This file was generated by dvisvgm 3.0.3 -->
<svg version='1.1' xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='396pt' height='612pt' viewBox='-72 -72 396 612'>
<defs>
<path id='g1-72' d='M1 2L3 4Z'/>
</defs>
<g id='page7'>
<rect x='-72' y='-72' width='396' height='612' fill='#ffc'/>
<g fill='#f0f'>
<use x='1.5' y='2.25' xlink:href='#g1-72'/>
</g>
<use x='0' y='10' xlink:href='#g0-12354' transform='matrix(0 1 -1 0 10 10)'/>
<g transform='translate(100 200)'>
<use x='1' y='2' xlink:href='#g9-3'/>
<rect x='0' y='-11.955168' height='.3985' width='467.99999' fill='#f0f'/>
</g>
<a xlink:href='p-9.svg#loc4' xlink:title='cite.l26'>
<rect fill='none' stroke='#0f0' stroke-width='0' x='423' y='318.5' width='36.656' height='6.833'/>
<g fill='#0ff'>
</g>
<rect x='423' y='318.5' width='36.656' height='6.833' fill='#fff' fill-opacity='0'/>
</a>
<view id='loc4' viewBox='0 0 10 10'/>
</g>
</svg>
)";

// Indexed by dvisvgm's font number: g0 is cmr10 and g1 is cmtt10. g9 has no entry and becomes
// "g9?".
const std::vector<std::string> kSvgFonts = {"cmr10@655360/655360", "cmtt10@655360/655360"};

TEST(SupportParseSvgPage, ReadsEachKindOfElement) {
  SvgPage p;
  ASSERT_EQ(ParseSvgPage(kSvg, kSvgFonts, &p), "");
  // The number comes from the page group's id "page7", and the sheet from width and height in pt.
  EXPECT_EQ(p.number, 7);
  EXPECT_EQ(p.width, 396);
  EXPECT_EQ(p.height, 612);
  EXPECT_EQ(p.background, "#ffc");
  ASSERT_EQ(p.glyphs.size(), 3u);
  const struct {
    const char* font;
    long code;
    double x, y;
    const char* fill;
    // Glyph 1 takes its fill from the enclosing group. Glyph 2 keeps its own x and y, (0, 10),
    // with the matrix's linear part. Glyph 3 adds the group's translate(100 200) to (1, 2), giving
    // (101, 202).
    const char* matrix;
  } glyphs[] = {{"cmtt10@655360/655360", 72, 1.5, 2.25, "#f0f", ""},
                {"cmr10@655360/655360", 12354, 0, 10, "#000", "0 1 -1 0"},
                {"g9?", 3, 101, 202, "#000", ""}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(p.glyphs[i].font, glyphs[i].font) << i;
    EXPECT_EQ(p.glyphs[i].code, glyphs[i].code) << i;
    EXPECT_DOUBLE_EQ(p.glyphs[i].x, glyphs[i].x) << i;
    EXPECT_DOUBLE_EQ(p.glyphs[i].y, glyphs[i].y) << i;
    EXPECT_EQ(p.glyphs[i].fill, glyphs[i].fill) << i;
    EXPECT_EQ(p.glyphs[i].matrix, glyphs[i].matrix) << i;
  }
  ASSERT_EQ(p.rules.size(), 1u);
  EXPECT_DOUBLE_EQ(p.rules[0].x, 100);
  // The rule is also inside translate(100 200), so its y becomes 200 - 11.955168.
  EXPECT_DOUBLE_EQ(p.rules[0].y, 200 - 11.955168);
  EXPECT_DOUBLE_EQ(p.rules[0].width, 467.99999);
  EXPECT_DOUBLE_EQ(p.rules[0].height, 0.3985);
  EXPECT_EQ(p.rules[0].fill, "#f0f");
  ASSERT_EQ(p.links.size(), 1u);
  // The title comes from the a element's xlink:title, and the area from the rectangles inside it.
  EXPECT_EQ(p.links[0].title, "cite.l26");
  EXPECT_DOUBLE_EQ(p.links[0].x, 423);
  EXPECT_DOUBLE_EQ(p.links[0].height, 6.833);
  // The view element is kept with its id left out.
  EXPECT_EQ(p.others, (std::vector<std::string>{"view viewBox=0 0 10 10"}));

  // A rectangle the size of the sheet after something is drawn is a rule.
  std::string late = kSvg;
  // A use is inserted before the sheet-sized rectangle, so that rectangle is no longer the first
  // thing drawn.
  late.replace(late.find("<rect x='-72'"), 0, "<use x='0' y='0' xlink:href='#g0-1'/>\n");
  ASSERT_EQ(ParseSvgPage(late, kSvgFonts, &p), "");
  EXPECT_EQ(p.background, "");
  EXPECT_EQ(p.rules.size(), 2u);
}

TEST(SupportParseSvgPage, NamesWhatItCannotRead) {
  const struct {
    const char* what;
    std::string svg;
    const char* fault;
  } cases[] = {
      {"no page", "<svg width='1pt' height='1pt'></svg>", "no page group"},
      {"cut inside a tag", "<svg width='1pt' height='1pt'><g id='page1'/><use x='1", "unterminated tag"},
      {"not closed", "<svg width='1pt' height='1pt'><g id='page1'>", "<g> not closed"},
      {"stray end tag", "<svg width='1pt' height='1pt'></g></svg>", "</g> closes nothing"},
      {"no width", "<svg height='1pt'><g id='page1'/></svg>", "without a number in width"},
      {"glyph reference", "<svg width='1pt' height='1pt'><g id='page1'><use x='0' y='0' xlink:href='#g1x'/></g></svg>",
       "'#g1x' not understood"},
      {"transform", "<svg width='1pt' height='1pt'><g id='page1' transform='skewX(3)'></g></svg>", "not understood"},
      {"unquoted value", "<svg width=1pt height='1pt'><g id='page1'/></svg>", "quoted value"},
  };
  for (const auto& c : cases) {
    SvgPage p;
    // An empty font list is enough, since each of these fails before a glyph name would be looked
    // up.
    const std::string got = ParseSvgPage(c.svg, {}, &p);
    EXPECT_NE(got.find(c.fault), std::string::npos) << c.what << ": " << got;
  }
}

TEST(SupportComparePages, FindsEachDifference) {
  SvgPage base;
  ASSERT_EQ(ParseSvgPage(kSvg, kSvgFonts, &base), "");
  // A page compared with itself gives "".
  EXPECT_EQ(ComparePages(base, base), "");
  const struct {
    const char* what;
    std::function<void(SvgPage&)> change;
    const char* fault;
  } cases[] = {
      {"sheet", [](SvgPage& p) { p.height += 1; }, "sheet 396x613, want 396x612"},
      {"background", [](SvgPage& p) { p.background = ""; }, "background '', want '#ffc'"},
      {"glyph font", [](SvgPage& p) { p.glyphs[1].font = "cmr12@786432/786432"; }, "glyph 2: cmr12"},
      {"glyph code", [](SvgPage& p) { p.glyphs[0].code = 73; }, "glyph 1: cmtt10@655360/655360 73"},
      {"glyph fill", [](SvgPage& p) { p.glyphs[0].fill = "#000"; }, "fill #000, want"},
      {"glyph turned", [](SvgPage& p) { p.glyphs[1].matrix = ""; }, "glyph 2:"},
      {"glyph moved past the tolerance", [](SvgPage& p) { p.glyphs[2].y += 0.0002; }, "glyph 3:"},
      {"glyph missing", [](SvgPage& p) { p.glyphs.pop_back(); }, "2 glyphs, want 3"},
      {"rule size", [](SvgPage& p) { p.rules[0].height *= 2; }, "rule 1: 467.99999x0.797"},
      {"rule fill", [](SvgPage& p) { p.rules[0].fill = "#000"; }, "rule 1:"},
      {"link", [](SvgPage& p) { p.links[0].title = "x"; }, "link 1: 'x'"},
      {"link missing", [](SvgPage& p) { p.links.clear(); }, "0 links, want 1"},
      {"other element", [](SvgPage& p) { p.others.push_back("image"); }, "'image', want 'none'"},
  };
  for (const auto& c : cases) {
    SvgPage got = base;
    c.change(got);
    const std::string fault = ComparePages(base, got);
    EXPECT_NE(fault.find(c.fault), std::string::npos) << c.what << ": " << fault;
  }
  // Within the tolerance is equal; the sheet and background can be left out.
  SvgPage near = base;
  // 0.00009 bp stays within the 0.0001 tolerance.
  near.glyphs[2].x += 0.00009;
  near.height = 1;
  near.background = "#fff";
  EXPECT_EQ(ComparePages(base, near, {.sheet = false, .background = false}), "");
}

TEST(SupportComparePages, MovesTheWantedDrawingByAPlacement) {
  SvgPage base;
  ASSERT_EQ(ParseSvgPage(kSvg, kSvgFonts, &base), "");
  // With this placement, a wanted glyph at (1.5, 2.25) is expected at (1.5 × 0.5 + 10, 2.25 × 0.5
  // - 3) = (10.75, -1.875).
  const Placement place{.scale = 0.5, .dx = 10, .dy = -3};
  SvgPage moved = base;
  for (SvgGlyph& g : moved.glyphs) g = {g.font, g.code, g.x * 0.5 + 10, g.y * 0.5 - 3, g.fill, g.matrix};
  for (SvgRule& r : moved.rules) r = {r.x * 0.5 + 10, r.y * 0.5 - 3, r.width * 0.5, r.height * 0.5, r.fill, r.matrix};
  for (SvgLink& l : moved.links) l = {l.title, l.x * 0.5 + 10, l.y * 0.5 - 3, l.width * 0.5, l.height * 0.5};
  EXPECT_EQ(ComparePages(base, moved, {.place = place}), "");
  // The same moved page compared without a placement has to differ.
  EXPECT_NE(ComparePages(base, moved), "");
  // 0.001 scaled by 0.5 is still more than the tolerance away, so rule 1 is reported.
  moved.rules[0].width += 0.001;
  EXPECT_NE(ComparePages(base, moved, {.place = place}).find("rule 1:"), std::string::npos);
}

TEST(SupportComparePageList, PairsEachOutputPageWithItsSource) {
  SvgPage drawn, empty;
  ASSERT_EQ(ParseSvgPage(kSvg, kSvgFonts, &drawn), "");
  // A width of 1 makes empty's sheet differ from drawn's, so the sheet check matters in the cases
  // below.
  empty.width = 1;
  Rendering source, output;
  source.pages = {drawn, empty};
  output.pages = {empty, drawn, drawn};
  // PagesOf counts from 1, so {2, 1, 1} pairs output page 1 with empty and pages 2 and 3 with
  // drawn.
  EXPECT_EQ(ComparePageList(PagesOf(source, {2, 1, 1}), output), "");
  // Place 0 gives a null entry, a blank page; output page 1 draws nothing, and its sheet is not
  // compared.
  EXPECT_EQ(ComparePageList(PagesOf(source, {0, 1, 1}), output), "");  // a blank page: nothing drawn
  EXPECT_EQ(ComparePageList(PagesOf(source, {1, 1}), output), "3 pages, want 2");
  // Page 3 is drawn where empty is wanted, and the sheet is the first thing compared.
  EXPECT_EQ(ComparePageList(PagesOf(source, {2, 1, 2}), output).rfind("page 3: sheet", 0), 0u);
  // The message counts what output page 2 draws where a blank page is wanted.
  EXPECT_EQ(ComparePageList(PagesOf(source, {2, 0, 1}), output),
            "page 2: a blank page draws 3 glyphs, 1 rules, 1 links, 1 other elements");
  // source has only two pages.
  EXPECT_THROW(PagesOf(source, {3}), std::out_of_range);
}

TEST(SupportDvisvgm, FoundOnThePathAndRequiredByTheEnvironment) {
  const char* path = std::getenv("PATH");
  const std::string saved = path != nullptr ? path : "";
  TempDir dir;
  // PATH is set to the temporary directory alone, so FindDvisvgm sees only what the test puts
  // there.
  setenv("PATH", dir.path.c_str(), 1);
  EXPECT_EQ(FindDvisvgm(), "");
  WriteFileBytes(dir.File("dvisvgm"), {'#', '!'});
  EXPECT_EQ(FindDvisvgm(), "");  // not executable
  chmod(dir.File("dvisvgm").c_str(), 0755);
  EXPECT_EQ(FindDvisvgm(), dir.File("dvisvgm"));
  // PATH is restored before the directory is removed.
  setenv("PATH", saved.c_str(), 1);

  const char* required = std::getenv("LEAF_REQUIRE_DVISVGM");
  const std::string savedRequired = required != nullptr ? required : "";
  setenv("LEAF_REQUIRE_DVISVGM", "1", 1);
  EXPECT_TRUE(DvisvgmRequired());
  setenv("LEAF_REQUIRE_DVISVGM", "0", 1);
  EXPECT_FALSE(DvisvgmRequired());
  // The variable is put back as it was, or removed if it had not been set.
  if (required != nullptr) setenv("LEAF_REQUIRE_DVISVGM", savedRequired.c_str(), 1);
  else unsetenv("LEAF_REQUIRE_DVISVGM");
}

TEST(SupportRenderFile, DrawsEveryPageOfAFileInOneRun) {
  REQUIRE_DVISVGM();
  Rendering r;
  // REQUIRE_DVISVGM above skips this test when dvisvgm is missing, or fails it when
  // LEAF_REQUIRE_DVISVGM=1.
  ASSERT_EQ(RenderFile(TESTDATA_DIR "/fmt/syn/syn-xdv7-3p.xdv", &r), "");
  ASSERT_EQ(r.pages.size(), 3u);
  const std::string serif = "native /usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf[0]@655360";
  const std::string sans = "native /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf[0]@786432 colored=cc0000ff extend=78643";
  // Each glyph under its font's name, whatever dvisvgm numbered it; the
  // coloured native font's glyphs in its colour.
  ASSERT_EQ(r.pages[0].glyphs.size(), 7u);
  EXPECT_EQ(r.pages[0].glyphs[0].font, "cmr10@655360/655360");
  EXPECT_EQ(r.pages[0].glyphs[0].code, 'X');
  EXPECT_EQ(r.pages[0].glyphs[0].x, 0);
  // Positions carry dvisvgm's six decimals, so exact equality is used here.
  EXPECT_EQ(r.pages[0].glyphs[0].y, 99.626401);
  EXPECT_EQ(r.pages[0].glyphs[1].font, serif);
  EXPECT_EQ(r.pages[0].glyphs[1].code, 51);
  ASSERT_EQ(r.pages[1].glyphs.size(), 3u);
  EXPECT_EQ(r.pages[1].glyphs[0].font, sans);
  EXPECT_EQ(r.pages[1].glyphs[0].fill, "#c00");
  EXPECT_EQ(r.pages[1].glyphs[2].fill, "#000");
  // A page compared with itself gives "", while two different pages of the same file must differ.
  EXPECT_EQ(ComparePages(r.pages[2], r.pages[2]), "");
  EXPECT_NE(ComparePages(r.pages[0], r.pages[2]), "");

  // pTeX's vertical text: glyphs turned.
  ASSERT_EQ(RenderFile(TESTDATA_DIR "/fmt/syn/syn-ptex-3p.dvi", &r), "");
  ASSERT_EQ(r.pages.size(), 3u);
  EXPECT_EQ(r.pages[1].glyphs[0].matrix, "0 1 -1 0");
  EXPECT_EQ(r.pages[0].glyphs[0].matrix, "");

  // A file dvisvgm refuses.
  EXPECT_NE(RenderFile(TESTDATA_DIR "/fmt/syn/syn-xdv5-variations.xdv", &r).find("dvisvgm exited with status"),
            std::string::npos);
}

TEST(SupportRenderFile, CarriesStateFromPageToPage) {
  REQUIRE_DVISVGM();
  DviBuilder d;
  d.Pre().FntDef(0, 0, kPt10, kPt10, "", "cmr10");
  // The paper size, background and pushed colour are all set on page 1; page 2 is checked, so they
  // have to carry over from one page to the next.
  d.Bop({1}).Special("papersize=200pt,100pt").Special("background rgb 0 0 1").Special("color push rgb 1 0 0");
  d.Fnt(0).Char('A').Eop();
  // The rule is 65536 sp high and 131072 sp wide (2pt) and is drawn before the colour pop, so it
  // stays red, while C, set after the pop, is black.
  d.Bop({2}).Fnt(0).Char('B').Rule(65536, 131072).Special("color pop").Char('C').Eop().Post();
  TempDir dir;
  WriteFileBytes(dir.File("state.dvi"), d.bytes);
  Rendering r;
  ASSERT_EQ(RenderFile(dir.File("state.dvi"), &r), "");
  ASSERT_EQ(r.pages.size(), 2u);
  const SvgPage& p = r.pages[1];
  // 200pt × 72 / 72.27 ≈ 199.25 bp, and 100pt ≈ 99.63 bp.
  EXPECT_NEAR(p.width, 199.25, 0.005);
  EXPECT_NEAR(p.height, 99.63, 0.005);
  EXPECT_EQ(p.background, "#00f");
  ASSERT_EQ(p.glyphs.size(), 2u);
  EXPECT_EQ(p.glyphs[0].fill, "#f00");
  EXPECT_EQ(p.glyphs[1].fill, "#000");
  ASSERT_EQ(p.rules.size(), 1u);
  EXPECT_EQ(p.rules[0].fill, "#f00");
  EXPECT_NEAR(p.rules[0].width, 1.99252, 0.0001);  // 2pt in bp
}

TEST(SupportRenderFile, NamesFontsWhateverTheirNumbers) {
  REQUIRE_DVISVGM();
  // The same page with its fonts numbered 3 and 70 and the postamble in one
  // order, then numbered 9 and 1 in the other; then with another font.
  auto page = [](int32_t roman, int32_t mono, const char* monoName, bool reversed) {
    DviBuilder d;
    d.Pre();
    if (reversed) d.FntDef(mono, 0, kPt10, kPt10, "", monoName);
    d.FntDef(roman, 0, kPt10, kPt10, "", "cmr10");
    if (!reversed) d.FntDef(mono, 0, kPt10, kPt10, "", monoName);
    d.Bop({1}).Fnt(roman).Char('a').Right(100000).Fnt(mono).Char('b').Eop().Post();
    return d.Take();
  };
  TempDir dir;
  WriteFileBytes(dir.File("a.dvi"), page(3, 70, "cmtt10", false));
  WriteFileBytes(dir.File("b.dvi"), page(9, 1, "cmtt10", true));
  WriteFileBytes(dir.File("c.dvi"), page(3, 70, "cmsl10", false));
  Rendering a, b, c;
  ASSERT_EQ(RenderFile(dir.File("a.dvi"), &a), "");
  ASSERT_EQ(RenderFile(dir.File("b.dvi"), &b), "");
  ASSERT_EQ(RenderFile(dir.File("c.dvi"), &c), "");
  EXPECT_EQ(ComparePageList(PagesOf(a, {1}), b), "");
  // 'b' is code 98, and the second glyph's font is cmsl10 where cmtt10 is wanted.
  EXPECT_EQ(ComparePageList(PagesOf(a, {1}), c).rfind("page 1: glyph 2: cmsl10@655360/655360 98", 0), 0u)
      << ComparePageList(PagesOf(a, {1}), c);
}

}  // namespace
}  // namespace dvitest
