// leafjoin end to end: the real binary on DVI fixtures and on the TeX-made
// corpus. Every run is judged by its exit status, its standard error word for
// word, and the output file, which must pass the independent checker whenever
// the run succeeds.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dvibuilder.h"
#include "dvicheck.h"
#include "infocheck.h"
#include "run.h"

namespace {

using dvitest::Bytes;
using dvitest::CheckDvi;
using dvitest::DviBuilder;
using dvitest::DviFile;
using dvitest::DviFont;
using dvitest::FontId;
using dvitest::Hex;
using dvitest::JoinOps;
using dvitest::ReadFileBytes;
using dvitest::RunProgram;
using dvitest::RunResult;
using dvitest::TempDir;
using dvitest::WriteFileBytes;

constexpr int32_t kNum = 25400000;
constexpr int32_t kDen = 473628672;
constexpr int32_t kTen = 655360;  // 10pt in scaled points
const std::string kUsage = "Usage: leafjoin [-m mag] [-o outfile] [files]\n";
const std::string kOptionError = "get command line option: Error 0\n";

RunResult Join(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"leafjoin"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(LEAFJOIN_PATH, argv);
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool Contains(const Bytes& haystack, const Bytes& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
         haystack.end();
}

// Parses a file that must be valid DVI (to the independent checker and, with
// infoCheck, to leafinfo --check), failing the test otherwise.
DviFile Parse(const Bytes& b, const std::string& what, bool infoCheck = true) {
  DviFile f;
  std::string fault = CheckDvi(b, &f);
  EXPECT_EQ(fault, "") << what << ": " << Hex(b);
  if (infoCheck) {
    EXPECT_EQ(dvitest::InfoCheck(b), "") << what << ": " << Hex(b);
  }
  return f;
}

// A document of `pages` pages, each setting "Hi" in cmr10 (font number 0).
Bytes Doc(int pages, std::string comment = " doc", int32_t num = kNum, int32_t den = kDen,
          int32_t mag = 1000, DviBuilder::PostOptions post = {}) {
  DviBuilder b;
  b.Pre(num, den, mag, comment).FntDef(0, 0x1234, kTen, kTen, "", "cmr10");
  for (int i = 1; i <= pages; ++i) b.Bop({i}).Fnt(0).Char('H').Char('i').Eop();
  return b.Post(post).Take();
}

// ---------------------------------------------------------------------------
// Command line, input reconciliation, summary and exit status
// ---------------------------------------------------------------------------

// The fixtures every command-line case can name as {file}.
void WriteFixtures(const TempDir& dir) {
  WriteFileBytes(dir.File("a.dvi"), Doc(1, " a"));
  WriteFileBytes(dir.File("b.dvi"), Doc(2, " b"));
  WriteFileBytes(dir.File("none.dvi"), Doc(0, " none"));
  WriteFileBytes(dir.File("num.dvi"), Doc(1, " num", 100));
  WriteFileBytes(dir.File("den.dvi"), Doc(1, " den", kNum, 200));
  WriteFileBytes(dir.File("mag.dvi"), Doc(1, " mag", kNum, kDen, 2000));
  WriteFileBytes(dir.File("mag0.dvi"), Doc(1, " mag0", kNum, kDen, 0));
  WriteFileBytes(dir.File("postdiff.dvi"),
                 Doc(1, " postdiff", kNum, kDen, 1000, {.num = 1, .den = 2, .mag = 3}));
  WriteFileBytes(dir.File("max1.dvi"), Doc(1, " max1", kNum, kDen, 1000,
                                           {.l = 5000, .u = -7, .stack = 3}));
  WriteFileBytes(dir.File("max2.dvi"), Doc(1, " max2", kNum, kDen, 1000,
                                           {.l = -1, .u = 9000, .stack = 2}));
  WriteFileBytes(dir.File("v3.dvi"), DviBuilder().Pre(kNum, kDen, 1000, " v3", 3).Take());
  WriteFileBytes(dir.File("text.txt"), Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
  WriteFileBytes(dir.File("empty.dvi"), Bytes{});
  WriteFileBytes(dir.File("long.dvi"), ReadFileBytes(TESTDATA_DIR "/corpus/long.dvi"));
  // A stack depth s of 32768 in the postamble (bytes 199 and 200).
  Bytes deep = ReadFileBytes(TESTDATA_DIR "/corpus/onepage.dvi");
  deep[199] = 0x80;
  deep[200] = 0x00;
  WriteFileBytes(dir.File("deep.dvi"), deep);
}

// What the output named {out.dvi} must be after the run. kKept: the output
// exists before the run (kOldOutput) and must be left as it was.
struct Want {
  enum Kind { kUnchecked, kMissing, kEmpty, kKept, kDvi } kind = kUnchecked;
  int pages = 0;
  int32_t mag = 1000;
  std::string comment = " a";
  int32_t num = kNum, den = kDen;
  int32_t l = 0, u = 0;
  int stack = 0;
};
Want Unchecked() { return {}; }
Want Missing() { return {.kind = Want::kMissing}; }
Want Empty() { return {.kind = Want::kEmpty}; }
Want Kept() { return {.kind = Want::kKept}; }
const Bytes kOldOutput(100000, 'o');
Want Dvi(int pages, int32_t mag = 1000, std::string comment = " a") {
  return {.kind = Want::kDvi, .pages = pages, .mag = mag, .comment = comment};
}

struct CommandCase {
  const char* name;
  std::vector<std::string> args;  // {x} stands for the fixture x in the run's directory
  int status;
  std::string err;                // {x} as in args; {size} is the output's length
  Want want;
};

// Replaces each {x} by dir/x, and {size} by `size`.
std::string Expand(const std::string& text, const TempDir& dir, const std::string& size = "") {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t open = text.find('{', i);
    if (open == std::string::npos) break;
    size_t close = text.find('}', open);
    std::string key = text.substr(open + 1, close - open - 1);
    out += text.substr(i, open - i) + (key == "size" ? size : dir.File(key));
    i = close + 1;
  }
  return out + text.substr(i);
}

const std::string kA = "{a.dvi}", kB = "{b.dvi}", kOut = "{out.dvi}";

std::string Wrote(int pages) {
  return "Wrote " + std::to_string(pages) + (pages == 1 ? " page" : " pages") + ", {size} bytes\n";
}
std::string MagChanged(const std::string& input, int32_t from, int32_t to) {
  return "leafjoin: " + input + ": Warning: magnification of " + std::to_string(from) +
         " changed to " + std::to_string(to) + "\n";
}
const std::string kNotDviPair = " does not begin with a preamble\nleafjoin: (are you sure it is a DVI file?)\n";
const std::string kNoStdin = "leafjoin: Reading from stdin not allowed in DOS -- use -o\n";
const std::string kWriteFull = "leafjoin: error writing DVI file: No space left on device\n";

// -o {out.dvi} and n copies of {a.dvi}.
std::vector<std::string> ManyInputs(int n) {
  std::vector<std::string> args{"-o", kOut};
  args.insert(args.end(), n, kA);
  return args;
}

const CommandCase kCommandCases[] = {
    {"JoinsInOrder", {"-o", kOut, kA, kB}, 0, Wrote(3), Dvi(3)},
    {"OnePageIsSingular", {"-o", kOut, kA}, 0, Wrote(1), Dvi(1)},
    {"TwoThousandInputs", ManyInputs(2000), 0, Wrote(2000), Dvi(2000)},
    {"PagelessInputCountsNothing", {"-o", kOut, kA, "{none.dvi}", kB}, 0, Wrote(3), Dvi(3)},
    {"OnlyPagelessInput", {"-o", kOut, "{none.dvi}"}, 0, Wrote(0), Dvi(0, 1000, " none")},
    {"OutputGluedToOption", {"-o" + kOut, kA}, 0, Wrote(1), Dvi(1)},
    {"DoubleDashEndsOptions", {"-o", kOut, "--", kA}, 0, Wrote(1), Dvi(1)},
    {"NumeratorMismatch", {"-o", kOut, kA, "{num.dvi}"}, 2,
     "leafjoin: {num.dvi}: Warning: preamble numerator of 100\n"
     "leafjoin: does not match first file's value of 25400000\n" + Wrote(2),
     Dvi(2)},
    {"DenominatorMismatch", {"-o", kOut, kA, "{den.dvi}"}, 2,
     "leafjoin: {den.dvi}: Warning: preamble denominator of 200\n"
     "leafjoin: does not match first file's value of 473628672\n" + Wrote(2),
     Dvi(2)},
    {"MagnificationMismatch", {"-o", kOut, kA, "{mag.dvi}"}, 2,
     MagChanged("{mag.dvi}", 2000, 1000) + Wrote(2), Dvi(2)},
    {"PostambleDisagreesWithPreamble", {"-o", kOut, kA, "{postdiff.dvi}"}, 2,
     "leafjoin: {postdiff.dvi}: postamble's numerator does not match preamble's\n"
     "leafjoin: {postdiff.dvi}: postamble's denominator does not match preamble's\n"
     "leafjoin: {postdiff.dvi}: postamble's magnification does not match preamble's\n" + Wrote(2),
     Dvi(2)},
    {"MaximaOfAllPostambles", {"-o", kOut, "{max1.dvi}", "{max2.dvi}"}, 0, Wrote(2),
     {.kind = Want::kDvi, .pages = 2, .comment = " max1", .l = 5000, .u = 9000, .stack = 3}},
    {"StackDepthIsUnsigned", {"-o", kOut, "{deep.dvi}"}, 0, Wrote(1),
     {.kind = Want::kDvi, .pages = 1, .comment = " TeX output 2000.01.01:1200", .l = 43725786,
      .u = 30785863, .stack = 32768}},
    {"MagOptionEqual", {"-m", "1000", "-o", kOut, kA, kB}, 0, Wrote(3), Dvi(3)},
    {"MagOptionDiffers", {"-m", "2000", "-o", kOut, kA, kB}, 2,
     MagChanged(kA, 1000, 2000) + MagChanged(kB, 1000, 2000) + Wrote(3), Dvi(3, 2000)},
    {"MagOptionAfterOutput", {"-o", kOut, "-m1500", kA}, 2, MagChanged(kA, 1000, 1500) + Wrote(1),
     Dvi(1, 1500)},
    {"MagAfterBlanksAndPlus", {"-m", " \t+1500", "-o", kOut, kA}, 2,
     MagChanged(kA, 1000, 1500) + Wrote(1), Dvi(1, 1500)},
    {"MagLeadingZeros", {"-m", "0002000", "-o", kOut, kA}, 2, MagChanged(kA, 1000, 2000) + Wrote(1),
     Dvi(1, 2000)},
    // Only a magnification a DVI file can hold, and nothing after its digits.
    {"MagNegative", {"-m", "-3", "-o", kOut, kA}, 1, kUsage, Missing()},
    {"MagNotANumber", {"-o", kOut, "-m", "abc", kA}, 1, kUsage, Kept()},
    {"MagFraction", {"-m", "1.2", "-o", kOut, kA}, 1, kUsage, Missing()},
    {"MagTrailingJunk", {"-m", "12abc", "-o", kOut, kA}, 1, kUsage, Missing()},
    {"MagTrailingBlank", {"-m", "12 ", "-o", kOut, kA}, 1, kUsage, Missing()},
    {"MagEmpty", {"-m", "", "-o", kOut, kA}, 1, kUsage, Missing()},
    {"MagSignOnly", {"-m", "+", "-o", kOut, kA}, 1, kUsage, Missing()},
    // 0 is as if no -m were given: a later -m may still set it.
    {"MagZeroLeavesItUnset", {"-m", "0", "-m", "2000", "-o", kOut, kA}, 2,
     MagChanged(kA, 1000, 2000) + Wrote(1), Dvi(1, 2000)},
    {"MagZeroTakesTheFirstInputs", {"-m", "0", "-o", kOut, "{mag.dvi}", kA}, 2,
     MagChanged(kA, 1000, 2000) + Wrote(2), Dvi(2, 2000, " mag")},
    // The output's preamble fixes the magnification, even 0: the postamble
    // repeats it, and later inputs are held to it.
    {"FirstInputMagZeroIsTheRuns", {"-o", kOut, "{mag0.dvi}", kA}, 2,
     MagChanged(kA, 1000, 0) + Wrote(2), Dvi(2, 0, " mag0")},
    {"MagBeyondSixteenBits", {"-m", "40000", "-o", kOut, kA}, 2,
     MagChanged(kA, 1000, 40000) + Wrote(1), Dvi(1, 40000)},
    {"MagLargest", {"-m", "2147483647", "-o", kOut, kA}, 2,
     MagChanged(kA, 1000, 2147483647) + Wrote(1), Dvi(1, 2147483647)},
    {"MagSmallestNegative", {"-m", "-2147483648", "-o", kOut, kA}, 1, kUsage, Missing()},
    {"MagTooLarge", {"-o", kOut, "-m", "2147483648", kA}, 1, kUsage, Empty()},
    {"MagTooSmall", {"-m", "-2147483649", "-o", kOut, kA}, 1, kUsage, Missing()},
    {"MagFarTooLarge", {"-m", "000099999999999999999999", "-o", kOut, kA}, 1, kUsage, Missing()},
    {"SecondMag", {"-m", "5", "-m", "6", "-o", kOut, kA}, 1, kUsage, Missing()},
    {"SecondOutput", {"-o", kOut, "-o", "{out2.dvi}", kA}, 1, kUsage, Empty()},
    {"UnknownOption", {"-o", kOut, "-x", kA}, 1, kOptionError + kUsage, Empty()},
    {"OptionWithoutArgument", {"-o"}, 1, kOptionError + kUsage, Missing()},
    {"NoOutput", {kA}, 1, "leafjoin: Writing to stdout not allowed in DOS -- use -o\n", Missing()},
    {"NoOperands", {"-o", kOut}, 1, kNoStdin, Empty()},
    // "-" is an operand, refused before any input is read.
    {"LoneDashIsRefused", {"-o", kOut, "-"}, 1, kNoStdin, Empty()},
    {"LoneDashFirstOperandIsRefused", {"-o", kOut, "-", kA}, 1, kNoStdin, Kept()},
    // A word of two dashes and more is an unknown option, not the end of them.
    {"DoubleDashWordIsUnknown", {"--output", kOut, kA}, 1, kOptionError + kUsage, Missing()},
    {"DoubleDashWordAfterOutput", {"-o", kOut, "--help", kA}, 1, kOptionError + kUsage, Kept()},
    // An existing output is emptied only when the first byte is written: a
    // run that stops before leaves it whole.
    {"NoOperandsKeepsOutput", {"-o", kOut}, 1, kNoStdin, Kept()},
    {"LoneDashKeepsOutput", {"-o", kOut, "-"}, 1, kNoStdin, Kept()},
    {"UsageErrorAfterOutputKeepsIt", {"-o", kOut, "-q", kA}, 1, kOptionError + kUsage, Kept()},
    {"NoInputAcceptedKeepsOutput", {"-o", kOut, "{text.txt}"}, 2,
     "leafjoin: {text.txt}" + kNotDviPair + "Wrote 0 pages, 0 bytes\n", Kept()},
    {"StdinOperandAfterAnInput", {"-o", kOut, kA, "-", kB}, 1, kNoStdin, Kept()},
    {"StdinOperandLast", {"-o", kOut, kA, "-"}, 1, kNoStdin, Kept()},
    {"OutputCannotBeCreated", {"-o", "{nodir/out.dvi}", kA}, 1,
     "leafjoin: cannot write {nodir/out.dvi}: No such file or directory\n", Unchecked()},
    {"UnreadableInputSkipped", {"-o", kOut, "{missing.dvi}", kA}, 2,
     "leafjoin: cannot read {missing.dvi}: No such file or directory\n" + Wrote(1), Dvi(1)},
    // The first accepted input, not the first operand, sets units and comment.
    {"RejectedFirstThenAccepted", {"-o", kOut, "{text.txt}", "{num.dvi}"}, 2,
     "leafjoin: {text.txt}" + kNotDviPair + Wrote(1),
     {.kind = Want::kDvi, .pages = 1, .comment = " num", .num = 100}},
    {"ZeroByteInput", {"-o", kOut, "{empty.dvi}", kA}, 2,
     "leafjoin: {empty.dvi}" + kNotDviPair + Wrote(1), Dvi(1)},
    {"DirectoryInput", {"-o", kOut, "{}", kA}, 2,
     "leafjoin: cannot read {}: Is a directory\n" + Wrote(1), Dvi(1)},
    {"WrongVersion", {"-o", kOut, "{v3.dvi}", kA}, 2,
     "leafjoin: {v3.dvi} is not a DVI version 2 file\n" + Wrote(1), Dvi(1)},
    {"NoInputAccepted", {"-o", kOut, "{text.txt}", "{missing.dvi}"}, 2,
     "leafjoin: {text.txt}" + kNotDviPair +
         "leafjoin: cannot read {missing.dvi}: No such file or directory\n"
         "Wrote 0 pages, 0 bytes\n",
     Empty()},
    // Write failures: found while copying (an output larger than the stream
    // buffer) and at the final write of a small output.
    {"FullDeviceSmallOutput", {"-o", "/dev/full", kA}, 1, kWriteFull, Unchecked()},
    {"FullDeviceLargeOutput", {"-o", "/dev/full", "{long.dvi}", "{long.dvi}"}, 1, kWriteFull,
     Unchecked()},
    {"FullDeviceNothingWritten", {"-o", "/dev/full", "{text.txt}"}, 2,
     "leafjoin: {text.txt}" + kNotDviPair + "Wrote 0 pages, 0 bytes\n", Unchecked()},
};

class LeafjoinCommand : public testing::TestWithParam<CommandCase> {};

TEST_P(LeafjoinCommand, Runs) {
  const CommandCase& c = GetParam();
  TempDir dir;
  WriteFixtures(dir);
  std::vector<std::string> args;
  for (const std::string& a : c.args) args.push_back(Expand(a, dir));
  const std::string out = dir.File("out.dvi");
  if (c.want.kind == Want::kKept) WriteFileBytes(out, kOldOutput);
  RunResult r = Join(args);

  std::string size = Exists(out) ? std::to_string(std::filesystem::file_size(out)) : "?";
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, Expand(c.err, dir, size));
  EXPECT_EQ(r.out, "");
  const Want& w = c.want;
  switch (w.kind) {
    case Want::kUnchecked:
      break;
    case Want::kMissing:
      EXPECT_FALSE(Exists(out));
      break;
    case Want::kEmpty:
      ASSERT_TRUE(Exists(out));
      EXPECT_EQ(std::filesystem::file_size(out), 0u);
      break;
    case Want::kKept:
      EXPECT_EQ(ReadFileBytes(out), kOldOutput);
      break;
    case Want::kDvi: {
      // A magnification below 1 (from -m) makes a file leafinfo calls invalid.
      DviFile f = Parse(ReadFileBytes(out), "output", w.mag > 0);
      EXPECT_EQ(f.pages.size(), static_cast<size_t>(w.pages));
      EXPECT_EQ(f.num, w.num);
      EXPECT_EQ(f.den, w.den);
      EXPECT_EQ(f.mag, w.mag);
      EXPECT_EQ(f.comment, w.comment);
      EXPECT_EQ(f.l, w.l);
      EXPECT_EQ(f.u, w.u);
      EXPECT_EQ(f.stack, w.stack);
      // Each input's fixture defines cmr10 once: merged into one font.
      if (w.pages > 0) {
        EXPECT_EQ(f.streamFonts.size(), 1u);
      }
      break;
    }
  }
  EXPECT_FALSE(Exists(dir.File("out2.dvi")));
}

INSTANTIATE_TEST_SUITE_P(Cases, LeafjoinCommand, testing::ValuesIn(kCommandCases),
                         [](const testing::TestParamInfo<CommandCase>& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// Malformed input: the complaint, the hint naming the input, exit status 1
// ---------------------------------------------------------------------------

struct MalformedCase {
  const char* name;
  Bytes input;      // read after a valid one-page document that defines font 0
  std::string err;  // {bad} names the malformed input
};

const std::string kHint = "leafjoin: (are you sure {bad} is a DVI file?)\n";
DviBuilder Started() { return std::move(DviBuilder().Pre()); }
DviBuilder InPage() { return std::move(DviBuilder().Pre().Bop({1})); }

// A page and the first `keep` bytes of a postamble.
Bytes PostambleCutTo(size_t keep) {
  DviBuilder b = InPage();
  b.Eop().Post();
  Bytes bytes = b.Take();
  bytes.resize(static_cast<size_t>(b.postOffset) + keep);
  return bytes;
}

const MalformedCase kMalformedCases[] = {
    // The postamble's p, num, den, mag, l, u and s must be there whole; the
    // first field cut short is the complaint, before it is compared or used.
    {"EndInPostamblePointer", PostambleCutTo(3), "leafjoin: unexpected end of file in DVI file\n" + kHint},
    {"EndInPostambleNumerator", PostambleCutTo(7), "leafjoin: unexpected end of file in DVI file\n" + kHint},
    {"EndAfterPostambleMagnification", PostambleCutTo(17),
     "leafjoin: unexpected end of file in DVI file\n" + kHint},
    {"EndInPostambleStackDepth", PostambleCutTo(26),
     "leafjoin: unexpected end of file in DVI file\n" + kHint},
    {"EndOfFileInPage", InPage().Char('x').Take(), "leafjoin: unexpected end of file in DVI file\n" + kHint},
    {"EndOfFileBeforePost", InPage().Eop().Take(), "leafjoin: unexpected end of file in DVI file\n" + kHint},
    {"EndOfFileInSpecial", InPage().Op(239).U8(10).Raw({'a', 'b', 'c'}).Take(),
     "leafjoin: unexpected end of file in DVI file\n" + kHint},
    {"EndOfFileInFontDefinition", Started().Op(243).U8(1).S32(0).S32(kTen).Take(),
     "leafjoin: unexpected end of file in DVI file\n" + kHint},
    // Huge lengths on a short file: copied up to the end, never allocated.
    {"HugeSpecialLength", InPage().Op(242).S32(0x7FFFFFFF).Raw({'a', 'b'}).Take(),
     "leafjoin: unexpected end of file in DVI file\n" + kHint},
    {"LongestFontNameCutShort", Started().Op(243).U8(1).S32(0).S32(kTen).S32(kTen).U8(255).U8(255).Raw({'x'}).Take(),
     "leafjoin: unexpected end of file in DVI file\n" + kHint},
    // The preamble's fields are taken as read, end of file or not.
    {"EndOfFileInPreamble", DviBuilder().Op(247).U8(2).S32(kNum).Take(),
     "leafjoin: {bad}: Warning: preamble denominator of -16777473\n"
     "leafjoin: does not match first file's value of 473628672\n"
     "leafjoin: {bad}: Warning: magnification of -16777473 changed to 1000\n"
     "leafjoin: unexpected end of file in DVI file\n" + kHint},
    {"BopInPage", InPage().Bop({2}).Take(), "leafjoin: unexpected BOP (during page) in DVI file\n" + kHint},
    {"EopOutsidePage", Started().Eop().Take(), "leafjoin: unexpected EOP (outside page) in DVI file\n" + kHint},
    {"PreInPages", InPage().Eop().Pre().Take(), "leafjoin: unexpected PRE in DVI file\n" + kHint},
    {"PostInPage", InPage().Op(248).Take(), "leafjoin: unexpected POST (inside page) in DVI file\n" + kHint},
    {"PostPost", Started().Op(249).Take(), "leafjoin: unexpected POSTPOST in DVI file\n" + kHint},
    {"Opcode250", InPage().Op(250).Take(), "leafjoin: undefined DVI opcode 250\n" + kHint},
    {"Opcode255", Started().Op(255).Take(), "leafjoin: undefined DVI opcode 255\n" + kHint},
    {"NegativeSpecialLength", InPage().Op(242).S32(-5).Raw({'a', 'b'}).Take(),
     "leafjoin: negative special length -5 in DVI file\n" + kHint},
    {"FontDefinedTwice",
     Started().FntDef(3, 0, kTen, kTen, "", "cmr10").FntDef(3, 0, kTen, kTen, "", "cmr10").Take(),
     "leafjoin: font 3 already defined\n"},
    // Font 0 of the first input means nothing in this one.
    {"FontOfEarlierInput", InPage().Fnt(0).Take(), "leafjoin: {bad} requested font 0 without defining it\n"},
    {"UndefinedFontFnt4", InPage().Op(238).S32(-1).Take(),
     "leafjoin: {bad} requested font -1 without defining it\n"},
};

class LeafjoinMalformed : public testing::TestWithParam<MalformedCase> {};

TEST_P(LeafjoinMalformed, Complains) {
  const MalformedCase& c = GetParam();
  TempDir dir;
  WriteFileBytes(dir.File("good.dvi"), Doc(1, " good"));
  WriteFileBytes(dir.File("bad.dvi"), c.input);
  RunResult r = Join({"-o", dir.File("out.dvi"), dir.File("good.dvi"), dir.File("bad.dvi")});
  EXPECT_EQ(r.status, 1);
  std::string want = c.err;
  for (size_t at; (at = want.find("{bad}")) != std::string::npos;)
    want.replace(at, 5, dir.File("bad.dvi"));
  EXPECT_EQ(r.err, want);
}

INSTANTIATE_TEST_SUITE_P(Cases, LeafjoinMalformed, testing::ValuesIn(kMalformedCases),
                         [](const testing::TestParamInfo<MalformedCase>& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// Font merging
// ---------------------------------------------------------------------------

// post_post q[4] 2 and the filler, after a postamble written by hand.
void Trailer(DviBuilder& b) {
  b.Op(249).S32(static_cast<int32_t>(b.postOffset)).U8(2);
  for (int i = 0; i < 4; ++i) b.U8(223);
  while (b.Size() % 4 != 0) b.U8(223);
}

// The output is stated byte for byte: fonts shared between inputs (under any
// number) are defined once, where first defined; a font that differs in
// scale, design size or area is another font; every selection is renumbered
// in its shortest form; the postamble defines the fonts newest first.
TEST(LeafjoinFonts, MergesByScaleDesignSizeAndName) {
  TempDir dir;
  DviBuilder one;
  one.Pre(kNum, kDen, 1000, " one").FntDef(0, 11, kTen, kTen, "", "cmr10");
  one.Bop({1}).Fnt(0).Char('A').FntDef(1, 22, kTen, kTen, "", "cmbx10").Fnt(1).Char('B').Eop();
  one.Post({.l = 100, .u = 200});
  DviBuilder two;
  two.Pre(kNum, kDen, 1000, " two")
      .FntDef(0, 33, kTen, kTen, "", "cmti10")    // number 0 again: another font
      .FntDef(5, 11, kTen, kTen, "", "cmr10")     // cmr10 under a new number
      .FntDef(7, 11, kTen, kTen, "", "cmr10")     // ... and under a second one
      .FntDef(9, 11, 2 * kTen, kTen, "", "cmr10")  // other scale
      .FntDef(10, 11, kTen, 2 * kTen, "", "cmr10")  // other design size
      .FntDef(11, 11, kTen, kTen, "cm", "r10")    // same bytes, split otherwise
      .FntDef(300, 22, kTen, kTen, "", "cmbx10");  // cmbx10 via fnt_def2
  two.Bop({2}).Fnt(5).Char('C').Fnt(7).Char('D').Fnt(0).Char('E').Fnt(9).Char('F');
  two.Fnt(10).Char('G').Fnt(11).Char('H').Fnt(300).Char('I').Eop();
  two.Post({.l = 50, .u = 300});
  WriteFileBytes(dir.File("one.dvi"), one.Take());
  WriteFileBytes(dir.File("two.dvi"), two.Take());

  DviBuilder want;
  want.Pre(kNum, kDen, 1000, " one").FntDef(0, 11, kTen, kTen, "", "cmr10");
  want.Bop({1}).Fnt(0).Char('A').FntDef(1, 22, kTen, kTen, "", "cmbx10").Fnt(1).Char('B').Eop();
  want.FntDef(2, 33, kTen, kTen, "", "cmti10")
      .FntDef(3, 11, 2 * kTen, kTen, "", "cmr10")
      .FntDef(4, 11, kTen, 2 * kTen, "", "cmr10")
      .FntDef(5, 11, kTen, kTen, "cm", "r10");
  want.Bop({2}).Fnt(0).Char('C').Fnt(0).Char('D').Fnt(2).Char('E').Fnt(3).Char('F');
  want.Fnt(4).Char('G').Fnt(5).Char('H').Fnt(1).Char('I').Eop();
  want.PostOnly({.l = 100, .u = 300});
  for (const auto& f : std::vector<DviBuilder::FontDef>(want.fonts.rbegin(), want.fonts.rend()))
    want.FntDef(f.k, f.checksum, f.scale, f.design, f.area, f.name);
  Trailer(want);

  RunResult r = Join({"-o", dir.File("out.dvi"), dir.File("one.dvi"), dir.File("two.dvi")});
  Bytes out = ReadFileBytes(dir.File("out.dvi"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Wrote 2 pages, " + std::to_string(out.size()) + " bytes\n");
  EXPECT_EQ(Hex(out, 4096), Hex(want.Take(), 4096));
  Parse(out, "output");
}

// A font first defined with checksum 0 takes the first nonzero checksum met
// later (the postamble carries it; the definition in the pages stays 0); a
// later different nonzero checksum is a warning and changes nothing.
TEST(LeafjoinFonts, ChecksumRules) {
  TempDir dir;
  const uint32_t checksums[] = {0, 0xABCD, 0, 0x1234, 0xABCD};
  std::vector<std::string> args{"-o", dir.File("out.dvi")};
  for (size_t i = 0; i < std::size(checksums); ++i) {
    DviBuilder b;
    b.Pre().FntDef(static_cast<int32_t>(i), checksums[i], kTen, kTen, "", "cmr10");
    b.Bop({static_cast<int32_t>(i)}).Fnt(static_cast<int32_t>(i)).Char('x').Eop().Post();
    args.push_back(dir.File("in" + std::to_string(i) + ".dvi"));
    WriteFileBytes(args.back(), b.Take());
  }
  RunResult r = Join(args);
  Bytes out = ReadFileBytes(dir.File("out.dvi"));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "leafjoin: " + args[5] + ": Warning: font checksum mismatch for cmr10 detected\n" +
                       "Wrote 5 pages, " + std::to_string(out.size()) + " bytes\n");
  DviFile f = Parse(out, "output");
  ASSERT_EQ(f.streamFonts.size(), 1u);
  EXPECT_EQ(f.streamFonts[0].checksum, 0u);
  ASSERT_EQ(f.postFonts.size(), 1u);
  EXPECT_EQ(f.postFonts[0].checksum, 0xABCDu);
}

// Output numbers past 63 and 255 take fnt1 and fnt2 (fnt_def1, fnt_def2);
// a large input number of a low output font becomes fnt_num.
TEST(LeafjoinFonts, ShortestFormsForOutputNumbers) {
  TempDir dir;
  DviBuilder in;
  in.Pre();
  for (int i = 0; i <= 300; ++i) in.FntDef(1000 + i, 0, kTen, kTen, "", "f" + std::to_string(i));
  in.Bop({1}).Fnt(1002).Char('a').Fnt(1064).Char('b').Fnt(1255).Char('c').Fnt(1300).Char('d');
  in.Eop().Post();
  Bytes input = in.Take();
  WriteFileBytes(dir.File("in.dvi"), input);
  RunResult r = Join({"-o", dir.File("out.dvi"), dir.File("in.dvi")});
  EXPECT_EQ(r.status, 0) << r.err;
  Bytes out = ReadFileBytes(dir.File("out.dvi"));
  DviFile got = Parse(out, "output");
  DviFile orig = Parse(input, "input");
  ASSERT_EQ(got.pages.size(), 1u);
  EXPECT_EQ(got.pages[0].ops, orig.pages[0].ops);
  EXPECT_TRUE(Contains(out, {173, 'a', 235, 64, 'b', 235, 255, 'c', 236, 1, 44, 'd', 140}))
      << Hex(out, 100000);
  EXPECT_TRUE(Contains(out, {243, 64, 0, 0, 0, 0}));   // fnt_def1 64
  EXPECT_TRUE(Contains(out, {244, 1, 44, 0, 0, 0, 0}));  // fnt_def2 300
  ASSERT_EQ(got.postFonts.size(), 301u);
  EXPECT_EQ(got.postFonts.front().number, 300);
  EXPECT_EQ(got.postFonts.back().number, 0);
}

// ---------------------------------------------------------------------------
// The TeX-made corpus
// ---------------------------------------------------------------------------

TEST(LeafjoinCorpus, JoinsRealFilesCommandForCommand) {
  TempDir dir;
  const std::vector<std::string> names{"onepage", "counters", "long", "specials", "long"};
  std::vector<std::string> args{"-o", dir.File("out.dvi")};
  std::vector<DviFile> inputs;
  for (const std::string& n : names) {
    args.push_back(TESTDATA_DIR "/corpus/" + n + ".dvi");
    inputs.push_back(Parse(ReadFileBytes(args.back()), n));
  }
  RunResult r = Join(args);
  Bytes out = ReadFileBytes(dir.File("out.dvi"));
  EXPECT_EQ(r.status, 0);
  size_t pages = 0;
  for (const DviFile& in : inputs) pages += in.pages.size();
  EXPECT_EQ(r.err, "Wrote " + std::to_string(pages) + " pages, " + std::to_string(out.size()) +
                       " bytes\n");
  DviFile got = Parse(out, "output");

  EXPECT_EQ(got.num, inputs[0].num);
  EXPECT_EQ(got.den, inputs[0].den);
  EXPECT_EQ(got.mag, inputs[0].mag);
  EXPECT_EQ(got.comment, inputs[0].comment);
  int32_t l = 0, u = 0;
  int stack = 0;
  for (const DviFile& in : inputs) {
    l = std::max(l, in.l);
    u = std::max(u, in.u);
    stack = std::max(stack, in.stack);
  }
  EXPECT_EQ(got.l, l);
  EXPECT_EQ(got.u, u);
  EXPECT_EQ(got.stack, stack);

  // The pages in order, command for command apart from font numbers.
  ASSERT_EQ(got.pages.size(), pages);
  size_t at = 0;
  for (size_t i = 0; i < inputs.size(); ++i) {
    for (size_t p = 0; p < inputs[i].pages.size(); ++p, ++at) {
      EXPECT_EQ(got.pages[at].counts, inputs[i].pages[p].counts) << names[i] << " page " << p;
      EXPECT_EQ(got.pages[at].ops, inputs[i].pages[p].ops)
          << names[i] << " page " << p << "\n got: " << JoinOps(got.pages[at].ops)
          << "\nwant: " << JoinOps(inputs[i].pages[p].ops);
    }
  }
  // One back-pointer chain: the first page of the second input points at
  // the last page of the first.
  EXPECT_EQ(got.pages[0].backPointer, -1);
  EXPECT_EQ(got.pages[1].backPointer, got.pages[0].offset);

  // Each distinct font once in the page stream, numbered in order of first
  // definition; the postamble defines them newest first.
  std::set<std::string> distinct;
  for (const DviFile& in : inputs)
    for (const DviFont& f : in.streamFonts) distinct.insert(FontId(f));
  ASSERT_EQ(got.streamFonts.size(), distinct.size());
  std::set<std::string> seen;
  for (size_t i = 0; i < got.streamFonts.size(); ++i) {
    EXPECT_EQ(got.streamFonts[i].number, static_cast<int32_t>(i));
    EXPECT_TRUE(seen.insert(FontId(got.streamFonts[i])).second) << FontId(got.streamFonts[i]);
  }
  ASSERT_EQ(got.postFonts.size(), distinct.size());
  for (size_t i = 0; i < got.postFonts.size(); ++i)
    EXPECT_EQ(got.postFonts[i].number, static_cast<int32_t>(distinct.size() - 1 - i));
}

// ---------------------------------------------------------------------------
// The output file
// ---------------------------------------------------------------------------

// An input that is the output file, under any name, stops the run before the
// output is emptied: no input loses a byte.
TEST(LeafjoinOutput, RefusesAnInputThatIsTheOutput) {
  TempDir dir;
  const Bytes a = Doc(1, " a"), b = Doc(2, " b");
  WriteFileBytes(dir.File("a.dvi"), a);
  WriteFileBytes(dir.File("b.dvi"), b);
  ASSERT_EQ(::link(dir.File("a.dvi").c_str(), dir.File("hard.dvi").c_str()), 0);
  ASSERT_EQ(::symlink("a.dvi", dir.File("soft.dvi").c_str()), 0);
  struct Case {
    std::string output, input;
  } cases[] = {
      {dir.File("a.dvi"), dir.File("a.dvi")},
      {dir.File("hard.dvi"), dir.File("a.dvi")},
      {dir.File("a.dvi"), dir.File("soft.dvi")},
      {dir.File("soft.dvi"), dir.path + "/./a.dvi"},
  };
  for (const Case& c : cases) {
    RunResult r = Join({"-o", c.output, dir.File("b.dvi"), c.input});
    EXPECT_EQ(r.status, 1) << c.output << " " << c.input;
    EXPECT_EQ(r.err, "leafjoin: output " + c.output + " is the same file as input " + c.input + "\n");
    EXPECT_EQ(ReadFileBytes(dir.File("a.dvi")), a);
    EXPECT_EQ(ReadFileBytes(dir.File("b.dvi")), b);
  }
  // A usage error after -o keeps a file that a later word names.
  RunResult r = Join({"-o", dir.File("a.dvi"), "-x", dir.File("hard.dvi")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, kOptionError + kUsage);
  EXPECT_EQ(ReadFileBytes(dir.File("a.dvi")), a);
  // An output created by -o is refused as an input too, and stays empty.
  r = Join({"-o", dir.File("new.dvi"), dir.File("new.dvi")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "leafjoin: output " + dir.File("new.dvi") + " is the same file as input " +
                       dir.File("new.dvi") + "\n");
  EXPECT_EQ(ReadFileBytes(dir.File("new.dvi")), Bytes{});
}

// An existing output is replaced whole: nothing of its old contents stays
// once the run writes (the command table's Kept rows: a run that writes
// nothing leaves it as it was).
TEST(LeafjoinOutput, ReplacesAnExistingOutput) {
  TempDir dir;
  WriteFileBytes(dir.File("a.dvi"), Doc(1, " a"));
  WriteFileBytes(dir.File("old.dvi"), kOldOutput);
  RunResult fresh = Join({"-o", dir.File("fresh.dvi"), dir.File("a.dvi")});
  RunResult r = Join({"-o", dir.File("old.dvi"), dir.File("a.dvi")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, fresh.err);
  EXPECT_EQ(ReadFileBytes(dir.File("old.dvi")), ReadFileBytes(dir.File("fresh.dvi")));
}

// The page count is kept in full: the summary gives it, the postamble's t
// holds it modulo 65536 (100000 leaves 34464, whose top bit shows a 15-bit
// mask or a signed wrap).
TEST(LeafjoinOutput, MorePagesThanSixteenBits) {
  TempDir dir;
  DviBuilder in;
  in.Pre();
  for (int i = 1; i <= 100000; ++i) in.Bop({i}).Eop();
  WriteFileBytes(dir.File("in.dvi"), in.Post().Take());
  RunResult r = Join({"-o", dir.File("out.dvi"), dir.File("in.dvi")});
  Bytes out = ReadFileBytes(dir.File("out.dvi"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Wrote 100000 pages, " + std::to_string(out.size()) + " bytes\n");
  DviFile f = Parse(out, "output");
  EXPECT_EQ(f.pages.size(), 100000u);
  EXPECT_EQ(f.totalPages, 34464);
}

// An output whose offsets would pass 2^31 - 1 stops with a clear message at
// the bop or post that could not be pointed at. The inputs are sparse files
// whose holes are the text of one huge special; the output goes to /dev/null.
TEST(LeafjoinOutput, StopsBeforeOffsetsOverflow) {
  TempDir dir;
  // After the page: 20 (pre) + 45 (bop) + 5 (xxx4 k) + k + 1 (eop) bytes.
  const int32_t k = INT32_MAX - 40;
  struct Case {
    const char* name;
    Bytes tail;  // after the special
  } cases[] = {
      {"bop", DviBuilder().Eop().Bop({2}).Eop().Take()},
      {"post", DviBuilder().Eop().PostOnly().Take()},
  };
  for (const Case& c : cases) {
    const std::string path = dir.File(std::string(c.name) + ".dvi");
    Bytes head = DviBuilder().Pre().Bop({1}).Op(242).S32(k).Take();
    WriteFileBytes(path, head);
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(head.size()) + k), 0);
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, c.tail.data(), c.tail.size()), static_cast<ssize_t>(c.tail.size()));
    ::close(fd);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    if (st.st_blocks * 512 > 1 << 24) GTEST_SKIP() << "no sparse files here";

    RunResult r = Join({"-o", "/dev/null", path});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.err, "leafjoin: output DVI file would exceed 2147483647 bytes\n") << c.name;
    ::unlink(path.c_str());
  }
}

}  // namespace
