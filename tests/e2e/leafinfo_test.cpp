// leafinfo end to end: the real binary on the TeX-made corpus and on small
// built fixtures, one table of cases per mode. Every run is judged by its
// exit status and its output word for word.
#include <gtest/gtest.h>

#include <filesystem>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dvibuilder.h"
#include "dvicheck.h"
#include "run.h"

namespace {

using dvitest::Bytes;
using dvitest::DviBuilder;
using dvitest::DviFile;
using dvitest::ReadFileBytes;
using dvitest::RunProgram;
using dvitest::RunResult;
using dvitest::TempDir;
using dvitest::WriteFileBytes;

constexpr int32_t kTen = 655360;  // 10pt in scaled points

std::string Corpus(const std::string& name) { return std::string(TESTDATA_DIR) + "/corpus/" + name; }

const char* const kCorpus[] = {"counters.dvi", "latexlike.dvi", "long.dvi", "onepage.dvi",
                                "specials.dvi"};

// Runs leafinfo with argv[0] "leafinfo"; `input` is its standard input.
RunResult Info(const std::vector<std::string>& args, const Bytes& input = {}) {
  std::vector<std::string> argv{"leafinfo"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(LEAFINFO_PATH, argv, input);
}

RunResult Pick(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"leafpick"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(LEAFPICK_PATH, argv);
}

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> lines;
  std::istringstream in(s);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Words(const std::string& s) {
  std::vector<std::string> words;
  std::istringstream in(s);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// ---------------------------------------------------------------------------
// Summary, pages and fonts of the corpus, exactly as recorded (read from
// standard input, so the file is named <stdin>). The summary lists at most
// ten fonts: all ten of latexlike.dvi, ten of the eleven of long.dvi and a
// line for the rest.
// ---------------------------------------------------------------------------

TEST(LeafinfoText, CorpusFilesShowAsRecorded) {
  struct Case {
    const char* file;
    const char* option;  // "" for the summary
    const char* golden;
  };
  const Case cases[] = {
      {"counters.dvi", "", "counters.summary.txt"}, {"counters.dvi", "-p", "counters.pages.txt"},
      {"counters.dvi", "--fonts", "counters.fonts.txt"}, {"long.dvi", "", "long.summary.txt"},
      {"long.dvi", "--pages", "long.pages.txt"},      {"long.dvi", "-f", "long.fonts.txt"},
      {"latexlike.dvi", "", "latexlike.summary.txt"}, {"latexlike.dvi", "-p", "latexlike.pages.txt"},
      {"latexlike.dvi", "-f", "latexlike.fonts.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.option);
    std::vector<std::string> args;
    if (*c.option) args.push_back(c.option);
    RunResult r = Info(args, ReadFileBytes(Corpus(c.file)));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, Text(ReadFileBytes(std::string(TESTDATA_DIR) + "/leafinfo/" + c.golden)));
  }
}

// The pages and fonts leafinfo lists are the ones the independent checker
// reads: same count, counters, offsets, font numbers and names, in order.
TEST(LeafinfoText, PagesAndFontsAgreeWithTheIndependentChecker) {
  for (const char* name : kCorpus) {
    SCOPED_TRACE(name);
    DviFile f;
    ASSERT_EQ(dvitest::CheckDvi(ReadFileBytes(Corpus(name)), &f), "");

    std::vector<std::string> rows = Lines(Info({"-p", Corpus(name)}).out);
    ASSERT_EQ(rows.size(), f.pages.size() + 1);
    int run = 1;  // a new numbering run where \count0 changes sign or stops growing in magnitude
    for (size_t i = 0; i < f.pages.size(); ++i) {
      std::vector<std::string> w = Words(rows[i + 1]);
      ASSERT_EQ(w.size(), 7u) << rows[i + 1];
      if (i > 0) {
        const int64_t was = f.pages[i - 1].counts[0], is = f.pages[i].counts[0];
        if ((was < 0) != (is < 0) || std::llabs(is) <= std::llabs(was)) ++run;
      }
      EXPECT_EQ(w[2], std::to_string(run)) << rows[i + 1];
      w.erase(w.begin() + 2);
      EXPECT_EQ(w[0], std::to_string(i + 1));
      const auto& c = f.pages[i].counts;
      int last = 9;
      while (last > 0 && c[last] == 0) --last;
      std::string counters = "[";
      for (int k = 0; k <= last; ++k) counters += (k ? "." : "") + std::to_string(c[k]);
      EXPECT_EQ(w[1], counters + "]");
      EXPECT_EQ(w[2], std::to_string(f.pages[i].offset));
      const int64_t end = i + 1 < f.pages.size() ? f.pages[i + 1].offset : f.postOffset;
      EXPECT_LE(std::stoll(w[2]) + std::stoll(w[3]), end);
    }

    rows = Lines(Info({"--fonts", Corpus(name)}).out);
    ASSERT_EQ(rows.size(), f.postFonts.size() + 1);
    for (size_t i = 0; i < f.streamFonts.size(); ++i) {
      std::vector<std::string> w = Words(rows[i + 1]);
      EXPECT_EQ(w[0], std::to_string(f.streamFonts[i].number));
      EXPECT_EQ(w[1], f.streamFonts[i].area + f.streamFonts[i].name);
    }
  }
}

// ---------------------------------------------------------------------------
// --select: the pages leafpick would copy
// ---------------------------------------------------------------------------

// leafpick echoes each page it copies as "[c0.c1...]"; leafinfo --select
// lists the same pages, with the same counters, and counts them. The words go
// to leafpick as one word after "--", and, where they begin with a lone "-",
// as words of their own.
TEST(LeafinfoSelect, AgreesWithWhatLeafpickCopies) {
  const char* const words[] = {"*",     "1",     "=1",      "=2-4",   "even",   "=odd",  "_3-_1",
                               "5-",    ":5",    "1.*.2",   "*.3",    "2,3 7",  "-1.1",  "=64",
                               "100",   "0",     "=99",     "_1.*.*.*.*.*.*.*.*.9", "*.0",
                               "- 1",   "1 -"};
  for (const char* file : {"counters.dvi", "long.dvi"}) {
    for (const char* word : words) {
      SCOPED_TRACE(std::string(file) + " " + word);
      TempDir dir;
      std::vector<std::string> args{"--", word};
      if (std::string(word).starts_with("- ")) args = Words(word);
      args.push_back(Corpus(file));
      args.push_back(dir.File("out.dvi"));
      RunResult pick = Pick(args);
      ASSERT_EQ(pick.status, 0) << pick.err;
      std::vector<std::string> echoed = Words(pick.err);
      // the echo ends with "Wrote N page(s), M bytes"
      ASSERT_GE(echoed.size(), 5u);
      const std::string wrote = echoed[echoed.size() - 4];
      echoed.resize(echoed.size() - 5);

      RunResult info = Info({"--select", word, Corpus(file)});
      ASSERT_EQ(info.status, 0) << info.err;
      std::vector<std::string> rows = Lines(info.out);
      ASSERT_GE(rows.size(), 2u);
      std::vector<std::string> listed;
      for (size_t i = 1; i + 1 < rows.size(); ++i) listed.push_back(Words(rows[i])[1]);
      EXPECT_EQ(listed, echoed);
      EXPECT_EQ(Words(rows.back())[0], wrote);
    }
  }
}

// A word leafpick rejects is a usage error naming the word and the position
// of the fault.
TEST(LeafinfoSelect, RejectsABadWordAtItsFault) {
  struct Case {
    const char* word;
    int position;
  };
  std::string pairs;  // "1,1,...": 58 characters
  for (int i = 0; i < 29; ++i) pairs += "1,";
  const std::string sixty = pairs + "1x", sixtyOne = pairs + "1,x";
  const Case cases[] = {{"1-2-3", 4}, {"x", 1}, {"1.2.3.4.5.6.7.8.9.10.11", 21}, {"=1.2", 3},
                        {"99999999999", 10}, {"*5", 2}, {sixty.c_str(), 60}, {sixtyOne.c_str(), 61}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    RunResult r = Info({"--select", c.word, Corpus("counters.dvi")});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // quoted up to its 60th character
    std::string quoted = c.word == sixtyOne ? pairs + "1,..." : c.word;
    EXPECT_EQ(r.err, "leafinfo: bad page word '" + quoted + "': fault at character " +
                         std::to_string(c.position) +
                         "\nTry 'leafinfo --help' for more information.\n");
  }
  // a word of 131,000 characters is quoted no further
  RunResult r = Info({"--select", std::string(131000, '7'), Corpus("counters.dvi")});
  EXPECT_EQ(r.err, "leafinfo: bad page word '" + std::string(60, '7') +
                       "...': fault at character 10\nTry 'leafinfo --help' for more information.\n");
}

// ---------------------------------------------------------------------------
// --check
// ---------------------------------------------------------------------------

TEST(LeafinfoCheck, PassesEveryCorpusFile) {
  for (const char* name : kCorpus) {
    RunResult r = Info({"--check", Corpus(name)});
    EXPECT_EQ(r.status, 0) << name;
    EXPECT_EQ(r.out, Corpus(name) + ": valid DVI file\n");
    EXPECT_EQ(r.err, "");
  }
}

// The fixtures of the fault table: a preamble, font 0 defined, and what each
// case adds.
DviBuilder Start() {
  DviBuilder b;
  b.Pre().FntDef(0, 0x1234, kTen, kTen, "", "cmr10");
  return b;
}

// post_post q i and the filler, after a PostOnly and whatever follows it.
void Trailer(DviBuilder& b) {
  b.Op(249).S32(static_cast<int32_t>(b.postOffset)).U8(2);
  for (int i = 0; i < 4 || b.Size() % 4 != 0; ++i) b.U8(223);
}

struct FaultCase {
  const char* what;
  Bytes bytes;
  std::vector<std::string> problems;  // "offset: message", in order
};

// One small fixture per structural fault; `at` is where the fault starts.
std::vector<FaultCase> FaultCases() {
  std::vector<FaultCase> cases;
  auto add = [&cases](const char* what, const DviBuilder& b, std::vector<std::string> problems) {
    cases.push_back({what, b.Take(), std::move(problems)});
  };
  auto at = [](const DviBuilder& b) { return std::to_string(b.Size()) + ": "; };
  {
    DviBuilder b;
    b.Op(0).Pre();
    add("no preamble", b, {"0: the file begins with byte 0, not pre (247)"});
  }
  add("empty file", DviBuilder(), {"0: empty file"});
  {
    DviBuilder b;
    b.Pre(25400000, 473628672, 1000, " x", 3).Post();
    add("id 3", b, {"1: DVI id 3, not 2, 5, 6 or 7"});
  }
  {
    DviBuilder b;
    b.Pre(0, -5, 0).Post();
    add("units and magnification not positive", b,
        {"2: numerator 0 is not positive", "6: denominator -5 is not positive",
         "10: magnification 0 is not positive"});
  }
  {
    DviBuilder b = Start();
    b.Bop({1});
    std::string second = at(b);
    b.Bop({2}).Eop().Post();
    add("bop inside a page", b, {second + "bop inside page 1 (begun at 41, no eop)"});
  }
  {
    DviBuilder b = Start();
    std::string eop = at(b);
    b.Eop().Post();
    add("eop between pages", b, {eop + "eop between pages"});
  }
  {
    DviBuilder b = Start();
    b.Bop({1});
    std::string post = at(b);
    b.Post();
    add("post inside a page", b, {post + "post inside page 1 (begun at 41, no eop)"});
  }
  {
    DviBuilder b = Start();
    std::string pre = at(b);
    b.Pre().Post();
    add("pre after the preamble", b, {pre + "pre after the preamble"});
  }
  {
    DviBuilder b = Start();
    b.Bop({1}).Push().Pop();
    std::string pop = at(b);
    b.Pop().Eop().Post();
    add("pop on an empty stack", b, {pop + "pop on an empty stack on page 1"});
  }
  {
    DviBuilder b = Start();
    b.Bop({1}).Push().Push().Pop();
    std::string eop = at(b);
    b.Eop().Post();
    add("push not popped", b, {eop + "eop of page 1 with 1 push not popped"});
  }
  {
    DviBuilder b = Start();
    b.Bop({1}).Eop();
    std::string bop = at(b);
    b.BopWithPointer({2}, 7).Eop().Post();
    add("wrong back-pointer", b, {bop + "back-pointer of page 2 is 7, not 41 (the previous bop)"});
  }
  {
    DviBuilder b = Start();
    b.BopWithPointer({1}, 0).Eop().Post();
    add("first back-pointer not -1", b, {"41: back-pointer of page 1 is 0, not -1"});
  }
  {
    DviBuilder b = Start();
    b.Bop({1});
    std::string ch = at(b);
    b.Char('A').Char('B').Eop().Post();
    add("character with no font selected", b, {ch + "set_char_65 on page 1 with no font selected"});
  }
  {
    DviBuilder b = Start();
    b.Bop({1});
    std::string fnt = at(b);
    b.Fnt(3).Put(200).Char('B').Eop().Post();
    add("an undefined font selected", b, {fnt + "fnt_num_3 selects font 3, which is not defined"});
  }
  {
    DviBuilder b = Start();
    b.Bop({1}).Fnt(0).Char('A').Eop();
    std::string def = at(b);
    b.FntDef(0, 0x1234, 2 * kTen, kTen, "", "cmr10").PostOnly().FntDef(0, 0x1234, kTen, kTen, "", "cmr10");
    Trailer(b);
    add("font redefined with another scale", b,
        {def + "font 0 defined again with other parameters (first defined at 20)"});
  }
  {
    // the tools refuse a font defined twice in the pages, even identically
    DviBuilder b = Start();
    b.Bop({1});
    std::string def = at(b);
    b.FntDef(0, 0x1234, kTen, kTen, "", "cmr10").Fnt(0).Char('A').Eop().Post();
    add("font defined again with the same parameters", b,
        {def + "font 0 defined again (first defined at 20)"});
  }
  {
    DviBuilder b = Start();
    b.Bop({1});
    std::string op = at(b);
    b.Op(250).Eop().Post();
    add("undefined opcode", b, {op + "undefined opcode 250"});
  }
  {
    DviBuilder b = Start();
    b.Bop({1});
    std::string op = at(b);
    b.Op(255).U8(1).Eop();
    DviBuilder::PostOptions two;
    two.postId = 2;  // a file with dir says 3
    b.Post(two);
    add("pTeX's dir with post_post 2", b, {op + "dir in a file whose post_post's DVI id is 2, not 3"});
  }
  {
    DviBuilder b = Start();
    b.Bop({1});
    std::string xxx = at(b);
    b.Op(242).S32(-1);
    add("special of negative length", b, {xxx + "xxx4 with negative length -1"});
  }
  {
    DviBuilder b = Start();
    b.Bop({1});
    std::string xxx = at(b);
    b.Op(239).U8(200).Raw({'a', 'b'});
    add("special past the end of the file", b, {xxx + "unexpected end of file in the text of a special"});
  }
  {
    DviBuilder b = Start();
    b.Bop({1});
    std::string def = at(b);
    b.Op(243).U8(1).S32(0).S32(kTen).S32(kTen).U8(0).U8(9).Raw({'c', 'm'});
    add("font name past the end of the file", b,
        {def + "unexpected end of file in the font name of a fnt_def"});
  }
  {
    DviBuilder b = Start();
    b.Bop({1}).Fnt(0).Char('A').Eop().Bop({2}).Fnt(0).Char('B').Eop();
    std::string post = at(b);
    b.Post({.pointer = 42});
    add("post pointer not the last bop", b, {post + "post points to 42, not to the last bop at 89"});
  }
  {
    DviBuilder b = Start();
    std::string post = at(b);
    b.Post({.num = 1, .mag = 2000});
    add("post units differ", b,
        {post + "post's numerator 1 differs from the preamble's 25400000",
         post + "post's magnification 2000 differs from the preamble's 1000"});
  }
  {
    DviBuilder b = Start();
    b.Bop({1}).Eop();
    std::string post = at(b);
    b.Post({.pages = 2});
    add("page count wrong", b, {post + "post counts 2 pages, the file has 1"});
  }
  {
    DviBuilder b = Start();
    b.Bop({1}).Push().Push().Pop().Pop().Eop();
    std::string post = at(b);
    b.Post({.stack = 1});
    add("stack depth too small", b,
        {post + "post's stack depth 1 is less than the deepest push nesting, 2"});
  }
  {
    DviBuilder b = Start();
    b.Bop({1}).Eop();
    std::string post = at(b);
    b.PostOnly();
    Trailer(b);
    add("postamble lacks a font", b,
        {post + "the postamble does not define font 0 (defined at 20)"});
  }
  {
    DviBuilder b = Start();
    b.Bop({1}).Eop().PostOnly().FntDef(0, 0x1234, kTen, kTen, "", "cmr10");
    std::string extra = at(b);
    b.FntDef(5, 0, kTen, kTen, "", "cmr5");
    Trailer(b);
    add("postamble defines another font", b,
        {extra + "the postamble defines font 5, which no page defines"});
  }
  {
    DviBuilder b = Start();
    b.Bop({1}).Eop().PostOnly();
    std::string def = at(b);
    b.FntDef(0, 0x1234, kTen, kTen, "", "cmr12");
    Trailer(b);
    add("postamble's font differs", b,
        {def + "the postamble's definition of font 0 differs from the one at 20"});
  }
  {
    DviBuilder b = Start();
    b.Bop({1}).Eop().PostOnly().FntDef(0, 0x1234, kTen, kTen, "", "cmr10");
    std::string again = at(b);
    b.FntDef(0, 0x1234, kTen, kTen, "", "cmr10", 2);
    Trailer(b);
    add("font twice in the postamble", b, {again + "font 0 defined twice in the postamble"});
  }
  // post_post q i and `filler` bytes 223 by hand, after nops that put the
  // end of the file `misalign` bytes past a multiple of 4.
  auto trailer = [](DviBuilder& b, int32_t q, int id, int filler, int misalign = 0) {
    while ((b.Size() + 6 + filler) % 4 != static_cast<size_t>(misalign)) b.Nop();
    b.Op(249).S32(q).U8(id);
    for (int i = 0; i < filler; ++i) b.U8(223);
  };
  auto withPost = [] {
    DviBuilder b = Start();
    b.PostOnly().FntDef(0, 0x1234, kTen, kTen, "", "cmr10");
    return b;
  };
  {
    DviBuilder b = withPost();
    trailer(b, 3, 4, 4);
    const size_t pp = b.Size() - 10;
    add("post_post pointer and id", b,
        {std::to_string(pp) + ": post_post points to 3, not to the post at 41",
         std::to_string(pp + 5) + ": post_post's DVI id 4, not 2 or 3"});
  }
  {
    DviBuilder b = withPost();
    trailer(b, 41, 2, 3);
    add("three bytes 223", b, {std::to_string(b.Size() - 3) + ": 3 bytes 223 after post_post, not 4 to 7"});
  }
  {
    DviBuilder b = withPost();
    trailer(b, 41, 2, 8);
    add("eight bytes 223", b, {std::to_string(b.Size() - 8) + ": 8 bytes 223 after post_post, not 4 to 7"});
  }
  {
    DviBuilder b = withPost();
    trailer(b, 41, 2, 5, 2);
    add("length not a multiple of 4", b,
        {at(b) + "file length " + std::to_string(b.Size()) + " is not a multiple of 4"});
  }
  {
    DviBuilder b = withPost();
    trailer(b, 41, 2, 4);
    std::string stray = at(b);
    b.U8(0).U8(223).U8(223).U8(223);
    add("a byte after the filler", b, {stray + "byte 0 after the trailer's filler (only 223 may end the file)"});
  }
  {
    Bytes whole = withPost().Post().Take();
    DviBuilder b;
    b.Raw(Bytes(whole.begin(), whole.begin() + 50));
    add("cut in the postamble", b, {"41: unexpected end of file in post"});
  }
  {
    DviBuilder b = Start();
    b.Bop({1}).Fnt(0).Char('A');
    add("cut inside a page", b, {at(b) + "unexpected end of file inside a page"});
  }
  {
    DviBuilder b = Start();
    b.Bop({1}).Eop();
    add("no postamble", b, {at(b) + "unexpected end of file before the postamble"});
  }
  return cases;
}

TEST(LeafinfoCheck, ReportsEachFaultAtItsOffset) {
  for (const FaultCase& c : FaultCases()) {
    SCOPED_TRACE(c.what);
    RunResult r = Info({"--check"}, c.bytes);
    std::string want;
    for (const std::string& p : c.problems) want += "<stdin>:" + p + "\n";
    const size_t n = c.problems.size();
    want += "<stdin>: not a valid DVI file (" + std::to_string(n) + (n == 1 ? " error)\n" : " errors)\n");
    EXPECT_EQ(r.out, want) << dvitest::Hex(c.bytes);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// JSON (judged by Python's json module, through tests/e2e/leafinfo_json.py,
// which validates every document against docs/leafinfo.schema.json)
// ---------------------------------------------------------------------------

RunResult JsonScript(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"env", "python3", std::string(TESTDATA_DIR) + "/../e2e/leafinfo_json.py"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram("/usr/bin/env", argv);
}

// The documents of leafinfo's standard output `out`, each on its line and
// valid against the schema: the script's status and the files they name.
RunResult ValidDocuments(const std::string& out) {
  return RunProgram("/usr/bin/env",
                    {"env", "python3", std::string(TESTDATA_DIR) + "/../e2e/leafinfo_json.py", "documents"},
                    Bytes(out.begin(), out.end()));
}

// Every fault fixture and every corpus file in one run of each JSON mode:
// one document per file and line, in command-line order, each valid against
// the schema (a missing preamble or postamble, problems, selections).
TEST(LeafinfoJson, EveryDocumentMatchesTheSchema) {
  TempDir dir;
  std::vector<std::string> files;
  for (const char* name : kCorpus) files.push_back(Corpus(name));
  for (const FaultCase& c : FaultCases()) {
    files.push_back(dir.File(std::to_string(files.size()) + ".dvi"));
    WriteFileBytes(files.back(), c.bytes);
  }
  std::string names;
  for (const std::string& f : files) names += f + "\n";
  const std::vector<std::vector<std::string>> modes = {
      {"-j"}, {"-j", "-c"}, {"-j", "--select", "=2-,1"}, {"-j", "-c", "-w", "*", "-p", "-f"}};
  for (std::vector<std::string> args : modes) {
    SCOPED_TRACE(args.back());
    args.insert(args.end(), files.begin(), files.end());
    RunResult info = Info(args);
    EXPECT_EQ(info.status, 1);  // the fault fixtures
    RunResult r = ValidDocuments(info.out);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, names);
  }
}

// The document parses and holds the figures the text shows, for valid files
// and for files with problems.
TEST(LeafinfoJson, HoldsTheFiguresOfTheText) {
  TempDir dir;
  std::vector<std::string> files;
  for (const char* name : kCorpus) files.push_back(Corpus(name));
  // pTeX's and XeTeX's files, whole and malformed
  for (const char* group : {"syn", "real", "bad"})
    for (const auto& e : std::filesystem::directory_iterator(std::string(TESTDATA_DIR) + "/fmt/" + group))
      if (e.path().extension() != ".tex") files.push_back(e.path());
  for (const FaultCase& c : FaultCases()) {
    if (c.bytes.size() < 100) continue;  // no preamble or postamble to compare
    files.push_back(dir.File(std::to_string(files.size()) + ".dvi"));
    WriteFileBytes(files.back(), c.bytes);
  }
  std::vector<std::string> args{"figures", LEAFINFO_PATH};
  args.insert(args.end(), files.begin(), files.end());
  RunResult r = JsonScript(args);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

std::string HexOf(const std::string& s) {
  std::string h;
  char buf[3];
  for (unsigned char c : s) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    h += buf;
  }
  return h;
}

// Every byte of the comment and of a font's area and name comes back from
// the document, which is plain ASCII.
TEST(LeafinfoJson, BytesOutsideAsciiSurvive) {
  std::string comment;
  for (int c = 0; c < 255; ++c) comment += static_cast<char>(c);
  const std::string area = "\xff\x80/\"\\", name = "caf\xe9\x01";
  DviBuilder b;
  b.Pre(25400000, 473628672, 1000, comment).FntDef(0, 0, kTen, kTen, area, name);
  b.Bop({1}).Fnt(0).Char('A').Eop().Post();
  TempDir dir;
  WriteFileBytes(dir.File("bytes.dvi"), b.Take());
  RunResult r = JsonScript({"bytes", LEAFINFO_PATH, dir.File("bytes.dvi"), HexOf(comment),
                            HexOf(area), HexOf(name)});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Command line, exit statuses, the other modes on a bad file
// ---------------------------------------------------------------------------

TEST(LeafinfoCommandLine, OptionsAndUsageErrors) {
  const std::string synopsis =
      "Usage: leafinfo [-p] [-f] [-w WORDS] [-d] [-c] [-j] [file ...]\n"
      "Try 'leafinfo --help' for more information.\n";
  const std::string tryHelp = "\nTry 'leafinfo --help' for more information.\n";
  const std::string one = Corpus("onepage.dvi");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string outStart;  // the beginning of standard output
    std::string err;
  };
  const Case cases[] = {
      {"help", {"--help"}, 0, "Usage: leafinfo [options] [file ...]\n", ""},
      {"help, short", {"-h", "no-such-file"}, 0, "Usage: leafinfo [options] [file ...]\n", ""},
      {"version", {"-V"}, 0, "leafinfo " LEAF_VERSION "\n", ""},
      {"version, long", {"--version"}, 0, "leafinfo " LEAF_VERSION "\n", ""},
      {"unknown option", {"-x", one}, 2, "", "leafinfo: invalid option -- 'x'\n" + synopsis},
      {"unknown long option", {"--output", one}, 2, "",
       "leafinfo: unrecognized option '--output'\n" + synopsis},
      {"--select without words", {one, "--select"}, 2, "",
       "leafinfo: option '--select' requires an argument\n" + synopsis},
      {"-w without words", {one, "-w"}, 2, "",
       "leafinfo: option requires an argument -- 'w'\n" + synopsis},
      {"usage error after a good file", {one, one, "-x"}, 2, "", "leafinfo: invalid option -- 'x'\n" + synopsis},
      {"empty page word", {"--select", "", one}, 2, "",
       "leafinfo: no page specification in the page words" + tryHelp},
      {"dump as JSON", {"-d", "-j", one}, 2, "", "leafinfo: --dump has no JSON form" + tryHelp},
      {"missing file", {"/no/such.dvi"}, 1, "",
       "leafinfo: cannot read /no/such.dvi: No such file or directory\n"},
      {"a directory", {"/"}, 1, "", "leafinfo: cannot read /: Is a directory\n"},
      {"options after the file, select repeated", {one, "-w", "1", "--select=2", "-p"}, 0,
       "page  counters  run  offset  length  fonts  specials\n   1  [1]", ""},
      {"- is standard input", {"-c", "-"}, 0, "<stdin>: valid DVI file\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = Info(c.args, ReadFileBytes(one));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out.substr(0, c.outStart.size()), c.outStart);
    if (c.outStart.empty()) {
      EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(r.err, c.err);
  }
}

// Several files: each report as a run on that file alone would print it,
// headed by the file's name (standard input as <stdin>), an empty line
// between them; with --json one document per file and line, no heading.
TEST(LeafinfoCommandLine, SeveralFilesOneReportEach) {
  const std::string one = Corpus("onepage.dvi"), counters = Corpus("counters.dvi");
  const Bytes input = ReadFileBytes(Corpus("specials.dvi"));
  const std::vector<std::vector<std::string>> modes = {
      {}, {"-p"}, {"-f", "-w", "2-3"}, {"-c"}, {"-d"}, {"-j"}, {"-j", "-c", "-w", "*"}};
  for (const auto& mode : modes) {
    SCOPED_TRACE(mode.empty() ? "summary" : mode[0] + (mode.size() > 1 ? " " + mode[1] : ""));
    auto alone = [&mode, &input](const std::string& file) {
      std::vector<std::string> args = mode;
      args.push_back(file);
      return Info(args, input).out;
    };
    const bool json = !mode.empty() && mode[0] == "-j";
    std::vector<std::string> args = mode;
    args.insert(args.end(), {one, "-", counters});
    RunResult r = Info(args, input);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    if (json)
      EXPECT_EQ(r.out, alone(one) + alone("-") + alone(counters));
    else
      EXPECT_EQ(r.out, "==> " + one + " <==\n" + alone(one) + "\n==> <stdin> <==\n" + alone("-") +
                           "\n==> " + counters + " <==\n" + alone(counters));
  }
}

// A file that is not valid or cannot be read does not stop the others; each
// problem is reported on standard error after that file's report, and the
// exit status is the worst.
TEST(LeafinfoCommandLine, SeveralFilesTheWorstStatusWins) {
  TempDir dir;
  DviBuilder b = Start();
  b.Bop({1});
  const std::string pop = std::to_string(b.Size());
  b.Pop().Eop().Post();
  WriteFileBytes(dir.File("bad.dvi"), b.Take());
  const std::string one = Corpus("onepage.dvi"), bad = dir.File("bad.dvi");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
    std::string outEnd;  // how standard output ends
  };
  const std::string badLine = "leafinfo: " + bad + ":" + pop + ": pop on an empty stack on page 1\n";
  const std::string missing = "leafinfo: cannot read /no/such.dvi: No such file or directory\n";
  const std::string summary = Info({one}).out, valid = one + ": valid DVI file\n";
  const Case cases[] = {
      {{one, one}, 0, "", "\n==> " + one + " <==\n" + summary},
      {{one, bad, "/no/such.dvi", one}, 1, badLine + missing, "\n==> " + one + " <==\n" + summary},
      {{"-c", "/no/such.dvi", one}, 1, missing, valid},
      {{"-c", bad, one}, 1, "", "(1 error)\n\n==> " + one + " <==\n" + valid},
      {{"-j", one, bad}, 1, badLine, "}\n"},
      {{"-p", one, "/no/such.dvi", one}, 1, missing,
       "\n==> /no/such.dvi <==\n\n==> " + one + " <==\n" + Info({"-p", one}).out},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    RunResult r = Info(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    ASSERT_GE(r.out.size(), c.outEnd.size());
    EXPECT_EQ(r.out.substr(r.out.size() - c.outEnd.size()), c.outEnd);
  }
}

// The modes other than --check show what they could read, then the first
// error on standard error, and exit 1; notes alone change nothing.
TEST(LeafinfoCommandLine, OtherModesOnABadFileShowWhatTheyReadThenTheFirstError) {
  DviBuilder b = Start();
  b.Bop({7}).Fnt(0).Char('A').Eop().Bop({8}).Pop().Eop().Post({.pages = 5});
  const Bytes bad = b.Take();
  const std::string first = "leafinfo: <stdin>:134: pop on an empty stack on page 2\n";
  for (const char* mode : {"-p", "-f", "-j", "-d"}) {
    SCOPED_TRACE(mode);
    RunResult r = Info({mode}, bad);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, first);
    EXPECT_NE(r.out, "");
    if (std::string(mode) == "-j") {
      RunResult valid = ValidDocuments(r.out);
      EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
    }
  }
  RunResult r = Info({"-p"}, bad);
  EXPECT_EQ(r.out,
            "page  counters  run  offset  length  fonts  specials\n"
            "   1  [7]         1      41      48  0             0\n"
            "   2  [8]         1      89      47  -             0\n");
  // a file cut short: the pages up to the cut, then the error
  Bytes cut(bad.begin(), bad.begin() + 135);
  r = Info({"--pages"}, cut);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "page  counters  run  offset  length  fonts  specials\n"
            "   1  [7]         1      41      48  0             0\n"
            "   2  [8]         1      89      46  -             0\n");
  EXPECT_EQ(r.err, first);
}

// A report that cannot be written, or an input that cannot be read, is an
// error with exit status 1, never a silent success.
TEST(LeafinfoCommandLine, UnwritableOutputAndUnreadableInputFail) {
  const Bytes one = ReadFileBytes(Corpus("onepage.dvi"));
  RunResult full = RunProgram(LEAFINFO_PATH, {"leafinfo", "-c"}, one, false, "/dev/full");
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "leafinfo: error writing standard output: No space left on device\n");

  for (const char* option : {"-h", "-V"}) {
    RunResult shown = RunProgram(LEAFINFO_PATH, {"leafinfo", option}, {}, false, "/dev/full");
    EXPECT_EQ(shown.status, 1) << option;
    EXPECT_EQ(shown.err, "leafinfo: error writing standard output: No space left on device\n");
  }

  RunResult closed = RunProgram(LEAFINFO_PATH, {"leafinfo", "-c"}, {}, true);
  EXPECT_EQ(closed.status, 1);
  EXPECT_EQ(closed.err, "leafinfo: error reading <stdin>: Bad file descriptor\n");
  EXPECT_EQ(closed.out, "<stdin>: not checked to its end: a read failed\n");
}

// More than 65535 pages: post's count holds the count modulo 65536, which is
// worth a note and no error.
TEST(LeafinfoCheck, NotesAPageCountBeyondSixteenBits) {
  DviBuilder b = Start();
  for (int i = 0; i < 65537; ++i) b.Bop({i}).Eop();
  b.Post();
  RunResult r = Info({"-c"}, b.Take());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "<stdin>:" + std::to_string(b.postOffset) +
                       ": note: 65537 pages: post's 2-byte count holds 1, the count modulo 65536\n"
                       "<stdin>: valid DVI file\n");
}

// Definitions of a font agree when only one of them has a checksum; specials,
// nops and a font defined between pages are all in order.
TEST(LeafinfoCheck, AcceptsWhatTheFormatAllows) {
  DviBuilder b;
  b.Pre().FntDef(3, 0, kTen, kTen, "/fonts/", "cmr10").Nop();
  b.Bop({1}).Special("color push").Fnt(3).Char('A').Put(300, 2).Special("").Eop();
  b.FntDef(300, 1, kTen, 2 * kTen, "", "cmbx10");
  b.Bop({2}).Push().Push().Fnt(300).Char('B').Pop().Pop().Rule(1, 2).Eop().PostOnly();
  b.FntDef(300, 1, kTen, 2 * kTen, "", "cmbx10").Nop().FntDef(3, 0xABCD, kTen, kTen, "/fonts/", "cmr10");
  Trailer(b);
  RunResult r = Info({"--check"}, b.Take());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "<stdin>: valid DVI file\n");
}

// Every truncation of a real file is reported, never crashes or passes.
TEST(LeafinfoCheck, EveryTruncationOfARealFileIsInvalid) {
  const Bytes whole = ReadFileBytes(Corpus("onepage.dvi"));
  for (size_t n = 0; n < whole.size(); ++n) {
    RunResult r = Info({"-c"}, Bytes(whole.begin(), whole.begin() + static_cast<long>(n)));
    ASSERT_EQ(r.status, 1) << n << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find("<stdin>: not a valid DVI file ("), std::string::npos) << n;
  }
}

