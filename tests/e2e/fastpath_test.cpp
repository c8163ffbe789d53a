// End-to-end tests of the places where the copy loops switch between moving
// a run of plain commands out of the input buffer and handling one command at
// a time: runs cut by the 128 KiB input and output buffers, characters that
// must wait for their font, commands between pages, and a full disk noticed
// at the command where it always was.

#include <algorithm>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dvibuilder.h"
#include "dvicheck.h"
#include "infocheck.h"
#include "leafpick_common.h"
#include "run.h"
#include "stream.h"

namespace {

using dvitest::Bytes;
using dvitest::DviBuilder;
using dvitest::RunResult;
using dvitest::TempDir;
using leafpicktest::Pick;

constexpr size_t kBuffer = dvitk::kStreamBufferSize;  // the streams' buffer size
constexpr int32_t kTen = 655360;        // 10pt in scaled points

RunResult Join(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"leafjoin"};
  argv.insert(argv.end(), args.begin(), args.end());
  return dvitest::RunProgram(LEAFJOIN_PATH, argv);
}

DviBuilder& DefineFont(DviBuilder& b, int32_t k, const std::string& name) {
  return b.FntDef(k, 0x1234u, kTen, kTen, "", name);
}

// Where two large files first differ, for a readable failure.
std::string FirstDifference(const Bytes& got, const Bytes& want) {
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  if (i == got.size() && i == want.size()) return "same";
  Bytes g(got.begin() + i, got.begin() + std::min(got.size(), i + 16));
  Bytes w(want.begin() + i, want.begin() + std::min(want.size(), i + 16));
  return "sizes " + std::to_string(got.size()) + "/" + std::to_string(want.size()) +
         ", first difference at byte " + std::to_string(i) + ": got " + dvitest::Hex(g) +
         ", want " + dvitest::Hex(w);
}

// ---------------------------------------------------------------------------
// Page content as TeX makes it, in random order and of every width.
// ---------------------------------------------------------------------------

struct Piece {
  enum Kind { kSelect, kCharacter, kOther } kind;
  int32_t font = 0;  // kSelect: the input font number
  Bytes bytes;       // kCharacter, kOther: the command as the input has it
};

// About `size` bytes of content for one page: characters (set_char, set1..4,
// put1..4) in fonts a and b, selected now and then, and every other command
// a page may hold: rules, nop, push/pop (balanced), every movement in every
// width, and short specials. The page starts with a character in font a.
std::vector<Piece> PageContent(std::mt19937& random, size_t size, int32_t a, int32_t b) {
  std::vector<Piece> pieces{{Piece::kSelect, a, {}}, {Piece::kCharacter, 0, {'A'}}};
  auto next = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  auto value = [&](int width) {
    uint32_t v = static_cast<uint32_t>(random());
    return static_cast<int32_t>(width == 4 ? v : v & ((1u << (8 * width)) - 1));
  };
  int depth = 0;
  int32_t font = a;
  size_t bytes = 0;
  while (bytes < size || depth > 0) {
    DviBuilder t;
    Piece::Kind kind = Piece::kOther;
    int r = next(100);
    if (bytes >= size) {
      t.Pop();
      --depth;
    } else if (r < 55) {
      t.Char(next(128));
      kind = Piece::kCharacter;
    } else if (r < 58) {
      int width = 1 + next(4);
      if (next(2) == 0)
        t.Char(width == 4 ? value(4) : value(width), width);
      else
        t.Put(value(width), width);
      kind = Piece::kCharacter;
    } else if (r < 62) {
      font = font == a ? b : a;
      pieces.push_back({Piece::kSelect, font, {}});
      continue;
    } else if (r < 66) {
      if (depth < 6) {
        t.Push();
        ++depth;
      } else {
        t.Pop();
        --depth;
      }
    } else if (r < 69 && depth > 0) {
      t.Pop();
      --depth;
    } else if (r < 78) {
      const uint8_t noArgument[] = {138, 147, 152, 161, 166};  // nop, w0, x0, y0, z0
      t.Op(noArgument[next(5)]);
    } else if (r < 97) {
      const uint8_t families[] = {143, 148, 153, 157, 162, 167};  // right, w, x, down, y, z
      int width = next(3) == 0 ? 1 + next(4) : 3;
      t.Move(families[next(6)], value(width), width);
    } else if (r < 99) {
      t.Rule(value(4), value(4), next(2) == 0);
    } else {
      t.Special("special " + std::to_string(next(1000)));
    }
    bytes += t.bytes.size();
    pieces.push_back({kind, 0, t.bytes});
  }
  return pieces;
}

