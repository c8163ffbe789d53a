// End-to-end tests of leafpick: the real binary on built and TeX-made DVI
// files.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "leafpick_common.h"

namespace leafpicktest {
namespace {

using dvitest::TempDir;

const std::string kHint = "leafpick: (are you sure @IN@ is a DVI file?)\n";
const std::string kOptionError = "get command line option: Error 0\n";

// Five pages with \count0 = 1..5. Font 7 is defined before the first page,
// font 14 on page 2; page 4 sets a character in the font left selected by
// page 3.
Bytes FivePages() {
  DviBuilder b;
  b.Pre();
  DefineCmr(b, 7);
  b.Bop({1}).Fnt(7).Char('A').Eop();
  b.Bop({2});
  DefineCmr(b, 14, "cmtt10");
  b.Fnt(14).Char('B').Eop();
  b.Bop({3}).Fnt(7).Char('C').Eop();
  b.Bop({4, 1}).Right(5).Char('D').Eop();
  b.Bop({5}).Special("x").Eop();
  return b.Post({.l = 100, .u = 200}).Take();
}

// ---------------------------------------------------------------------------
// Command line: one table, one fixture (FivePages) in a fresh directory.
// ---------------------------------------------------------------------------

enum class Out {
  kFile,    // the output is @OUT@
  kStdout,  // the input goes to standard input, the output comes from standard output
  kNone,    // no output may be created
};

struct CliCase {
  const char* name;
  std::vector<std::string> args;  // @IN@ the fixture, @OUT@ the output, @DIR@ the directory
  int status;
  std::string err;                // exact standard error; @SIZE@ is the output's length
  std::vector<int32_t> pages;     // \count0 of the output's pages (status 0)
  Out out = Out::kFile;
};

// `word` repeated n times, with `separator` between.
std::string Repeat(const std::string& word, int n, const std::string& separator) {
  std::string s = word;
  for (int i = 1; i < n; ++i) s += separator + word;
  return s;
}

const CliCase kCliCases[] = {
    {"Count0Is1", {"1", "@IN@", "@OUT@"}, 0, "[1]\nWrote 1 page, @SIZE@ bytes\n", {1}},
    {"InputByOption", {"-i", "@IN@", "3", "@OUT@"}, 0, "[3]\nWrote 1 page, @SIZE@ bytes\n", {3}},
    {"OutputByOption", {"-o", "@OUT@", "3", "@IN@"}, 0, "[3]\nWrote 1 page, @SIZE@ bytes\n", {3}},
    {"OptionArgumentsJoined", {"-i@IN@", "-o@OUT@", "2"}, 0, "[2]\nWrote 1 page, @SIZE@ bytes\n", {2}},
    {"SilentGroupedWithInput", {"-si", "@IN@", "2", "@OUT@"}, 0, "", {2}},
    {"SilentTwice", {"-s", "-s", "1-2", "@IN@", "@OUT@"}, 0, "", {1, 2}},
    {"StdinToStdout", {"2,4"}, 0, "[2] [4.1]\nWrote 2 pages, @SIZE@ bytes\n", {2, 4}, Out::kStdout},
    {"SeveralWords", {"1,3", "5", "@IN@", "@OUT@"}, 0, "[1] [3] [5]\nWrote 3 pages, @SIZE@ bytes\n",
     {1, 3, 5}},
    {"NoPageSelected", {"9", "@IN@", "@OUT@"}, 0, "\nWrote 0 pages, @SIZE@ bytes\n", {}},
    {"DoubleDashThenMinusWord", {"--", "-2", "@IN@", "@OUT@"}, 0,
     "[1] [2]\nWrote 2 pages, @SIZE@ bytes\n", {1, 2}},
    // A lone "-" is the page word for every page wherever it stands.
    {"LoneDashFirstSelectsEveryPage", {"-s", "-", "@IN@", "@OUT@"}, 0, "", {1, 2, 3, 4, 5}},
    {"LoneDashBeforeAWord", {"-s", "-i", "@IN@", "-o", "@OUT@", "-", "1"}, 0, "", {1, 2, 3, 4, 5}},
    {"LoneDashAfterAWord", {"-s", "-i", "@IN@", "-o", "@OUT@", "1", "-"}, 0, "", {1, 2, 3, 4, 5}},
    {"ColonRange", {":2", "@IN@", "@OUT@"}, 0, "[1] [2]\nWrote 2 pages, @SIZE@ bytes\n", {1, 2}},
    {"EmptyWordStoresNothing", {"", "4", "@IN@", "@OUT@"}, 0, "[4.1]\nWrote 1 page, @SIZE@ bytes\n",
     {4}},

    // Words of 100,000 characters: 50,000 page lists, or one number far out
    // of range, or more than ten counters.
    {"FiftyThousandListsInOneWord", {Repeat("3", 50000, ","), "@IN@", "@OUT@"}, 0,
     "[3]\nWrote 1 page, @SIZE@ bytes\n", {3}},
    {"HundredThousandDigitNumber", {std::string(100000, '7'), "@IN@", "@OUT@"}, 1, kUsage, {}, Out::kNone},
    {"FiftyThousandCounters", {Repeat("*", 50000, "."), "@IN@", "@OUT@"}, 1, kUsage, {}, Out::kNone},
    {"HundredThousandCharacterFileName", {"1", std::string(100000, 'x'), "@OUT@"}, 1,
     "leafpick: cannot read " + std::string(100000, 'x') + ": File name too long\n", {}, Out::kNone},

    {"NoPageSpecification", {"@IN@", "@OUT@"}, 1, kUsage, {}, Out::kNone},
    {"CommasOnly", {", ,", "@IN@", "@OUT@"}, 1, kUsage, {}, Out::kNone},
    {"ThirdFileName", {"1", "@IN@", "@OUT@", "@DIR@/third.dvi"}, 1, kUsage, {}, Out::kNone},
    {"SecondInputOption", {"-i", "@IN@", "-i", "@IN@", "1", "@OUT@"}, 1, kUsage, {}, Out::kNone},
    {"SecondOutputOption", {"-o", "@OUT@", "-o", "@OUT@", "1", "@IN@"}, 1, kUsage, {}, Out::kNone},
    {"UnknownOption", {"-x", "1", "@IN@", "@OUT@"}, 1, kOptionError + kUsage, {}, Out::kNone},
    {"MissingOptionArgumentAtEnd", {"-o"}, 1, kOptionError + kUsage, {}, Out::kNone},
    {"MinusNumberFirstIsAnOption", {"-5", "@IN@", "@OUT@"}, 1, kOptionError + kUsage, {}, Out::kNone},
    // A word of two dashes and more is an unknown option: it does not end the
    // options, so the next word is not taken for the input.
    {"DoubleDashWordIsUnknown", {"--output", "@IN@", "1", "@OUT@"}, 1, kOptionError + kUsage, {},
     Out::kNone},
    {"OptionAfterOperand", {"1", "@IN@", "-s"}, 1, kUsage, {}, Out::kNone},
    {"EvenDotIsAPageWord", {"1", "even.dvi"}, 1, kUsage, {}, Out::kNone},
    {"DotSlashIsAPageWord", {"1", "./in.dvi"}, 1, kUsage, {}, Out::kNone},
    {"EveningIsAFileName", {"1", "evening.dvi", "@OUT@"}, 1,
     "leafpick: cannot read evening.dvi: No such file or directory\n", {}, Out::kNone},
    // A word beginning with a byte outside 7-bit ASCII is a file name.
    {"NonAsciiWordIsAFileName", {"1", "\xc3\xa9t\xc3\xa9.dvi", "@OUT@"}, 1,
     "leafpick: cannot read \xc3\xa9t\xc3\xa9.dvi: No such file or directory\n", {}, Out::kNone},
    {"MissingInputCreatesNoOutput", {"1", "@DIR@/missing.dvi", "@OUT@"}, 1,
     "leafpick: cannot read @DIR@/missing.dvi: No such file or directory\n", {}, Out::kNone},
    {"InputIsADirectory", {"1", "@DIR@", "@OUT@"}, 1,
     "leafpick: cannot read @DIR@: Is a directory\n", {}, Out::kNone},
    {"OutputNotWritable", {"1", "@IN@", "@DIR@/no/such/out.dvi"}, 1,
     "leafpick: cannot write @DIR@/no/such/out.dvi: No such file or directory\n", {}, Out::kNone},
    {"OutputIsTheInput", {"1", "@IN@", "@IN@"}, 1,
     "leafpick: output @IN@ is the same file as input @IN@\n", {}, Out::kNone},
};

class LeafpickCli : public testing::TestWithParam<CliCase> {};

TEST_P(LeafpickCli, Runs) {
  const CliCase& c = GetParam();
  TempDir dir;
  const std::string in = dir.File("in.dvi"), out = dir.File("out.dvi");
  const Bytes fixture = FivePages();
  dvitest::WriteFileBytes(in, fixture);
  auto sub = [&](std::string s) {
    return Replace(Replace(Replace(s, "@IN@", in), "@OUT@", out), "@DIR@", dir.path);
  };
  std::vector<std::string> args;
  for (const std::string& a : c.args) args.push_back(sub(a));

  RunResult r = Pick(args, c.out == Out::kStdout ? fixture : Bytes{});

  Bytes output;
  if (c.out == Out::kStdout) output = ToBytes(r.out);
  if (c.out == Out::kFile && std::filesystem::exists(out)) output = dvitest::ReadFileBytes(out);
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_EQ(r.err, Replace(sub(c.err), "@SIZE@", std::to_string(output.size())));
  if (c.out != Out::kStdout) {
    EXPECT_EQ(r.out, "");
  }
  if (c.out == Out::kNone) {
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  if (c.status == 0) {
    EXPECT_EQ(Count0s(output), c.pages);
  }
  EXPECT_EQ(dvitest::ReadFileBytes(in), fixture) << "the input was changed";
}

INSTANTIATE_TEST_SUITE_P(Table, LeafpickCli, testing::ValuesIn(kCliCases),
                         [](const testing::TestParamInfo<CliCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Malformed input: the complaint, its hint where there is one, exit status 1.
// ---------------------------------------------------------------------------

struct BadCase {
  const char* name;
  Bytes (*fixture)();
  std::string err;  // exact standard error; @IN@ the input's name
  std::vector<std::string> args = {"-s", "*"};
  bool viaStdin = false;
  // The output exists before the run (kOldOutput) and, since the run stops
  // before writing a byte, must be left as it was.
  bool keepsOutput = false;
};

const Bytes kOldOutput(100000, 'o');

// A page and the first `keep` bytes of a postamble.
Bytes PostambleCutTo(size_t keep) {
  DviBuilder b;
  b.Pre().Bop({1}).Eop().Post();
  Bytes bytes = b.Take();
  bytes.resize(static_cast<size_t>(b.postOffset) + keep);
  return bytes;
}

DviBuilder PrePage() {
  DviBuilder b;
  b.Pre().Bop({1});
  return b;
}

const BadCase kBadCases[] = {
    {"EmptyInput", [] { return Bytes{}; }, "leafpick: unexpected end of file in DVI file\n" + kHint,
     {"-s", "*"}, false, true},
    {"EmptyStdin", [] { return Bytes{}; },
     "leafpick: unexpected end of file in DVI file\nleafpick: (are you sure `stdin' is a DVI file?)\n",
     {"-s", "*"}, true},
    {"NoPre", [] { return DviBuilder().Bop({1}).Eop().Take(); },
     "leafpick: missing PRE in DVI file\n" + kHint, {"-s", "*"}, false, true},
    {"NotADviFile", [] { return Bytes{'n', 'o', 't', 'e', 's', '\n'}; },
     "leafpick: missing PRE in DVI file\n" + kHint, {"1"}, false, true},
    {"VersionThree", [] { return DviBuilder().Pre(25400000, 473628672, 1000, "", 3).Post().Take(); },
     "leafpick: @IN@ is not a DVI version 2 file\n", {"-s", "*"}, false, true},
    {"PreambleCutShort",
     [] {
       Bytes b = DviBuilder().Pre(25400000, 473628672, 1000, " comment").Take();
       b.resize(20);
       return b;
     },
     "leafpick: unexpected end of file in DVI file\n" + kHint},
    {"EndAfterBop", [] { return PrePage().Take(); },
     "leafpick: unexpected end of file in DVI file\n" + kHint},
    {"EndInCopiedSpecial", [] { return PrePage().Op(239).U8(10).Raw({'a', 'b'}).Take(); },
     "leafpick: unexpected end of file in DVI file\n" + kHint},
    {"EndInDroppedSpecial", [] { return PrePage().Op(239).U8(10).Raw({'a', 'b'}).Take(); },
     "leafpick: unexpected end of file in DVI file\n" + kHint, {"-s", "9"}},
    {"EndInCopiedRule", [] { return PrePage().Op(132).S32(1).Take(); },
     "leafpick: unexpected end of file in DVI file\n" + kHint},
    // Huge lengths on a short file: copied or skipped up to the end, never
    // allocated.
    {"HugeSpecialOnCopiedPage", [] { return PrePage().Op(242).S32(0x7FFFFFFF).Raw({'a', 'b'}).Take(); },
     "leafpick: unexpected end of file in DVI file\n" + kHint},
    {"HugeSpecialOnDroppedPage", [] { return PrePage().Op(242).S32(0x7FFFFFFF).Raw({'a', 'b'}).Take(); },
     "leafpick: unexpected end of file in DVI file\n" + kHint, {"-s", "9"}},
    {"LongestFontNameCutShort",
     [] { return DviBuilder().Pre().Op(243).U8(1).S32(0).S32(655360).S32(655360).U8(255).U8(255).Raw({'x'}).Take(); },
     "leafpick: unexpected end of file in DVI file\n" + kHint},
    {"EndInXxx4Length", [] { return PrePage().Op(242).U16(0xFFFF).Take(); },
     "leafpick: unexpected end of file in DVI file\n" + kHint},
    {"BopInPage", [] { return PrePage().Bop({2}).Take(); },
     "leafpick: unexpected BOP (during page) in DVI file\n" + kHint},
    {"EopOutsidePage", [] { return DviBuilder().Pre().Eop().Take(); },
     "leafpick: unexpected EOP (outside page) in DVI file\n" + kHint},
    {"SecondPre", [] { return PrePage().Eop().Pre().Take(); },
     "leafpick: unexpected PRE in DVI file\n" + kHint},
    {"PostInPage", [] { return PrePage().Post().Take(); },
     "leafpick: unexpected POST (inside page) in DVI file\n" + kHint},
    {"PostPostBeforePost", [] { return PrePage().Eop().Op(249).Take(); },
     "leafpick: unexpected POSTPOST in DVI file\n" + kHint},
    {"Opcode250OnDroppedPage", [] { return PrePage().Op(250).Eop().Post().Take(); },
     "leafpick: undefined DVI opcode 250\n" + kHint, {"-s", "9"}},
    {"Opcode255BetweenPages", [] { return PrePage().Eop().Op(255).Post().Take(); },
     "leafpick: undefined DVI opcode 255\n" + kHint},
    // The postamble's p, num, den, mag, l, u and s must be there whole; the
    // first field cut short is the complaint, before it is compared or used.
    {"EndInPostamblePointer", [] { return PostambleCutTo(3); },
     "leafpick: unexpected end of file in DVI file\n" + kHint},
    {"EndInPostambleNumerator", [] { return PostambleCutTo(7); },
     "leafpick: unexpected end of file in DVI file\n" + kHint},
    {"EndAfterPostambleMagnification", [] { return PostambleCutTo(17); },
     "leafpick: unexpected end of file in DVI file\n" + kHint},
    {"EndInPostambleStackDepth", [] { return PostambleCutTo(26); },
     "leafpick: unexpected end of file in DVI file\n" + kHint},
    // A complaint after pages were echoed continues the echo line.
    {"MismatchedNumerator", [] { return PrePage().Eop().Post({.num = 1}).Take(); },
     "[1]leafpick: mismatched numerator in DVI file\n" + kHint, {"*"}},
    {"MismatchedDenominator", [] { return PrePage().Eop().Post({.den = 1}).Take(); },
     "leafpick: mismatched denominator in DVI file\n" + kHint},
    {"MismatchedMagnification", [] { return PrePage().Eop().Post({.mag = 2000}).Take(); },
     "leafpick: mismatched \\magnification in DVI file\n" + kHint},
    {"FontDefinedTwice",
     [] {
       DviBuilder b;
       DefineCmr(b.Pre(), 7).Bop({1});
       return DefineCmr(b, 7).Eop().Post().Take();
     },
     "leafpick: font 7 already defined\n"},
    {"UndefinedFontOnCopiedPage", [] { return PrePage().Fnt(3).Char('a').Eop().Post().Take(); },
     "leafpick: DVI file requested font 3 without defining it\n"},
    {"CharacterBeforeAnyFont", [] { return PrePage().Char('a').Eop().Post().Take(); },
     "leafpick: DVI file requested font 0 without defining it\n"},
    {"NegativeXxx4OnCopiedPage", [] { return PrePage().Op(242).S32(-5).Raw({1, 2, 3}).Eop().Post().Take(); },
     "leafpick: negative special length -5 in DVI file\n" + kHint},
    {"NegativeXxx4OnDroppedPage",
     [] { return PrePage().Op(242).S32(-2147483647 - 1).Eop().Post().Take(); },
     "leafpick: negative special length -2147483648 in DVI file\n" + kHint, {"-s", "9"}},
};

class LeafpickMalformed : public testing::TestWithParam<BadCase> {};

TEST_P(LeafpickMalformed, Complains) {
  const BadCase& c = GetParam();
  TempDir dir;
  const std::string in = dir.File("in.dvi"), out = dir.File("out.dvi");
  const Bytes fixture = c.fixture();
  dvitest::WriteFileBytes(in, fixture);
  std::vector<std::string> args = c.args;
  if (!c.viaStdin) {
    args.push_back(in);
    args.push_back(out);
  }
  if (c.keepsOutput) dvitest::WriteFileBytes(out, kOldOutput);
  RunResult r = Pick(args, c.viaStdin ? fixture : Bytes{});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, Replace(c.err, "@IN@", in));
  if (c.keepsOutput) {
    EXPECT_EQ(dvitest::ReadFileBytes(out), kOldOutput);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, LeafpickMalformed, testing::ValuesIn(kBadCases),
                         [](const testing::TestParamInfo<BadCase>& info) { return info.param.name; });

// The version check comes before anything is written.
TEST(Leafpick, WrongVersionWritesNothing) {
  TempDir dir;
  dvitest::WriteFileBytes(dir.File("in.dvi"),
                          DviBuilder().Pre(25400000, 473628672, 1000, "", 3).Post().Take());
  RunResult r = Pick({"*", dir.File("in.dvi"), dir.File("out.dvi")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dvitest::ReadFileBytes(dir.File("out.dvi")).size(), 0u);
}

// ---------------------------------------------------------------------------
// Exact output
// ---------------------------------------------------------------------------

// Runs leafpick on `input` through standard input and output; expects success.
Bytes PickBytes(const std::vector<std::string>& args, const Bytes& input) {
  std::vector<std::string> a{"-s"};
  a.insert(a.end(), args.begin(), args.end());
  RunResult r = Pick(a, input);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  Bytes out = ToBytes(r.out);
  CheckedDvi(out);
  return out;
}

// Every command of a copied page keeps its opcode and parameter width; the
// font gets output number 0 and is defined inside the page. Commands after
// the eop of a copied page are copied, after a dropped page dropped.
TEST(Leafpick, CopiesPageCommandsExactly) {
  auto body = [](DviBuilder& b) -> DviBuilder& {
    return b.Char(200, 1)
        .Char(-2, 4)
        .Put(40000, 2)
        .Put(7, 3)
        .Special("", 1)
        .Special("abc", 4)
        .Special(std::string(300, '\xe9'), 2)
        .Rule(1, 2)
        .Rule(3, 4, true)
        .Push()
        .Right(-5, 3)
        .W(7, 2)
        .W()
        .X(-1, 4)
        .X()
        .Down(9, 1)
        .Y(1, 1)
        .Y()
        .Z(2, 2)
        .Z()
        .Pop()
        .Char('A')
        .Nop();
  };
  DviBuilder in;
  in.Pre(25400000, 473628672, 2000, " exact");
  DefineCmr(in, 7);
  in.Bop({1, 2, 3}).Fnt(7);
  body(in).Eop().Nop();
  in.Bop({2}).Fnt(7).Char('B').Special("dropped").Eop().Nop().Nop();
  in.Bop({3});
  body(in).Eop();
  in.Post({.l = 11, .u = 22, .stack = 5});

  DviBuilder want;
  want.Pre(25400000, 473628672, 2000, " exact");
  want.Bop({1, 2, 3});
  DefineCmr(want, 0).Fnt(0);
  body(want).Eop().Nop();
  want.Bop({3}).Fnt(0);
  body(want).Eop();
  want.Post({.l = 11, .u = 22, .stack = 5});

  EXPECT_EQ(dvitest::Hex(PickBytes({"1,3"}, in.Take()), 100000), dvitest::Hex(want.Take(), 100000));
}

// Output fonts are numbered by first use; the postamble defines them in the
// order of their input numbers. A selection without a character before the
// next selection writes nothing.
TEST(Leafpick, RenumbersFontsByFirstUse) {
  DviBuilder in;
  in.Pre();
  DefineCmr(in, 57, "cmr57");
  DefineCmr(in, 3, "cmr3");
  DefineCmr(in, -3, "cmrminus3");
  in.Bop({1}).Fnt(3).Fnt(57).Char('a').Fnt(-3).Char('b').Fnt(3).Char('c').Fnt(57).Char('d').Eop();
  in.Bop({2}).Char('e').Eop();
  in.Post();

  DviBuilder want;
  want.Pre().Bop({1});
  DefineCmr(want, 0, "cmr57").Fnt(0).Char('a');
  DefineCmr(want, 1, "cmrminus3").Fnt(1).Char('b');
  DefineCmr(want, 2, "cmr3").Fnt(2).Char('c').Fnt(0).Char('d').Eop();
  want.Bop({2}).Fnt(0).Char('e').Eop();
  // Postamble order: input fonts -3, 3, 57.
  want.fonts = {want.fonts[1], want.fonts[2], want.fonts[0]};
  want.Post();

  EXPECT_EQ(dvitest::Hex(PickBytes({"*"}, in.Take())), dvitest::Hex(want.Take()));
}

// A font defined on a dropped page serves a later copied page; the font
// selected last, on any page, is the font of a page that sets characters
// before selecting one; a font used only on dropped pages is left out.
TEST(Leafpick, FontsOfDroppedPages) {
  DviBuilder in;
  in.Pre().Bop({1});
  DefineCmr(in, 20, "cmr20").Fnt(20).Char('a').Eop();
  in.Bop({2}).Char('b').Eop();
  in.Bop({3});
  DefineCmr(in, 30, "cmr30").Fnt(30).Char('c').Eop();
  in.Bop({4}).Fnt(20).Char('d').Eop();
  in.Post();

  DviBuilder want;
  want.Pre().Bop({2});
  DefineCmr(want, 0, "cmr20").Fnt(0).Char('b').Eop();
  want.Bop({4}).Fnt(0).Char('d').Eop();
  want.Post();

  EXPECT_EQ(dvitest::Hex(PickBytes({"2,4"}, in.Take())), dvitest::Hex(want.Take()));
}

// Output font 63 is selected with fnt_num_63 and 64 with fnt1; 255 is defined
// with fnt_def1 and 256 with fnt_def2 (and selected with fnt2).
TEST(Leafpick, FontNumberWidths) {
  DviBuilder in, want;
  in.Pre().Bop({1});
  want.Pre().Bop({1});
  for (int i = 0; i < 257; ++i) {
    DefineCmr(in, 100000 + i, "f" + std::to_string(i)).Fnt(100000 + i).Char('a');
    DefineCmr(want, i, "f" + std::to_string(i)).Fnt(i).Char('a');
  }
  in.Eop().Post();
  want.Eop().Post();
  Bytes out = PickBytes({"1"}, in.Take());
  EXPECT_EQ(dvitest::Hex(out, 100000), dvitest::Hex(want.Take(), 100000));
  const Bytes fntNum63{234, 'a'}, fnt1_64{235, 64, 'a'}, fntDef1_255{243, 255}, fntDef2_256{244, 1, 0},
      fnt2_256{236, 1, 0, 'a'};
  for (const Bytes& piece : {fntNum63, fnt1_64, fntDef1_255, fntDef2_256, fnt2_256})
    EXPECT_NE(std::search(out.begin(), out.end(), piece.begin(), piece.end()), out.end())
        << dvitest::Hex(piece);
}

// With no page selected the output is the preamble and a postamble with
// p = -1, t = 0, the input's l, u and s, and no fonts.
TEST(Leafpick, NoPageSelectedOutput) {
  DviBuilder in;
  in.Pre(1, 2, 3, "");
  DefineCmr(in, 1);
  in.Bop({1}).Fnt(1).Char('a').Eop().Post({.l = 5, .u = 6, .stack = 7});
  DviBuilder want;
  want.Pre(1, 2, 3, "").Post({.l = 5, .u = 6, .stack = 7});
  EXPECT_EQ(dvitest::Hex(PickBytes({"2"}, in.Take())), dvitest::Hex(want.Take()));
}

// ---------------------------------------------------------------------------
// Page echo
// ---------------------------------------------------------------------------

// The echo formats of every kind of counter set; a new page text that would
// make the line reach 75 columns starts a new line.
TEST(Leafpick, EchoesCountersOfTeXFile) {
  RunResult r = Pick({"*", Corpus("counters.dvi"), "/dev/null"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "[-1.1.2.3.4.5.6.7.8.9] [-2.1.2.3.4.5.6.7.8.9]\n"
            "[-3.-1.-2.-3.-4.-5.-6.-7.-8.-9] [1.0.0.0.0.0.0.0.0.1]\n"
            "[2.2147483647.-2147483647] [2.1] [3] [5] [4] [0] [-1]\n"
            "[100.0.0.0.0.0.0.0.0.-100]\n"
            "Wrote 12 pages, 1444 bytes\n");
}

TEST(Leafpick, EchoWrapsBefore75Columns) {
  DviBuilder in;
  in.Pre();
  for (int i = 1000; i < 1013; ++i) in.Bop({i}).Eop();
  in.Bop({0, 0, 0, 0, 0, 0, 0, 0, 0, 7}).Eop().Bop({0, -5, 0, 3}).Eop();
  Bytes input = in.Post().Take();
  RunResult r = Pick({"*"}, input);
  EXPECT_EQ(r.status, 0);
  // The first line holds 76 characters: the test counts neither the blank
  // before a page text nor its closing bracket.
  EXPECT_EQ(r.err,
            "[1000] [1001] [1002] [1003] [1004] [1005] [1006] [1007] [1008] [1009] [1010]\n"
            "[1011] [1012] [0.0.0.0.0.0.0.0.0.7] [0.-5.0.3]\n"
            "Wrote 15 pages, " + std::to_string(r.out.size()) + " bytes\n");
}

// ---------------------------------------------------------------------------
// TeX-made files
// ---------------------------------------------------------------------------

DviFile ParseInput(const Bytes& b) {
  DviFile f;
  EXPECT_EQ(dvitest::ParseDviLoose(b, &f), "");
  return f;
}

// The output's pages are the given input pages, command for command apart
// from font numbers, and the output defines exactly the fonts they use.
void ExpectSamePages(const DviFile& out, const DviFile& in, const std::vector<size_t>& which) {
  ASSERT_EQ(out.pages.size(), which.size());
  for (size_t k = 0; k < which.size(); ++k) {
    const dvitest::DviPage& want = in.pages[which[k]];
    EXPECT_EQ(out.pages[k].counts, want.counts) << "page " << k;
    EXPECT_EQ(dvitest::JoinOps(out.pages[k].ops), dvitest::JoinOps(want.ops)) << "page " << k;
  }
  std::set<std::string> used, defined;
  for (const auto& page : out.pages)
    for (const std::string& op : page.ops)
      if (auto at = op.find(" f="); at != std::string::npos) used.insert(op.substr(at + 3));
  for (const auto& font : out.postFonts) defined.insert(dvitest::FontId(font));
  EXPECT_EQ(defined, used);
  EXPECT_EQ(out.postFonts.size(), used.size());
  EXPECT_EQ(out.num, in.num);
  EXPECT_EQ(out.den, in.den);
  EXPECT_EQ(out.mag, in.mag);
  EXPECT_EQ(out.comment, in.comment);
  EXPECT_EQ(out.l, in.l);
  EXPECT_EQ(out.u, in.u);
  EXPECT_EQ(out.stack, in.stack);
}

class LeafpickCorpus : public testing::TestWithParam<const char*> {};

TEST_P(LeafpickCorpus, EveryPage) {
  Bytes input = dvitest::ReadFileBytes(Corpus(GetParam()));
  DviFile in = ParseInput(input);
  DviFile out = CheckedDvi(PickBytes({"*", Corpus(GetParam())}, {}));
  std::vector<size_t> all;
  for (size_t k = 0; k < in.pages.size(); ++k) all.push_back(k);
  ExpectSamePages(out, in, all);
}

TEST_P(LeafpickCorpus, EveryOtherPage) {
  Bytes input = dvitest::ReadFileBytes(Corpus(GetParam()));
  DviFile in = ParseInput(input);
  DviFile out = CheckedDvi(PickBytes({"=even"}, input));
  std::vector<size_t> even;
  for (size_t k = 1; k < in.pages.size(); k += 2) even.push_back(k);
  ExpectSamePages(out, in, even);
}

INSTANTIATE_TEST_SUITE_P(Files, LeafpickCorpus,
                         testing::Values("onepage.dvi", "counters.dvi", "long.dvi", "specials.dvi"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string n = info.param;
                           return n.substr(0, n.find('.'));
                         });

TEST(Leafpick, RangeOfBookPages) {
  Bytes input = dvitest::ReadFileBytes(Corpus("long.dvi"));
  DviFile in = ParseInput(input);
  // Chapter 3 (\count1 = 3), and the third front-matter page.
  DviFile out = CheckedDvi(PickBytes({"*.3", "_3"}, input));
  std::vector<size_t> which;
  for (size_t k = 0; k < in.pages.size(); ++k)
    if (in.pages[k].counts[1] == 3 || in.pages[k].counts[0] == -3) which.push_back(k);
  ASSERT_GT(which.size(), 2u);
  ExpectSamePages(out, in, which);
}

// ---------------------------------------------------------------------------
// Limits and failures of the system
// ---------------------------------------------------------------------------

// The page count is kept in full: the summary gives it, post's t holds it
// modulo 65536 (100000 pages: 34464, a value with the top bit of t set).
TEST(Leafpick, MoreThan65535Pages) {
  DviBuilder in;
  in.Pre();
  for (int i = 0; i < 100000; ++i) in.Bop().Eop();
  Bytes input = in.Post({.pages = 100000 % 65536}).Take();
  RunResult r = Pick({"*"}, input);
  EXPECT_EQ(r.status, 0);
  const std::string summary = "\nWrote 100000 pages, " + std::to_string(r.out.size()) + " bytes\n";
  ASSERT_GE(r.err.size(), summary.size());
  EXPECT_EQ(r.err.substr(r.err.size() - summary.size()), summary);
  DviFile out = CheckedDvi(ToBytes(r.out));
  EXPECT_EQ(out.pages.size(), 100000u);
  EXPECT_EQ(out.totalPages, 34464);
}

// Refuses an output that is the input under another name, before the output
// is opened (which would empty the input).
TEST(Leafpick, RefusesToWriteOverItsInput) {
  TempDir dir;
  const std::string in = dir.File("in.dvi");
  const Bytes fixture = FivePages();
  dvitest::WriteFileBytes(in, fixture);
  ASSERT_EQ(link(in.c_str(), dir.File("hard.dvi").c_str()), 0);
  ASSERT_EQ(symlink(in.c_str(), dir.File("soft.dvi").c_str()), 0);

  struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"1", dir.File("soft.dvi"), in},
       "leafpick: output " + in + " is the same file as input " + dir.File("soft.dvi") + "\n"},
      {{"1", in, dir.File("hard.dvi")},
       "leafpick: output " + dir.File("hard.dvi") + " is the same file as input " + in + "\n"},
      {{"-o", dir.path + "/./in.dvi", "1", in},
       "leafpick: output " + dir.path + "/./in.dvi is the same file as input " + in + "\n"},
  };
  for (const auto& c : cases) {
    RunResult r = Pick(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
  }
  // Standard output opened on the input, read through standard input or by
  // name. 1<> opens without emptying the file.
  const std::vector<std::string> shells[] = {
      {"bash", "-c", "exec -a leafpick \"$0\" 1 <\"$1\" 1<>\"$1\"", LEAFPICK_PATH, in},
      {"bash", "-c", "exec -a leafpick \"$0\" 1 \"$1\" 1<>\"$1\"", LEAFPICK_PATH, in},
  };
  const std::string shellErr[] = {
      "leafpick: output `stdout' is the same file as input `stdin'\n",
      "leafpick: output `stdout' is the same file as input " + in + "\n",
  };
  for (int k = 0; k < 2; ++k) {
    RunResult r = dvitest::RunProgram("/bin/bash", shells[k]);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, shellErr[k]);
  }
  EXPECT_EQ(dvitest::ReadFileBytes(in), fixture);
}

// A full disk is reported, with status 1, whether the failure comes during
// the copy or only when the last bytes are written out.
TEST(Leafpick, ReportsFullDisk) {
  const std::string full = "leafpick: error writing DVI file: No space left on device\n";
  RunResult small = Pick({"1", Corpus("onepage.dvi"), "/dev/full"});
  EXPECT_EQ(small.status, 1);
  EXPECT_EQ(small.err, "[1]" + full);

  RunResult toStdout = Pick({"-s", "1", Corpus("onepage.dvi")}, {}, "/dev/full");
  EXPECT_EQ(toStdout.status, 1);
  EXPECT_EQ(toStdout.err, full);

  RunResult large = Pick({"-s", "-o", "/dev/full", "*", Corpus("long.dvi")});
  EXPECT_EQ(large.status, 1);
  EXPECT_EQ(large.err, full);
}

// An output whose offsets would pass 2^31 - 1 stops with a clear message at
// the bop or post that could not be pointed at; dropping the huge page keeps
// the output small and the run succeeds. The inputs are sparse files whose
// hole is the text of one huge special on page 1.
TEST(Leafpick, StopsBeforeOffsetsOverflow) {
  TempDir dir;
  const int32_t k = INT32_MAX - 40;  // pre (20) + bop (45) + xxx4 (5) + k + eop: past the limit
  struct Case {
    const char* name;
    std::string pages;
    Bytes tail;  // after the special
    int status;
    std::string err;
  } cases[] = {
      {"bop", "*", DviBuilder().Eop().Bop({2}).Eop().Take(), 1,
       "leafpick: output DVI file would exceed 2147483647 bytes\n"},
      {"post", "*", DviBuilder().Eop().PostOnly().Take(), 1,
       "leafpick: output DVI file would exceed 2147483647 bytes\n"},
      {"huge page dropped", "2", DviBuilder().Eop().Bop({2}).Eop().PostOnly().Take(), 0, ""},
  };
  for (const Case& c : cases) {
    const std::string path = dir.File(std::string("in.dvi"));
    Bytes head = DviBuilder().Pre().Bop({1}).Op(242).S32(k).Take();
    dvitest::WriteFileBytes(path, head);
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(head.size()) + k), 0);
    FILE* f = std::fopen(path.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(c.tail.data(), 1, c.tail.size(), f), c.tail.size());
    std::fclose(f);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    if (st.st_blocks * 512 > 1 << 24) GTEST_SKIP() << "no sparse files here";

    const std::string out = c.status == 0 ? dir.File("out.dvi") : "/dev/null";
    RunResult r = Pick({"-s", c.pages, path, out});
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    if (c.status == 0) {
      EXPECT_EQ(Count0s(dvitest::ReadFileBytes(out)), std::vector<int32_t>{2}) << c.name;
    }
  }
}

}  // namespace
}  // namespace leafpicktest