// Files damaged at one to three random bytes: leafinfo --check and the
// independent checker in the test tree, which share no code, agree on which
// are valid; leafinfo never ends any other way than with exit status 0 or 1.
TEST(LeafinfoCheck, AgreesWithTheIndependentCheckerOnDamagedFiles) {
  std::mt19937 random(7);
  for (const char* name : {"onepage.dvi", "counters.dvi", "specials.dvi"}) {
    const Bytes whole = ReadFileBytes(Corpus(name));
    for (int i = 0; i < 200; ++i) {
      Bytes b = whole;
      for (int n = 1 + static_cast<int>(random() % 3); n > 0; --n)
        b[random() % b.size()] = static_cast<uint8_t>(random());
      const std::string fault = dvitest::CheckDvi(b);
      RunResult r = Info({"-c"}, b);
      ASSERT_TRUE(r.status == 0 || r.status == 1) << r.status << r.err;
      EXPECT_EQ(r.status == 0, fault.empty()) << name << " mutant " << i << ": checker [" << fault
                                              << "] leafinfo [" << r.out << "]";
    }
  }
}

// ---------------------------------------------------------------------------
// --dump
// ---------------------------------------------------------------------------

TEST(LeafinfoDump, OneLinePerCommandWithItsParameters) {
  DviBuilder b;
  b.Pre(25400000, 473628672, 1000, "c\"\xe9");
  b.FntDef(300, 0x4BF16079, kTen, kTen, "", "cmr10");
  b.Bop({1, 0, -2}).Fnt(300).Char('H').Put(256, 2).Push().Right(-5).W(7, 2).Down(100000, 3).Pop();
  b.Rule(10, 20).Special("say \\ \"hi\"\n").Eop().Post();
  RunResult r = Info({"--dump"}, b.Take());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "0: pre i=2 num=25400000 den=473628672 mag=1000 k=3 x=\"c\\\"\\xE9\"\n"
            "18: fnt_def2 k=300 c=4BF16079 s=655360 d=655360 a=0 l=5 n=\"cmr10\"\n"
            "40: bop c0=1 c1=0 c2=-2 c3=0 c4=0 c5=0 c6=0 c7=0 c8=0 c9=0 p=-1\n"
            "85: fnt2 k=300\n"
            "88: set_char_72\n"
            "89: put2 c=256\n"
            "92: push\n"
            "93: right1 b=-5\n"
            "95: w2 b=7\n"
            "98: down3 a=100000\n"
            "102: pop\n"
            "103: set_rule a=10 b=20\n"
            "112: xxx1 k=11 x=\"say \\\\ \\\"hi\\\"\\x0A\"\n"
            "125: eop\n"
            "126: post p=40 num=25400000 den=473628672 mag=1000 l=0 u=0 s=1 t=1\n"
            "155: fnt_def2 k=300 c=4BF16079 s=655360 d=655360 a=0 l=5 n=\"cmr10\"\n"
            "177: post_post q=126 i=2\n"
            "183: 5 bytes 223\n");
}