// ---------------------------------------------------------------------------
// leafpick: runs cut by the buffers
// ---------------------------------------------------------------------------

// Writes one page into the input and, when it is copied, into the expected
// output as leafpick writes it: the first character after a bop or a font
// change makes the font current in the output (defining it there on its
// first use, numbered in order of first use, and selecting it when another
// output font is current).
struct PickTwin {
  DviBuilder in, want;
  std::vector<int32_t> outNumber = std::vector<int32_t>(64, -1);  // by input font
  int32_t used = 0;  // fonts defined in the output so far

  void Page(int32_t count0, const std::vector<Piece>& content, bool copied) {
    in.Bop({count0});
    if (copied) want.Bop({count0});
    int32_t font = -1, current = -1;
    bool ready = false;
    for (const Piece& p : content) {
      if (p.kind == Piece::kSelect) {
        in.Fnt(p.font);
        font = p.font;
        ready = false;
        continue;
      }
      in.Raw(p.bytes);
      if (!copied) continue;
      if (p.kind == Piece::kCharacter && !ready) {
        if (outNumber[font] < 0) {
          outNumber[font] = used++;
          DefineFont(want, outNumber[font], "f" + std::to_string(font));
        }
        if (outNumber[font] != current) want.Fnt(current = outNumber[font]);
        ready = true;
      }
      want.Raw(p.bytes);
    }
    in.Eop();
    if (copied) want.Eop();
  }
};

// Pages of 140 000 bytes, so that runs meet the input buffer's ends on
// copied and on dropped pages and the output buffer's ends on copied pages.
// The preamble comment moves every command against those ends; from one
// case to the next, commands of every length straddle them.
TEST(FastPathPick, PagesAcrossBufferEndsAreCopiedExactly) {
  for (int shift = 0; shift < 9; ++shift) {
    SCOPED_TRACE("comment of " + std::to_string(shift) + " bytes");
    std::mt19937 random(1000 + shift);
    PickTwin t;
    std::string comment(shift, 'c');
    t.in.Pre(25400000, 473628672, 1000, comment);
    t.want.Pre(25400000, 473628672, 1000, comment);
    DefineFont(t.in, 5, "f5");
    DefineFont(t.in, 6, "f6");
    // Page 2 is dropped, and the small page 4 too.
    const bool copied[] = {true, false, true, false, true};
    constexpr size_t kBig = kBuffer + kBuffer / 16;  // a page longer than a buffer
    const size_t sizes[] = {kBig, kBig, kBig, 300, kBig};
    for (int page = 0; page < 5; ++page)
      t.Page(page + 1, PageContent(random, sizes[page], 5, 6), copied[page]);
    t.in.Post({.l = 10, .u = 20, .stack = 6});
    t.want.Post({.l = 10, .u = 20, .stack = 6});
    ASSERT_GT(t.in.Size(), 4 * kBuffer);
    ASSERT_GT(t.want.Size(), 3 * kBuffer);

    TempDir dir;
    dvitest::WriteFileBytes(dir.File("in.dvi"), t.in.Take());
    RunResult r = Pick({"1,3,5", dir.File("in.dvi"), dir.File("out.dvi")});
    Bytes out = dvitest::ReadFileBytes(dir.File("out.dvi"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "[1] [3] [5]\nWrote 3 pages, " + std::to_string(out.size()) + " bytes\n");
    EXPECT_EQ(FirstDifference(out, t.want.Take()), "same");
    EXPECT_EQ(dvitest::CheckDvi(out), "");
    EXPECT_EQ(dvitest::InfoCheck(out), "");
  }
}

// Through a pipe the input buffer is refilled with whatever the pipe holds,
// so runs end at other places again.
TEST(FastPathPick, PipedInputIsCopiedExactly) {
  std::mt19937 random(77);
  PickTwin t;
  t.in.Pre();
  t.want.Pre();
  DefineFont(t.in, 5, "f5");
  DefineFont(t.in, 6, "f6");
  for (int page = 1; page <= 6; ++page)
    t.Page(page, PageContent(random, kBuffer / 2 - kBuffer / 32, 5, 6), page % 2 == 0);
  t.in.Post({.stack = 6});
  t.want.Post({.stack = 6});
  RunResult r = Pick({"-s", "even"}, t.in.Take());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(FirstDifference(Bytes(r.out.begin(), r.out.end()), t.want.Take()), "same");
}

// ---------------------------------------------------------------------------
// leafpick: characters wait for their font; commands between pages
// ---------------------------------------------------------------------------

struct FontCase {
  const char* name;
  void (*input)(DviBuilder&);  // everything after the preamble, up to post
  void (*want)(DviBuilder&);   // the output's, up to post
  const char* pages;           // the page selection
};

// Input fonts 1, 2, 3 are defined before the first page.
void InputFonts(DviBuilder& b) {
  DefineFont(b, 1, "one");
  DefineFont(b, 2, "two");
  DefineFont(b, 3, "three");
}

const FontCase kFontCases[] = {
    // No font selected yet: font 0 is current; the commands before the first
    // character go out before its font.
    {"CharacterBeforeAnySelection",
     [](DviBuilder& b) {
       DefineFont(b, 0, "zero");
       b.Bop({1}).Push().W(7, 2).Right(300).Char('a').Pop().Eop();
     },
     [](DviBuilder& b) {
       b.Bop({1}).Push().W(7, 2).Right(300);
       DefineFont(b, 0, "zero").Fnt(0).Char('a').Pop().Eop();
     },
     "1"},
    // The font selected on a dropped page is still current on the next page.
    {"FontKeptFromADroppedPage",
     [](DviBuilder& b) {
       InputFonts(b);
       b.Bop({1}).Fnt(3).Char('a').Eop();
       b.Bop({2}).X(0).Down(-2).Char('b').Char('c').Eop();
     },
     [](DviBuilder& b) {
       b.Bop({2}).X(0).Down(-2);
       DefineFont(b, 0, "three").Fnt(0).Char('b').Char('c').Eop();
     },
     "2"},
    // Several dropped pages select fonts (fnt_num, fnt1, fnt2 after a
    // special and a definition): the last selection counts; a page that
    // selects none leaves it as it was.
    {"LastFontOfSeveralDroppedPages",
     [](DviBuilder& b) {
       InputFonts(b);
       DefineFont(b, 300, "big");
       b.Bop({1}).Fnt(1).Char('a').Fnt(2).Char('b').Eop();
       b.Bop({2}).Special("x").Fnt(300).Char('c').Eop();
       DefineFont(b, 70, "seventy");
       b.Bop({3}).Fnt(70).Fnt(3).Rule(1, 1).Eop();
       b.Bop({4}).Push().Pop().Eop();
       b.Bop({5}).Char('d').Eop();
       b.Bop({6}).Fnt(300).Eop();
       b.Bop({7}).Char('e').Eop();
     },
     [](DviBuilder& b) {
       b.Bop({5});
       DefineFont(b, 0, "three").Fnt(0).Char('d').Eop();
       b.Bop({7});
       DefineFont(b, 1, "big").Fnt(1).Char('e').Eop();
     },
     "5,7"},
    // After each change the movements are copied first, then the font is
    // defined (first use) and selected; a font selected again while current
    // is not selected twice in the output.
    {"ChangesBetweenRuns",
     [](DviBuilder& b) {
       InputFonts(b);
       b.Bop({1}).Fnt(1).Char('a').Char('b').Fnt(2).Right(5).Z(0).Down(9, 3).Char('c');
       b.Fnt(1).Push().Char('d').Pop().Fnt(1).Y(1, 1).Char('e').Fnt(2).Fnt(3).Fnt(2).Char('f');
       b.Eop();
     },
     [](DviBuilder& b) {
       b.Bop({1});
       DefineFont(b, 0, "one").Fnt(0).Char('a').Char('b').Right(5).Z(0).Down(9, 3);
       DefineFont(b, 1, "two").Fnt(1).Char('c').Push().Fnt(0).Char('d').Pop().Y(1, 1).Char('e');
       b.Fnt(1).Char('f').Eop();
     },
     "1"},
    // set and put wait for the font as set_char does; on the next page the
    // font is selected again.
    {"SetAndPutWaitForTheFont",
     [](DviBuilder& b) {
       InputFonts(b);
       b.Bop({1}).Fnt(2).Nop().Put(200, 1).Char(300, 2).Char('x').Eop();
       b.Bop({2}).Rule(1, 2).Char(70000, 3).Put(-5, 4).Eop();
     },
     [](DviBuilder& b) {
       b.Bop({1}).Nop();
       DefineFont(b, 0, "two").Fnt(0).Put(200, 1).Char(300, 2).Char('x').Eop();
       b.Bop({2}).Rule(1, 2).Fnt(0).Char(70000, 3).Put(-5, 4).Eop();
     },
     "*"},
    // Between the eop of a copied page and the next bop, commands are copied
    // as on that page, characters included (in its font); after a dropped
    // page, and before the first page, they are dropped. A character between
    // pages after a page that set none first makes its font current.
    {"CommandsBetweenPages",
     [](DviBuilder& b) {
       InputFonts(b);
       b.Nop().Push().Pop().W(3, 1);
       b.Bop({1}).Fnt(1).Char('a').Eop().Nop().Push().Char('b').Pop().X(4, 4).Rule(5, 6);
       b.Bop({2}).Char('c').Eop().Nop().Char('d').Y(0);
       b.Bop({3}).Fnt(2).Eop().Right(1).Char('e').Nop();
       b.Bop({4}).Eop();
     },
     [](DviBuilder& b) {
       b.Bop({1});
       DefineFont(b, 0, "one").Fnt(0).Char('a').Eop().Nop().Push().Char('b').Pop().X(4, 4).Rule(5, 6);
       b.Bop({3}).Eop().Right(1);
       DefineFont(b, 1, "two").Fnt(1).Char('e').Nop();
       b.Bop({4}).Eop();
     },
     "1,3,4"},
};

class FastPathFonts : public testing::TestWithParam<FontCase> {};

TEST_P(FastPathFonts, OutputIsExact) {
  const FontCase& c = GetParam();
  DviBuilder in;
  in.Pre();
  c.input(in);
  in.Post({.stack = 2});
  DviBuilder want;
  want.Pre();
  c.want(want);
  want.Post({.stack = 2});
  const Bytes input = in.Take();
  const std::string wanted = dvitest::Hex(want.Take(), 4096);
  // Through a pipe every font selection is read; from a file, those of
  // dropped pages are skipped and read again only when a copied page needs
  // the font they leave current.
  RunResult piped = Pick({"-s", c.pages}, input);
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(dvitest::Hex(Bytes(piped.out.begin(), piped.out.end()), 4096), wanted);
  TempDir dir;
  dvitest::WriteFileBytes(dir.File("in.dvi"), input);
  RunResult fromFile = Pick({"-s", c.pages, dir.File("in.dvi")});
  EXPECT_EQ(fromFile.status, 0) << fromFile.err;
  EXPECT_EQ(dvitest::Hex(Bytes(fromFile.out.begin(), fromFile.out.end()), 4096), wanted);
  // Standard input may be a file whose position is past other data: what is
  // read again is found from where the input began.
  Bytes prefixed(7 + input.size(), 0xFF);
  std::copy(input.begin(), input.end(), prefixed.begin() + 7);
  dvitest::WriteFileBytes(dir.File("prefixed.dvi"), prefixed);
  RunResult fromMiddle = dvitest::RunProgram(
      "/bin/sh",
      {"sh", "-c", "exec <\"$1\" && dd bs=7 count=1 of=/dev/null 2>/dev/null && exec \"$0\" -s \"$2\"",
       LEAFPICK_PATH, dir.File("prefixed.dvi"), c.pages});
  EXPECT_EQ(fromMiddle.status, 0) << fromMiddle.err;
  EXPECT_EQ(dvitest::Hex(Bytes(fromMiddle.out.begin(), fromMiddle.out.end()), 4096), wanted);
}

INSTANTIATE_TEST_SUITE_P(Cases, FastPathFonts, testing::ValuesIn(kFontCases),
                         [](const testing::TestParamInfo<FontCase>& info) {
                           return std::string(info.param.name);
                         });

// A character in a font never defined is reported when it comes, after the
// run before it went out, as before.
TEST(FastPathPick, UndefinedFontReportedAtTheCharacter) {
  DviBuilder in;
  in.Pre();
  in.Bop({1}).Push().W(7, 2).Right(300).Pop().Char('a').Eop().Post();
  RunResult r = Pick({"1"}, in.Take());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "[1leafpick: DVI file requested font 0 without defining it\n");
}