// ---------------------------------------------------------------------------
// pTeX's and XeTeX's files
// ---------------------------------------------------------------------------

std::string Fmt(const std::string& name) { return std::string(TESTDATA_DIR) + "/fmt/" + name; }

// The summary's line that names the variant (none for plain DVI), and the
// check of every sample.
TEST(LeafinfoVariants, SummaryNamesTheVariantAndEverySampleIsValid) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"syn/syn-ptex-3p.dvi", "variant:          pTeX, direction commands on 2 pages\n"},
      {"syn/syn-ptex-nodir.dvi", ""},
      {"syn/syn-luatex-style.dvi", ""},
      {"syn/syn-xdv5-2p.xdv", "variant:          XeTeX XDV 5\n"},
      {"syn/syn-xdv5-variations.xdv", "variant:          XeTeX XDV 5\n"},
      {"syn/syn-xdv6-2p.xdv", "variant:          XeTeX XDV 6\n"},
      {"real/xetex-bug117.xdv", "variant:          XeTeX XDV 6\n"},
      {"syn/syn-xdv7-3p.xdv", "variant:          XeTeX XDV 7\n"},
      {"real/tectonic-paper.xdv", "variant:          XeTeX XDV 7\n"},
      {"real/tectonic-trip.xdv", "variant:          XeTeX XDV 7\n"},
      {"real/tectonic-otf_basic.xdv", "variant:          XeTeX XDV 7\n"},
      {"real/tectonic-utf8_chars.xdv", "variant:          XeTeX XDV 7\n"},
      {"real/tectonic-graphite_basic.xdv", "variant:          XeTeX XDV 7\n"},
  };
  for (const auto& [file, line] : cases) {
    RunResult r = Info({Fmt(file)});
    EXPECT_EQ(r.status, 0) << file << r.err;
    const size_t version = r.out.find("DVI version:");
    ASSERT_NE(version, std::string::npos) << file;
    const size_t next = r.out.find('\n', version) + 1;
    EXPECT_EQ(r.out.substr(next, line.size()), line) << file;
    if (line.empty()) {
      EXPECT_EQ(r.out.find("variant:"), std::string::npos) << file;
    }
    r = Info({"-c", Fmt(file)});
    EXPECT_EQ(r.status, 0) << file;
    EXPECT_EQ(r.out, Fmt(file) + ": valid DVI file\n");
  }
}