// ---------------------------------------------------------------------------
// leafpick: a full disk is noticed at the same command as ever
// ---------------------------------------------------------------------------

// The output's first kBuffer bytes fill its buffer; writing the next byte
// fails on /dev/full. A failure is noticed only after a bop, an eop or a
// command copied unread (push, pop, ...), not after a character, so how much
// of the page echo comes before the message depends on the command that holds
// output byte kBuffer and on what follows it. Every content command here is one byte long,
// so that byte is where the output first overflows its buffer.
struct DiskCase {
  const char* name;
  const char* at;    // the content of the page that holds byte kBuffer, from that byte on
  int echoPieces;    // "[n" and "]" pieces echoed before the message
};

const DiskCase kDiskCases[] = {
    {"CharacterThenPush", "cP", 5},       // noticed at the push: "[3" echoed
    {"CharactersThenEop", "ccc", 6},      // noticed at the eop, after its "]"
    {"Push", "Pcc", 5},
    {"Eop", "", 6},
    {"Bop", nullptr, 6},                  // byte kBuffer is the first of page 4's bop
};

TEST(FastPathPick, FullDiskNoticedWhereItAlwaysWas) {
  for (const DiskCase& c : kDiskCases) {
    SCOPED_TRACE(c.name);
    // Pages 1 and 2 take about kBuffer / 2 bytes each; page 3 fills up to byte kBuffer
    // and goes on with `at` (or ends just before it), page 4 follows.
    DviBuilder in, want;
    for (DviBuilder* b : {&in, &want}) b->Pre(25400000, 473628672, 1000, "");
    DefineFont(in, 0, "f");
    // A dropped page first, so that the input's buffer ends fall elsewhere
    // than the output's: a run that a full output buffer cuts short is then
    // longer than the room left.
    in.Bop({0});
    for (int i = 0; i < 1000; ++i) in.Char('y');
    in.Eop();
    auto content = [&](DviBuilder& b, const std::string& ops) {
      for (char op : ops) {
        if (op == 'c') b.Char('x');
        if (op == 'P') b.Push();
        if (op == 'p') b.Pop();
      }
    };
    // Page n, filled with characters and push/pop pairs up to output byte
    // `until`, then `tail`.
    auto page = [&](int32_t n, size_t until, const std::string& tail) {
      for (DviBuilder* b : {&in, &want}) b->Bop({n});
      if (n == 1) DefineFont(want, 0, "f");
      for (DviBuilder* b : {&in, &want}) b->Fnt(0);
      std::string ops;
      while (want.Size() + ops.size() < until) ops += ops.size() % 10 == 9 ? "Pp" : "c";
      ops.resize(until - want.Size());
      if (!ops.empty() && ops.back() == 'P') ops.back() = 'c';
      for (DviBuilder* b : {&in, &want}) {
        content(*b, ops);
        content(*b, tail);
        if (b->depth > 0) b->Pop();
        b->Eop();
      }
    };
    page(1, kBuffer / 2 - kBuffer / 32, "");
    page(2, kBuffer - kBuffer / 16, "");
    if (c.at == nullptr) {
      page(3, kBuffer - 1, "");  // its eop is byte kBuffer - 1
    } else {
      page(3, kBuffer, c.at);
    }
    page(4, kBuffer + kBuffer / 16, "");
    for (DviBuilder* b : {&in, &want}) b->Post({.stack = 1});
    // The fixture puts at byte kBuffer what the case says.
    int opcode = c.at == nullptr ? 139 : c.at[0] == 'c' ? 'x' : c.at[0] == 'P' ? 141 : 140;
    ASSERT_EQ(want.bytes[kBuffer], opcode);

    TempDir dir;
    dvitest::WriteFileBytes(dir.File("in.dvi"), in.Take());
    // The whole echo, from a run that succeeds.
    RunResult ok = Pick({"1:", dir.File("in.dvi"), dir.File("out.dvi")});
    ASSERT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(FirstDifference(dvitest::ReadFileBytes(dir.File("out.dvi")), want.Take()), "same");
    // Its first echoPieces pieces: "[1", "]", "[2", ...
    size_t end = 0;
    for (int piece = 0; piece < c.echoPieces; ++piece) {
      end = ok.err.find(']', end);
      if (piece % 2 == 1) ++end;
    }
    const std::string message = "leafpick: error writing DVI file: No space left on device\n";
    RunResult full = Pick({"1:", dir.File("in.dvi"), "/dev/full"});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, ok.err.substr(0, end) + message);
    RunResult silent = Pick({"-s", "1:", dir.File("in.dvi"), "/dev/full"});
    EXPECT_EQ(silent.status, 1);
    EXPECT_EQ(silent.err, message);
  }
}