// -f lists native fonts with their face and options; -p counts glyph
// commands and glyphs (XDV) or dir (pTeX).
TEST(LeafinfoVariants, FontsAndPagesOfTheVariants) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"-f", Fmt("syn/syn-xdv7-3p.xdv")},
       "font  name                                                  scale  design  checksum  first page\n"
       "   0  cmr10                                                  10pt    10pt  4BF16079           1\n"
       "   1  /usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf       10pt       -  -                  1\n"
       "   2  /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf        12pt       -  -                  2\n"
       "   3  /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf   10pt       -  -                  3\n"
       "\n"
       "native fonts:\n"
       "  font  name                                                  face  size  options\n"
       "     1  /usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf      0     10pt  -\n"
       "     2  /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf       0     12pt  colour=CC0000FF extend=1.2\n"
       "     3  /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf  0     10pt  vertical slant=0.2 embolden=1\n"},
      {{"-f", Fmt("syn/syn-xdv5-variations.xdv")},
       "font  name         scale  design  checksum  first page\n"
       "   1  DejaVuSerif   10pt       -  -                  1\n"
       "\n"
       "native fonts:\n"
       "  font  name         face                 size  options\n"
       "     1  DejaVuSerif  \"DejaVu Serif\" Book  10pt  extend=1.06812 variations=wght:700\n"},
      {{"-p", Fmt("syn/syn-xdv7-3p.xdv")},
       "page  counters  run  offset  length  fonts  specials  glyph runs  glyphs\n"
       "   1  [1]         1      44     218  0,1           0           2       6\n"
       "   2  [2]         1     262     191  2,0           2           1       2\n"
       "   3  [3]         1     453     183  1,3           0           2       4\n"},
      {{"-p", Fmt("syn/syn-ptex-3p.dvi")},
       "page  counters  run  offset  length  fonts  specials  dir\n"
       "   1  [1]         1      43     105  0,1           0    0\n"
       "   2  [2]         1     148      79  0,1           0    1\n"
       "   3  [3]         1     227      95  2,0           0    2\n"},
  };
  for (const Case& c : cases) {
    RunResult r = Info(c.args);
    EXPECT_EQ(r.status, 0) << c.args[1] << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[0] << " " << c.args[1];
  }
}