// ---------------------------------------------------------------------------
// leafjoin: inputs larger than the buffer
// ---------------------------------------------------------------------------

// Two inputs of about 2.3 buffers each, defining the same two fonts under
// other numbers, joined: every command is copied as it was, except the font
// selections, renumbered to the merged fonts, and the second input's font
// definitions, already made. The comments move the commands against the
// buffer ends from one case to the next.
TEST(FastPathJoin, InputsLargerThanTheBufferAreCopiedExactly) {
  for (int shift = 0; shift < 6; ++shift) {
    SCOPED_TRACE("comments of " + std::to_string(shift) + " and " + std::to_string(2 * shift + 1) +
                 " bytes");
    std::mt19937 random(2000 + shift);
    DviBuilder first, second, want;
    first.Pre(25400000, 473628672, 1000, std::string(shift, 'a'));
    second.Pre(25400000, 473628672, 1000, std::string(2 * shift + 1, 'b'));
    want.Pre(25400000, 473628672, 1000, std::string(shift, 'a'));
    DefineFont(first, 5, "f5");
    DefineFont(first, 6, "f6");
    DefineFont(want, 0, "f5");
    DefineFont(want, 1, "f6");
    DefineFont(second, 60, "f6");
    DefineFont(second, 70, "f5");
    struct Input {
      DviBuilder* b;
      int32_t a, z;  // its numbers of f5 and f6
    };
    int32_t count = 0;
    for (Input input : {Input{&first, 5, 6}, Input{&second, 70, 60}}) {
      for (int page = 0; page < 3; ++page) {
        ++count;
        input.b->Bop({count});
        want.Bop({count});
        for (const Piece& p : PageContent(random, kBuffer * 3 / 4, input.a, input.z)) {
          if (p.kind == Piece::kSelect) {
            input.b->Fnt(p.font);
            want.Fnt(p.font == input.a ? 0 : 1);
          } else {
            input.b->Raw(p.bytes);
            want.Raw(p.bytes);
          }
        }
        input.b->Eop();
        want.Eop();
      }
      input.b->Post({.l = 10, .u = 20, .stack = 6});
    }
    ASSERT_GT(first.Size(), 2 * kBuffer);
    // The postamble defines the merged fonts newest first.
    want.PostOnly({.l = 10, .u = 20, .stack = 6});
    DefineFont(want, 1, "f6");
    DefineFont(want, 0, "f5");
    want.Op(249).S32(static_cast<int32_t>(want.postOffset)).U8(2);
    for (int i = 0; i < 4; ++i) want.U8(223);
    while (want.Size() % 4 != 0) want.U8(223);

    TempDir dir;
    dvitest::WriteFileBytes(dir.File("first.dvi"), first.Take());
    dvitest::WriteFileBytes(dir.File("second.dvi"), second.Take());
    RunResult r = Join({"-o", dir.File("out.dvi"), dir.File("first.dvi"), dir.File("second.dvi")});
    Bytes out = dvitest::ReadFileBytes(dir.File("out.dvi"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Wrote 6 pages, " + std::to_string(out.size()) + " bytes\n");
    EXPECT_EQ(FirstDifference(out, want.Take()), "same");
    EXPECT_EQ(dvitest::CheckDvi(out), "");
    EXPECT_EQ(dvitest::InfoCheck(out), "");
  }
}

}  // namespace