// -d decodes XDV's commands: a native definition's names and options, the
// glyphs of a glyph command with its text, a picture's path.
TEST(LeafinfoVariants, DumpDecodesTheCommandsOfTheVariants) {
  struct Case {
    std::string file;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"syn/syn-xdv7-3p.xdv",
       {"312: native_font_def k=2 size=786432 flags=4608 l=47 "
        "name=\"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf\" index=0 colour=CC0000FF extend=1.2",
        "234: set_glyphs w=800000 n=2 glyphs=82@0,0,85@400000,-100000",
        "384: set_text_and_glyphs l=2 text=\"\xEF\xAC\x81x\" w=900000 n=2 glyphs=41@0,0,91@500000,0"}},
      {"syn/syn-xdv5-2p.xdv",
       {"94: native_font_def k=1 size=655360 flags=2 lp=11 lf=12 ls=4 name=\"DejaVuSerif\" family=\"DejaVu Serif\" "
        "style=\"Book\"",
        "136: set_glyph_string w=800000 n=2 glyphs=51@0,72@400000",
        "290: pic_file box=0 a=65536 b=0 c=0 d=65536 tx=0 ty=0 p=1 len=15 path=\"nonexistent.png\""}},
      {"syn/syn-ptex-3p.dvi", {"199: dir d=1", "278: dir d=3"}},
  };
  for (const Case& c : cases) {
    RunResult r = Info({"-d", Fmt(c.file)});
    EXPECT_EQ(r.status, 0) << c.file << r.err;
    for (const std::string& line : c.lines) EXPECT_NE(r.out.find("\n" + line + "\n"), std::string::npos) << line;
  }
}

// The malformed samples: each fault at its offset, exit 1.
TEST(LeafinfoVariants, CheckRefusesMalformedVariants) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"bad/syn-bad-254-in-xdv6.xdv", ":135: undefined opcode 254\n"},
      {"bad/syn-bad-dir-in-xdv7.xdv", ":92: undefined opcode 255\n"},
      {"bad/syn-bad-dir-value2.dvi", ":92: dir 2 (pTeX writes 0, 1 or 3)\n"},
      {"bad/syn-bad-natdef-cut.xdv", ":161: post_post without a post\n"},
      {"bad/syn-bad-natdef-in-id2.dvi", ":93: undefined opcode 252\n"},
  };
  for (const auto& [file, problem] : cases) {
    RunResult r = Info({"-c", Fmt(file)});
    EXPECT_EQ(r.status, 1) << file;
    EXPECT_NE(r.out.find(Fmt(file) + problem), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(Fmt(file) + ": not a valid DVI file"), std::string::npos) << r.out;
  }
}

}  // namespace
