// leaf end to end: the real binary on the TeX-made corpus and on built
// fixtures. Every output is read back by the independent checker (page
// order, each page command for command with its fonts by identity) and by
// leafinfo --check; every failure by its exit status and its one line.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dvibuilder.h"
#include "dvicheck.h"
#include "infocheck.h"
#include "leaf_orders.h"
#include "run.h"

namespace {

// The test tree's builder, checker and runner.
using namespace dvitest;
using leaftest::Booklet;
using leaftest::Range;

constexpr int32_t kTen = 655360;

std::string Corpus(const std::string& name) { return std::string(TESTDATA_DIR) + "/corpus/" + name; }

RunResult Leaf(const std::vector<std::string>& args, const Bytes& input = {}) {
  std::vector<std::string> argv{"leaf"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(LEAF_PATH, argv, input);
}

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes AsBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A file that must be valid DVI to the checker and to leafinfo --check.
DviFile Valid(const Bytes& b, const std::string& what) {
  DviFile f;
  EXPECT_EQ(CheckDvi(b, &f), "") << what << ": " << Hex(b);
  EXPECT_EQ(dvitest::InfoCheck(b), "") << what;
  return f;
}

// The corpus files, parsed once.
const DviFile& Parsed(const std::string& name) {
  static std::map<std::string, DviFile> cache;
  auto it = cache.find(name);
  if (it == cache.end()) {
    DviFile f;
    EXPECT_EQ(dvitest::ParseDviLoose(ReadFileBytes(Corpus(name)), &f), "") << name;
    it = cache.emplace(name, f).first;
  }
  return it->second;
}

// One expected output page: page `position` of `from`, or blank (0).
struct From {
  const DviFile* file;
  int position;
};

std::vector<From> Positions(const DviFile& file, const std::vector<int>& positions) {
  std::vector<From> v;
  for (int p : positions) v.push_back({&file, p});
  return v;
}

// The output's pages are the expected pages, command for command (fonts by
// identity), with their counters; blank pages are ten zero counters and
// nothing else.
void ExpectPages(const DviFile& out, const std::vector<From>& expected, const std::string& what) {
  ASSERT_EQ(out.pages.size(), expected.size()) << what;
  int64_t deepest = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    const dvitest::DviPage& got = out.pages[i];
    deepest = std::max<int64_t>(deepest, got.depth);
    if (expected[i].position == 0) {
      EXPECT_EQ(got.counts, (std::array<int32_t, 10>{})) << what << ": page " << i + 1 << " not blank";
      EXPECT_TRUE(got.ops.empty()) << what << ": page " << i + 1 << ": " << JoinOps(got.ops);
      continue;
    }
    const dvitest::DviPage& want = expected[i].file->pages[static_cast<size_t>(expected[i].position - 1)];
    EXPECT_EQ(got.counts, want.counts) << what << ": page " << i + 1;
    EXPECT_EQ(got.ops, want.ops) << what << ": page " << i + 1 << " is not input page " << expected[i].position;
  }
  EXPECT_EQ(out.stack, deepest) << what << ": post's stack depth";
}

// ---------------------------------------------------------------------------
// leaf pages
// ---------------------------------------------------------------------------

struct PagesCase {
  std::string file;
  std::vector<std::string> args;  // after IN
  std::vector<int> positions;     // 0: blank
};

// latexlike.dvi: front matter 1-6 (positions 1-6), main matter 1-20
// (positions 7-26), appendix 1-3 (positions 27-29). long.dvi: -1..-4, then
// 1..60 (positions 5..64) with the chapter in \count1 (chapter 3 is 11-15).
// counters.dvi: \count0 -1,-2,-3,1,2,2,3,5,4,0,-1,100: runs 1-3, 4-5, 6-8,
// 9, 10, 11, 12.
std::vector<int> EvenPositions(int from, int to) {
  std::vector<int> v;
  for (int p : Range(from, to))
    if (p % 2 == 0) v.push_back(p);
  return v;
}

std::vector<int> Reversed(std::vector<int> v) {
  std::reverse(v.begin(), v.end());
  return v;
}

std::vector<int> Concat(std::vector<std::vector<int>> parts) {
  std::vector<int> v;
  for (auto& p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}

TEST(LeafPages, WritesTheListedPagesInListOrder) {
  const std::vector<PagesCase> cases = {
      {"latexlike.dvi", {"all"}, Range(1, 29)},
      {"latexlike.dvi", {"7"}, {7}},
      {"latexlike.dvi", {"r10-last"}, Range(20, 29)},
      {"latexlike.dvi", {"last-1"}, Range(29, 1)},
      {"latexlike.dvi", {"last-10"}, Range(29, 10)},
      {"latexlike.dvi", {"7-3,3-7"}, Concat({Range(7, 3), Range(3, 7)})},
      {"latexlike.dvi", {"@1"}, Range(1, 6)},
      {"latexlike.dvi", {"@2[1-16]"}, Range(7, 22)},
      {"latexlike.dvi", {"@2[=1]"}, {7}},
      {"latexlike.dvi", {"@last,@r3"}, Concat({Range(27, 29), Range(1, 6)})},
      {"latexlike.dvi", {"[5-6]"}, {5, 6, 11, 12}},  // front and main matter's 5 and 6
      {"latexlike.dvi", {"[7-3]"}, {}},              // selects nothing: an error
      {"latexlike.dvi", {"all:even"}, EvenPositions(1, 29)},
      {"latexlike.dvi", {"last-1:even"}, Reversed(EvenPositions(1, 29))},
      {"latexlike.dvi", {"all,x1"}, Range(2, 29)},
      {"latexlike.dvi", {"all,x@1,x1-29:odd"}, EvenPositions(7, 29)},
      {"latexlike.dvi", {"1,blank,1,r1"}, {1, 0, 1, 29}},
      {"latexlike.dvi", {"1,blank,xblank"}, {1}},
      {"latexlike.dvi", {"r3-last", "--pad-to", "4"}, {27, 28, 29, 0}},
      {"latexlike.dvi", {"r4-last", "--pad-to=4"}, {26, 27, 28, 29}},
      {"long.dvi", {"[_4-_1]"}, Range(1, 4)},
      {"long.dvi", {"[*.3]"}, Range(15, 19)},
      {"long.dvi", {"@2[11-15]"}, Range(15, 19)},
      {"long.dvi", {"r10-last,@1"}, Concat({Range(55, 64), Range(1, 4)})},
      {"counters.dvi", {"@3"}, {6, 7, 8}},
      {"counters.dvi", {"@4,@5,@r1"}, {9, 10, 12}},
      {"counters.dvi", {"last-1"}, Range(12, 1)},
  };
  for (const PagesCase& c : cases) {
    std::vector<std::string> args{"pages", Corpus(c.file)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const std::string what = c.file + " " + c.args[0];
    RunResult r = Leaf(args);
    if (c.positions.empty()) {
      EXPECT_EQ(r.status, 1) << what;
      EXPECT_EQ(r.err, "leaf pages: no pages selected\n") << what;
      continue;
    }
    ASSERT_EQ(r.status, 0) << what << ": " << r.err;
    EXPECT_EQ(r.err, "") << what;
    DviFile out = Valid(AsBytes(r.out), what);
    ExpectPages(out, Positions(Parsed(c.file), c.positions), what);
  }
}

TEST(LeafPages, AllIsWhatLeafpickWrites) {
  // Beside the corpus, a file whose postamble states negative maxima (l and
  // u; valid), which leafpick copies as they are.
  DviBuilder b;
  b.Pre().FntDef(0, 0, kTen, kTen, "", "cmr10").Bop({1}).Fnt(0).Char('A').Eop();
  DviBuilder::PostOptions post;
  post.l = -5;
  post.u = -1000;
  b.Post(post);
  TempDir fixtures;
  WriteFileBytes(fixtures.File("negative.dvi"), b.Take());
  for (const std::string& file : {Corpus("latexlike.dvi"), Corpus("long.dvi"), Corpus("counters.dvi"),
                                 Corpus("specials.dvi"), fixtures.File("negative.dvi")}) {
    TempDir dir;
    RunResult pick = RunProgram(LEAFPICK_PATH, {"leafpick", "-s", "*", file, dir.File("p.dvi")});
    ASSERT_EQ(pick.status, 0) << pick.err;
    RunResult r = Leaf({"pages", file, "all", "-o", dir.File("a.dvi")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(dir.File("a.dvi")), ReadFileBytes(dir.File("p.dvi"))) << file;
  }
}

TEST(LeafPages, BookletOrder) {
  EXPECT_EQ(Booklet(Range(1, 8)), (std::vector<int>{8, 1, 2, 7, 6, 3, 4, 5}));
  EXPECT_EQ(Booklet(Range(1, 5)), (std::vector<int>{0, 1, 2, 0, 0, 3, 4, 5}));
  struct Case {
    std::string list;
    std::string option;
    std::vector<int> positions;
  };
  const std::vector<Case> cases = {
      {"r1", "--booklet", Booklet({29})},
      {"1-4", "--booklet", Booklet(Range(1, 4))},
      {"1-5", "--booklet", Booklet(Range(1, 5))},
      {"1-8", "--booklet", Booklet(Range(1, 8))},
      {"1-13", "--booklet", Booklet(Range(1, 13))},
      {"1-13", "--booklet=8", Booklet(Range(1, 13), 8)},
      {"last-17", "--booklet=4", Booklet(Range(29, 17), 4)},
  };
  for (const Case& c : cases) {
    const std::string what = c.list + " " + c.option;
    RunResult r = Leaf({"pages", Corpus("latexlike.dvi"), c.list, c.option});
    ASSERT_EQ(r.status, 0) << what << ": " << r.err;
    ExpectPages(Valid(AsBytes(r.out), what), Positions(Parsed("latexlike.dvi"), c.positions), what);
  }
  // Padding comes first: 3 pages padded to 6, then a booklet of 8.
  RunResult r = Leaf({"pages", Corpus("latexlike.dvi"), "1-3", "--pad-to", "6", "--booklet"});
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectPages(Valid(AsBytes(r.out), "pad then booklet"),
              Positions(Parsed("latexlike.dvi"), Booklet({1, 2, 3, 0, 0, 0})), "pad then booklet");
}

TEST(LeafPages, DryRunPrintsThePagesAndWritesNothing) {
  TempDir dir;
  RunResult r = Leaf({"pages", Corpus("latexlike.dvi"), "@2[=1],blank,r1", "-n", "-o", dir.File("o.dvi")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "7 [1] @2\nblank\n29 [3] @3\n");
  EXPECT_FALSE(std::filesystem::exists(dir.File("o.dvi")));
}

// Page 2 draws with the font page 1 selected; reordered, the output selects
// it at the start of what page 2 draws.
TEST(LeafPages, FontCurrentAtAPageStartSurvivesReordering) {
  DviBuilder b;
  b.Pre().FntDef(3, 0x1234, kTen, kTen, "", "cmr10").FntDef(5, 0, kTen, kTen, "", "cmtt10");
  b.Bop({1}).Fnt(5).Char('A').Fnt(3).Char('B').Eop();
  b.Bop({2}).Push().Char('C').Pop().Eop();  // relies on font 3
  b.Bop({3}).Fnt(5).Char('D').Eop();
  b.Post();
  TempDir dir;
  WriteFileBytes(dir.File("in.dvi"), b.Take());
  for (const std::string list : {"last-1", "2,2", "3,2,1"}) {
    RunResult r = Leaf({"pages", dir.File("in.dvi"), list});
    ASSERT_EQ(r.status, 0) << list << ": " << r.err;
    DviFile out = Valid(AsBytes(r.out), list);
    ASSERT_GE(out.pages.size(), 2u);
    for (const dvitest::DviPage& page : out.pages)
      if (page.counts[0] == 2) {
        EXPECT_EQ(page.ops, (std::vector<std::string>{"push", "set_char 67 f=cmr10@655360/655360", "pop"}))
            << list;
      }
  }
  // Fonts numbered from 0 in order of first use, each defined once.
  RunResult r = Leaf({"pages", dir.File("in.dvi"), "2,1"});
  DviFile out = Valid(AsBytes(r.out), "2,1");
  ASSERT_EQ(out.streamFonts.size(), 2u);
  EXPECT_EQ(out.streamFonts[0].number, 0);
  EXPECT_EQ(out.streamFonts[0].name, "cmr10");
  EXPECT_EQ(out.streamFonts[1].number, 1);
  EXPECT_EQ(out.streamFonts[1].name, "cmtt10");
  EXPECT_EQ(out.postFonts.size(), 2u);
}

TEST(LeafPages, StandardInputAndOutput) {
  const Bytes book = ReadFileBytes(Corpus("long.dvi"));
  RunResult fromFile = Leaf({"pages", Corpus("long.dvi"), "r5-last,1"});
  ASSERT_EQ(fromFile.status, 0) << fromFile.err;
  RunResult fromPipe = Leaf({"pages", "-", "r5-last,1", "-o", "-"}, book);  // standard input is a pipe
  ASSERT_EQ(fromPipe.status, 0) << fromPipe.err;
  EXPECT_EQ(fromPipe.out, fromFile.out);
  ExpectPages(Valid(AsBytes(fromPipe.out), "pipe"),
              Positions(Parsed("long.dvi"), Concat({Range(60, 64), {1}})), "pipe");
  // Options after the operands, and -- before an operand that looks like one.
  TempDir dir;
  RunResult r = Leaf({"pages", "-o", dir.File("o.dvi"), "--", Corpus("long.dvi"), "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Valid(ReadFileBytes(dir.File("o.dvi")), "--").pages.size(), 1u);
}

TEST(LeafPages, RefusesATerminalAsOutput) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string slave = ptsname(master);
  RunResult r = RunProgram(LEAF_PATH, {"leaf", "pages", Corpus("onepage.dvi"), "1"}, {}, false, slave.c_str());
  close(master);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "leaf pages: will not write a DVI file to a terminal: use -o FILE or redirect\n");
}

// ---------------------------------------------------------------------------
// Errors: one line, and the documented status
// ---------------------------------------------------------------------------

TEST(Leaf, ErrorsAreOneLineWithTheirStatus) {
  TempDir dir;
  const std::string book = Corpus("latexlike.dvi");
  Bytes cut = ReadFileBytes(book);
  cut.resize(30000);
  WriteFileBytes(dir.File("cut.dvi"), cut);
  std::string longList;
  for (int i = 0; i < 30000; ++i) longList += "1,";
  longList += "x";  // 60,001 characters, the fault at the end
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"pages", book, "3-,x"}, 2, "leaf pages: bad page list '3-,x': item 1 '3-' is incomplete (character 3)\n"},
      {{"pages", book, "1,,2"}, 2, ""},
      {{"pages", book, "ALL"}, 2, ""},
      {{"pages", book}, 2, "leaf pages: missing operand 'LIST'\n"},
      {{"pages"}, 2, "leaf pages: missing operands IN and 'LIST'\n"},
      {{"pages", book, "1", "notes.txt"}, 2, "leaf pages: one operand too many: 'notes.txt'\n"},
      {{"pages", book, "1", "--frobnicate"}, 2, "leaf pages: unknown option '--frobnicate'\n"},
      {{"pages", book, "1", "-Q"}, 2, "leaf pages: unknown option '-Q'\n"},
      {{"pages", book, "1", "--quiet=yes"}, 2, "leaf pages: unknown option '--quiet=yes'\n"},
      {{"pages", book, "1", "--pad-to", "0"}, 2,
       "leaf pages: bad value '0' for --pad-to: a whole number from 1 to 46684427\n"},
      {{"pages", book, "1", "--booklet=6"}, 2, "leaf pages: bad value '6' for --booklet: a multiple of 4\n"},
      {{"pages", book, "1", "-o"}, 2, "leaf pages: option '-o' needs a value\n"},
      {{"pages", book, "140"}, 1, "leaf pages: page 140 does not exist: " + book + " has 29 pages\n"},
      {{"pages", book, "0"}, 1, "leaf pages: page 0 does not exist: " + book + " has 29 pages\n"},
      {{"pages", book, "@4"}, 1, "leaf pages: run 4 does not exist: " + book + " has 3 numbering runs\n"},
      {{"pages", book, "1,x1"}, 1, "leaf pages: no pages selected\n"},
      {{"pages", dir.File("none.dvi"), "1"}, 1,
       "leaf pages: cannot read " + dir.File("none.dvi") + ": No such file or directory\n"},
      {{"pages", dir.File("cut.dvi"), "1"}, 1,
       "leaf pages: " + dir.File("cut.dvi") + ": unexpected end of file at byte 30000\n"},
      {{"pages", dir.path, "1"}, 1, "leaf pages: cannot read " + dir.path + ": Is a directory\n"},
      {{"pages", "-", "1", "-o", dir.File("o.dvi")}, 1, "leaf pages: <stdin>: unexpected end of file at byte 0\n"},
      {{"join", "-p", "1", book}, 2, "leaf join: -p '1' comes before the first input\n"},
      {{"join", book, "-p", "1", "-p", "2"}, 2, "leaf join: two page lists for " + book + "\n"},
      {{"join", "-", "-", "-o", dir.File("o.dvi")}, 2, "leaf join: standard input (-) given twice\n"},
      {{"join", book, "--mag", "0"}, 2, "leaf join: bad value '0' for --mag: a whole number from 1 to 2147483647\n"},
      {{"join", book, "-p", "x]"}, 2, ""},
      {{"join", "-o", dir.File("o.dvi"), book, dir.File("none.dvi")}, 1, ""},
      {{"split", book}, 2, "leaf split: give one of --every N, --runs and --at 'LIST'\n"},
      {{"split", book, "--runs", "--every", "2"}, 2, "leaf split: give one of --every, --runs and --at, once\n"},
      {{"split", book, "--at", "blank"}, 2, ""},
      {{"split", book, "--at", "[1]"}, 2, ""},
      {{"split", book, "--runs", "-o", dir.File("p%s.dvi")}, 2, ""},
      {{"split", book, "--runs", "-o", dir.File("p.dvi")}, 2, ""},
      {{"split", "-", "--runs"}, 2, "leaf split: with standard input, -o PATTERN is required\n"},
      {{"split", book, "--at", "30", "-o", dir.File("p%d.dvi")}, 1, ""},
      // Whatever they quote, messages stay one line: control characters
      // as \xNN, and of a long list or operand 60 characters.
      {{"pages", dir.File("a\nb.dvi"), "1"}, 1,
       "leaf pages: cannot read " + dir.File("a\\x0ab.dvi") + ": No such file or directory\n"},
      {{"pages", book, longList}, 2,
       "leaf pages: bad page list '..." + longList.substr(longList.size() - 60) + "': item 30001 'x' is incomplete"
       " (character 60002)\n"},
      {{"pages", book, "1", std::string(100, 'z')}, 2, "leaf pages: one operand too many: '" + std::string(60, 'z') + "...'\n"},
      {{"split", book, "--runs", "-o", std::string(100, 'p') + "%"}, 2,
       "leaf split: bad output pattern '..." + std::string(59, 'p') + "%': a '%' ends it (character 101)\n"},
      {{"info", "--bogus"}, 2, "leaf info: unknown option '--bogus'\n"},
      {{"info", "-pz", book}, 2, "leaf info: unknown option '-z'\n"},
      {{"info", "-w"}, 2, "leaf info: option '-w' needs a value\n"},
      {{"info", "--sel"}, 2, "leaf info: option '--select' needs a value\n"},
      {{"info", "--pages=3", book}, 2, "leaf info: option '--pages' takes no value\n"},
      {{"info", "-w", "1x", book}, 2, "leaf info: bad page word '1x': fault at character 2\n"},
      {{"info", dir.File("a\nb.dvi")}, 1,
       "leaf info: cannot read " + dir.File("a\\x0ab.dvi") + ": No such file or directory\n"},
      // An empty output name is no name: a usage error before anything is read.
      {{"pages", book, "1", "-o", ""}, 2, "leaf pages: option -o needs a file name, not ''\n"},
      {{"join", "--output=", book}, 2, "leaf join: option --output needs a file name, not ''\n"},
      {{"frobnicate"}, 2, "leaf: unknown subcommand 'frobnicate' (pages, join, split, nup, booklet or info); try 'leaf --help'\n"},
      {{}, 2, "leaf: a subcommand is missing (pages, join, split, nup, booklet or info); try 'leaf --help'\n"},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const std::string& a : c.args) what += a + " ";
    RunResult r = Leaf(c.args);
    EXPECT_EQ(r.status, c.status) << what << r.err;
    EXPECT_EQ(r.out, "") << what;
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err) << what;
    }
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << what << r.err;
    EXPECT_TRUE(r.err.starts_with("leaf")) << what << r.err;
  }
  // Nothing was written by any of them.
  std::set<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path)) left.insert(e.path().filename());
  EXPECT_EQ(left, (std::set<std::string>{"cut.dvi"}));
}

// The first guesses of a user who knows the PDF and PostScript page tools:
// none writes anything; each gets its one error line and, where the
// mistake is a known habit, one hint line saying what to type.
TEST(Leaf, HabitsOfOtherToolsGetAHint) {
  TempDir dir;
  const std::string book = dir.File("book.dvi");
  WriteFileBytes(book, ReadFileBytes(Corpus("latexlike.dvi")));
  WriteFileBytes(dir.File("other.dvi"), ReadFileBytes(Corpus("long.dvi")));
  struct Case {
    std::vector<std::string> args;  // run in dir
    int status;
    std::string error;  // the error line, without "leaf SUB: "
    std::string hint;   // the hint line, without "hint: "; empty: none
  };
  const std::string last = "the last page is 'last' (or 'r1')";
  const std::string bothEnds = "a range names both its ends ('1' the first page, 'last' the last)";
  const std::vector<Case> cases = {
      // psbook's -s 16, pdfjam's --signature 16: never a list or an operand.
      {{"pages", "book.dvi", "--booklet", "16", "-o", "bk.dvi"}, 2,
       "--booklet takes its signature as --booklet=16", ""},
      {{"pages", "book.dvi", "all", "--booklet", "16", "-o", "bk.dvi"}, 2,
       "--booklet takes its signature as --booklet=16", ""},
      {{"pages", "--booklet", "8"}, 2, "--booklet takes its signature as --booklet=8", ""},
      // The last page as pdftk, qpdf and psselect write it.
      {{"pages", "book.dvi", "end", "-o", "x.dvi"}, 2,
       "bad page list 'end': item 1 'end' has an unexpected 'end' (character 1)", last + "; try 'last'"},
      {{"pages", "book.dvi", "5-end", "-o", "x.dvi"}, 2,
       "bad page list '5-end': item 1 '5-end' has an unexpected 'end' (character 3)", last + "; try '5-last'"},
      {{"pages", "book.dvi", "z-1", "-o", "x.dvi"}, 2,
       "bad page list 'z-1': item 1 'z-1' has an unexpected 'z' (character 1)", last + "; try 'last-1'"},
      {{"pages", "book.dvi", "r0", "-o", "x.dvi"}, 1, "page r0 does not exist: book.dvi has 29 pages",
       "the last page is 'r1' (or 'last')"},
      {{"pages", "book.dvi", "@r0", "-o", "x.dvi"}, 1, "run r0 does not exist: book.dvi has 3 numbering runs",
       "the last run is '@r1' (or '@last')"},
      {{"pages", "book.dvi", "1,_1", "-o", "x.dvi"}, 2,
       "bad page list '1,_1': item 2 '_1' has an unexpected '_' (character 3)",
       "pages from the end are 'r1' (the last), 'r2', ... ('[_1]' is the page numbered -1); try '1,r1'"},
      // pdftk's parity words, alone and glued to a range.
      {{"pages", "book.dvi", "odd", "-o", "x.dvi"}, 2,
       "bad page list 'odd': item 1 'odd' has an unexpected 'odd' (character 1)",
       "the odd or even pages of the whole file are 'all:odd' or 'all:even'; try 'all:odd'"},
      {{"join", "book.dvi", "-p", "even", "-o", "x.dvi"}, 2,
       "bad page list 'even': item 1 'even' has an unexpected 'even' (character 1)",
       "the odd or even pages of the whole file are 'all:odd' or 'all:even'; try 'all:even'"},
      {{"pages", "book.dvi", "1-endodd", "-o", "x.dvi"}, 2,
       "bad page list '1-endodd': item 1 '1-endodd' has an unexpected 'endodd' (character 3)",
       last + "; ':odd' and ':even' follow the item after a colon; try '1-last:odd'"},
      // Open ranges, the second one an option to the scanner unless after --.
      {{"pages", "book.dvi", "3-", "-o", "x.dvi"}, 2, "bad page list '3-': item 1 '3-' is incomplete (character 3)",
       bothEnds + "; try '3-last'"},
      {{"pages", "book.dvi", "-3", "-o", "x.dvi"}, 2, "unknown option '-3'", bothEnds + "; try '1-3'"},
      {{"pages", "-o", "x.dvi", "book.dvi", "--", "-3"}, 2,
       "bad page list '-3': item 1 '-3' has an unexpected '-' (character 1)", bothEnds + "; try '1-3'"},
      {{"split", "book.dvi", "--at", "20-", "-o", "p%d.dvi"}, 2,
       "bad page list '20-': item 1 '20-' is incomplete (character 4)", bothEnds + "; try '20-last'"},
      // pdfjam's blank page; items with blanks between.
      {{"pages", "book.dvi", "1,{},2", "-o", "x.dvi"}, 2,
       "bad page list '1,{},2': item 2 '{}' has an unexpected '{' (character 3)",
       "a blank page is 'blank'; try '1,blank,2'"},
      {{"pages", "book.dvi", "1 3  5", "-o", "x.dvi"}, 2,
       "bad page list '1 3  5': item 1 '1 3  5' has a space (character 2)",
       "separate the items with commas, without blanks; try '1,3,5'"},
      {{"pages", "book.dvi", "1 - 3, 7", "-o", "x.dvi"}, 2,
       "bad page list '1 - 3, 7': item 1 '1 - 3' has a space (character 2)",
       "separate the items with commas, without blanks; try '1-3,7'"},
      // The operands as other tools take them.
      {{"pages", "book.dvi", "1", "3", "5", "-o", "x.dvi"}, 2, "one operand too many: '3'",
       "separate the items with commas and quote the list; try leaf pages book.dvi '1,3,5'"},
      {{"pages", "1-3", "book.dvi", "-o", "x.dvi"}, 2,
       "bad page list 'book.dvi': item 1 'book.dvi' has an unexpected 'book' (character 1)",
       "the input comes first, then the list; try leaf pages book.dvi '1-3'"},
      {{"pages", "book.dvi", "1-3", "out.dvi"}, 2, "one operand too many: 'out.dvi'",
       "name the output with -o; try leaf pages book.dvi '1-3' -o out.dvi"},
      {{"pages", "book.dvi", "1", "end", "My Out.XDV"}, 2, "one operand too many: 'end'",
       "separate the items with commas and quote the list; name the output with -o; " + last +
           "; try leaf pages book.dvi '1,last' -o 'My Out.XDV'"},
      {{"join", "book.dvi", "31-60", "other.dvi", "1-20", "-o", "x.dvi"}, 1,
       "cannot read 31-60: No such file or directory", "an input's pages follow it after -p; try book.dvi -p '31-60'"},
      // Nothing known: no hint.
      {{"pages", "book.dvi", "1-3", "out.dvi", "-o", "x.dvi"}, 2, "one operand too many: 'out.dvi'", ""},
      {{"pages", "book.dvi", "ALL", "-o", "x.dvi"}, 2,
       "bad page list 'ALL': item 1 'ALL' has an upper-case letter (character 1)", ""},
      {{"join", "book.dvi", "-p", "1", "31-60", "-o", "x.dvi"}, 1, "cannot read 31-60: No such file or directory", ""},
  };
  for (const Case& c : cases) {
    std::string what = "leaf";
    for (const std::string& a : c.args) what += " " + a;
    std::vector<std::string> argv{"sh", "-c", "cd \"$1\" && shift && exec \"$@\"", "sh", dir.path, LEAF_PATH};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    RunResult r = RunProgram("/bin/sh", argv);
    EXPECT_EQ(r.status, c.status) << what;
    EXPECT_EQ(r.out, "") << what;
    std::string expected = "leaf " + c.args[0] + ": " + c.error + "\n";
    if (!c.hint.empty()) expected += "hint: " + c.hint + "\n";
    EXPECT_EQ(r.err, expected) << what;
  }
  std::set<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path)) left.insert(e.path().filename());
  EXPECT_EQ(left, (std::set<std::string>{"book.dvi", "other.dvi"}));
}

// The first hints, taken: each list as the hint gives it writes what the
// other tool would have.
TEST(Leaf, TheHintsListsSelectWhatWasMeant) {
  const struct {
    std::string list;
    std::vector<int> positions;
  } cases[] = {
      {"5-last", Range(5, 29)},  {"last-1", Range(29, 1)},  {"1,r1", {1, 29}},   {"all:odd", Range(1, 29)},
      {"1-last:odd", Range(1, 29)}, {"1-3", {1, 2, 3}}, {"1,blank,2", {1, 0, 2}},
  };
  for (const auto& c : cases) {
    std::vector<int> positions = c.positions;
    if (c.list.find("odd") != std::string::npos) std::erase_if(positions, [](int p) { return p % 2 == 0; });
    RunResult r = Leaf({"pages", Corpus("latexlike.dvi"), c.list});
    ASSERT_EQ(r.status, 0) << c.list << ": " << r.err;
    ExpectPages(Valid(AsBytes(r.out), c.list), Positions(Parsed("latexlike.dvi"), positions), c.list);
  }
}

TEST(Leaf, HelpAndVersion) {
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"--help"}, {"pages", "--help"}, {"join", "--help"}, {"split", "-h"}}) {
    RunResult r = Leaf(args);
    EXPECT_EQ(r.status, 0) << args[0];
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out.starts_with("Usage: leaf")) << r.out;
    EXPECT_NE(r.out.find("single quotes"), std::string::npos) << args[0];
  }
  RunResult v = Leaf({"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_TRUE(v.out.starts_with("leaf ") && v.out.ends_with("\n") && v.out.find('.') != std::string::npos) << v.out;
  EXPECT_EQ(std::count(v.out.begin(), v.out.end(), '\n'), 1) << v.out;
}

TEST(Leaf, InfoIsLeafinfo) {
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {Corpus("latexlike.dvi")}, {"-p", Corpus("long.dvi")}, {"-j", "-f", Corpus("counters.dvi")},
           {"--check", Corpus("specials.dvi")}, {"-w", "=1,5", Corpus("long.dvi")}}) {
    std::vector<std::string> info{"leafinfo"}, viaLeaf{"info"};
    info.insert(info.end(), args.begin(), args.end());
    viaLeaf.insert(viaLeaf.end(), args.begin(), args.end());
    RunResult a = RunProgram(LEAFINFO_PATH, info);
    RunResult b = Leaf(viaLeaf);
    EXPECT_EQ(b.status, a.status) << args[0];
    EXPECT_EQ(b.out, a.out) << args[0];
  }
  RunResult missing = Leaf({"info", "/nonexistent.dvi"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(missing.err.starts_with("leaf info: ")) << missing.err;
}

// An output past the largest offset a DVI file holds is refused before
// anything is written: one page of a little over 1 MB, listed 2,000 times.
TEST(LeafPages, RefusesAnOutputPastTheLargestOffset) {
  DviBuilder b;
  b.Pre().Bop({1}).Special(std::string(1100000, 'x'), 4).Eop().Post();
  TempDir dir;
  WriteFileBytes(dir.File("big.dvi"), b.Take());
  std::string list = "1";
  for (int i = 1; i < 2000; ++i) list += ",1";
  RunResult r = Leaf({"pages", dir.File("big.dvi"), list, "-o", dir.File("o.dvi")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "leaf pages: the output would pass 2147483647 bytes\n");
  EXPECT_FALSE(std::filesystem::exists(dir.File("o.dvi")));
  r = Leaf({"pages", dir.File("big.dvi"), "1,1", "-o", dir.File("o.dvi")});
  EXPECT_EQ(r.status, 0) << r.err;
}

// A file of `pages` pages numbered 1, 2, ..., each drawing one character.
Bytes Numbered(int pages) {
  DviBuilder b;
  b.Pre().FntDef(0, 0, kTen, kTen, "", "cmr10");
  for (int p = 1; p <= pages; ++p) b.Bop({p}).Fnt(0).Char('A').Eop();
  b.Post();
  return b.Take();
}

// `item` `count` times, with commas between.
std::string Repeated(const std::string& item, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += (i == 0 ? "" : ",") + item;
  return s;
}

// leaf run through sh, stopped after `seconds` (status 124) and, where the
// build allows one, under a limit of `memoryKiB` on its address space (a
// sanitizer's shadow memory fits no such limit: there the limit is left
// out, and the test checks the time and the answer only).
RunResult LeafBounded(const std::vector<std::string>& args, long memoryKiB, int seconds) {
  static const bool limitable =
      RunProgram("/bin/sh", {"sh", "-c", "ulimit -v 300000 && exec \"$0\" --version", LEAF_PATH}).status == 0;
  std::string script = limitable ? "ulimit -v " + std::to_string(memoryKiB) + " && " : "";
  script += "exec timeout " + std::to_string(seconds) + " \"$0\" \"$@\"";
  std::vector<std::string> argv{"sh", "-c", script, LEAF_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram("/bin/sh", argv);
}

// A list's time grows with its items and the pages it selects, not with
// their product: every x item used to filter all that was held so far (ten
// million pages here, 24,000 times: hours).
TEST(LeafPages, ListsResolveInTimeLinearInTheirItemsAndPages) {
  TempDir dir;
  WriteFileBytes(dir.File("10k.dvi"), Numbered(10000));
  const std::string list = Repeated("all", 1000) + "," + Repeated("x1,1", 24000) + ",x3-last";
  ASSERT_LT(list.size(), 128u * 1024);  // what one argument may hold
  RunResult r = LeafBounded({"pages", dir.File("10k.dvi"), list, "-n"}, 1000000, 120);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string expected;
  for (int i = 0; i < 1000; ++i) expected += "2 [2] @1\n";
  EXPECT_EQ(r.out, expected + "1 [1] @1\n");
}

// The output's size is worked out from the lists before a page sequence is
// built, and one past the largest a DVI file holds is refused before memory
// is spent on it; the limit holds for the whole output (in join, for all the
// inputs' lists together). Each case runs under 400 MB of address space.
TEST(Leaf, RefusesAnOversizedOutputBeforeBuildingIt) {
  TempDir dir;
  WriteFileBytes(dir.File("40k.dvi"), Numbered(40500));
  const std::string book = Corpus("latexlike.dvi"), big = dir.File("40k.dvi");
  const std::string most = Repeated("all", 32000);  // 1.3 billion pages
  const std::string third = Repeated("all", 370);   // 15 million pages, 720 MB: three pass the limit
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::string tooLarge = "the output would pass 2147483647 bytes\n";
  const std::vector<Case> cases = {
      {{"pages", book, "all", "--pad-to", "46684427", "-o", dir.File("o.dvi")}, "leaf pages: " + tooLarge},
      {{"pages", book, "all", "--pad-to", "46684427", "-n"}, "leaf pages: " + tooLarge},
      {{"pages", big, most, "-n"}, "leaf pages: " + tooLarge},
      {{"join", "-o", dir.File("o.dvi"), big, "-p", most, big, "-p", most, big, "-p", most}, "leaf join: " + tooLarge},
      {{"join", "-o", dir.File("o.dvi"), big, "-p", third, big, "-p", third, big, "-p", third}, "leaf join: " + tooLarge},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const std::string& a : c.args) what += a.substr(0, 20) + " ";
    RunResult r = LeafBounded(c.args, 400000, 120);
    EXPECT_EQ(r.status, 1) << what << r.err;
    EXPECT_EQ(r.err, c.err) << what;
    EXPECT_EQ(r.out, "") << what;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("o.dvi")));
  // Just under the limit: a dry run lists a run of blank pages as one line.
  RunResult r = LeafBounded({"pages", book, "1-2", "--pad-to", "1000000", "-n"}, 400000, 120);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1 [1] @1\n2 [2] @1\nblank (999998 pages)\n");
}

// A dry run fails where the run would, with the same message: it checks all
// that the copy checks.
TEST(LeafPages, DryRunFailsWhereTheRunWould) {
  TempDir dir;
  DviBuilder undefined;  // a font selected but never defined
  undefined.Pre().Bop({1}).Fnt(7).Char('A').Eop().Post();
  WriteFileBytes(dir.File("undefined.dvi"), undefined.Take());
  DviBuilder noFont;  // a character before any font is selected
  noFont.Pre().FntDef(0, 0, kTen, kTen, "", "cmr10").Bop({1}).Char('A').Fnt(0).Eop().Post();
  WriteFileBytes(dir.File("nofont.dvi"), noFont.Take());
  WriteFileBytes(dir.File("in.dvi"), ReadFileBytes(Corpus("onepage.dvi")));
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"pages", dir.File("undefined.dvi"), "all"},
       "leaf pages: " + dir.File("undefined.dvi") + ": font 7 used but never defined, at byte 66\n"},
      {{"pages", dir.File("nofont.dvi"), "all"},
       "leaf pages: " + dir.File("nofont.dvi") + ": a character with no font selected at byte 87\n"},
      {{"pages", dir.File("in.dvi"), "1,1", "-o", dir.File("in.dvi")},
       "leaf pages: output " + dir.File("in.dvi") + " is the same file as input " + dir.File("in.dvi") + "\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> run = c.args, dry = c.args;
    if (std::find(run.begin(), run.end(), "-o") == run.end()) {
      run.insert(run.end(), {"-o", dir.File("out.dvi")});
      dry.insert(dry.end(), {"-o", dir.File("out.dvi")});
    }
    dry.push_back("-n");
    RunResult real = Leaf(run), dryRun = Leaf(dry);
    EXPECT_EQ(real.status, 1) << c.args[1];
    EXPECT_EQ(real.err, c.err);
    EXPECT_EQ(dryRun.status, real.status) << c.args[1];
    EXPECT_EQ(dryRun.err, real.err);
    EXPECT_EQ(dryRun.out, "");
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("out.dvi")));
}

// ---------------------------------------------------------------------------
// leaf join
// ---------------------------------------------------------------------------

TEST(LeafJoin, InputsInOrderEachWithItsList) {
  const DviFile& latex = Parsed("latexlike.dvi");
  const DviFile& book = Parsed("long.dvi");
  const DviFile& counters = Parsed("counters.dvi");
  struct Case {
    std::vector<std::string> args;
    std::vector<From> pages;
  };
  auto join = [](std::vector<std::vector<From>> parts) {
    std::vector<From> v;
    for (auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
  };
  const std::vector<Case> cases = {
      {{Corpus("latexlike.dvi"), Corpus("counters.dvi")},
       join({Positions(latex, Range(1, 29)), Positions(counters, Range(1, 12))})},
      {{Corpus("latexlike.dvi"), "-p", "@2[=1],r1", Corpus("long.dvi"), "-p", "[*.3]"},
       join({Positions(latex, {7, 29}), Positions(book, Range(15, 19))})},
      {{Corpus("long.dvi"), "-p", "r1,blank", Corpus("long.dvi"), "-p", "1", Corpus("counters.dvi"), "-p", "[7-3]"},
       join({Positions(book, {64, 0, 1})})},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"join"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = Leaf(args);
    ASSERT_EQ(r.status, 0) << c.args[0] << ": " << r.err;
    EXPECT_EQ(r.err, "");
    DviFile out = Valid(AsBytes(r.out), c.args[0]);
    ExpectPages(out, c.pages, c.args[0]);
    // One output font per name, scale and design size.
    std::set<std::string> ids;
    for (const dvitest::DviFont& f : out.postFonts) EXPECT_TRUE(ids.insert(dvitest::FontId(f)).second);
  }
}

Bytes OnePage(int32_t num, int32_t mag, uint32_t checksum, int32_t l = 100, int32_t u = 200) {
  DviBuilder b;
  b.Pre(num, 473628672, mag).FntDef(0, checksum, kTen, kTen, "", "cmr10");
  b.Bop({1}).Push().Push().Fnt(0).Char('x').Pop().Pop().Eop();
  DviBuilder::PostOptions post;
  post.l = l;
  post.u = u;
  b.Post(post);
  return b.Take();
}

TEST(LeafJoin, UnitsMagnificationAndChecksums) {
  TempDir dir;
  WriteFileBytes(dir.File("a.dvi"), OnePage(25400000, 1000, 0, 100, 900));
  WriteFileBytes(dir.File("b.dvi"), OnePage(25400000, 1000, 0x1234, 700, 200));
  WriteFileBytes(dir.File("c.dvi"), OnePage(25400000, 2000, 0x9999));
  WriteFileBytes(dir.File("d.dvi"), OnePage(25400001, 1000, 0));

  RunResult r = Leaf({"join", dir.File("a.dvi"), dir.File("b.dvi")});
  ASSERT_EQ(r.status, 0) << r.err;
  DviFile out = Valid(AsBytes(r.out), "a b");
  EXPECT_EQ(out.l, 700);
  EXPECT_EQ(out.u, 900);
  EXPECT_EQ(out.stack, 2);
  ASSERT_EQ(out.postFonts.size(), 1u);
  EXPECT_EQ(out.postFonts[0].checksum, 0x1234u);  // 0 takes the other's

  r = Leaf({"join", "-o", dir.File("o.dvi"), dir.File("a.dvi"), dir.File("c.dvi")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "leaf join: " + dir.File("c.dvi") + ": magnification 2000 differs from " + dir.File("a.dvi") +
                       "'s 1000 (--mag sets the output's)\n");
  EXPECT_FALSE(std::filesystem::exists(dir.File("o.dvi")));
  r = Leaf({"join", dir.File("a.dvi"), dir.File("d.dvi")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.find("units") != std::string::npos) << r.err;

  // --mag sets it; two nonzero checksums: a warning, the first kept, exit 0.
  r = Leaf({"join", "--mag", "1500", dir.File("b.dvi"), dir.File("c.dvi")});
  ASSERT_EQ(r.status, 0) << r.err;
  out = Valid(AsBytes(r.out), "b c");
  EXPECT_EQ(out.mag, 1500);
  ASSERT_EQ(out.postFonts.size(), 1u);
  EXPECT_EQ(out.postFonts[0].checksum, 0x1234u);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_TRUE(r.err.starts_with("leaf join: warning: " + dir.File("c.dvi"))) << r.err;
}

// ---------------------------------------------------------------------------
// leaf split
// ---------------------------------------------------------------------------

TEST(LeafSplit, PartsInPageOrder) {
  const DviFile& latex = Parsed("latexlike.dvi");
  struct Case {
    std::vector<std::string> args;
    std::vector<std::vector<int>> parts;
  };
  const std::vector<Case> cases = {
      {{"--every", "10"}, {Range(1, 10), Range(11, 20), Range(21, 29)}},
      {{"--every=29"}, {Range(1, 29)}},
      {{"--runs"}, {Range(1, 6), Range(7, 26), Range(27, 29)}},
      {{"--at", "27,7,7"}, {Range(1, 6), Range(7, 26), Range(27, 29)}},
      {{"--at=1,r1"}, {Range(1, 28), {29}}},
      {{"--at", "2-4"}, {{1}, {2}, {3}, Range(4, 29)}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<std::string> args{"split", Corpus("latexlike.dvi"), "-o", dir.File("part-%02d.dvi")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = Leaf(args);
    ASSERT_EQ(r.status, 0) << c.args[0] << ": " << r.err;
    EXPECT_EQ(r.out + r.err, "");
    const auto files = std::distance(std::filesystem::directory_iterator(dir.path), {});
    EXPECT_EQ(static_cast<size_t>(files), c.parts.size()) << c.args[0];
    for (size_t k = 0; k < c.parts.size(); ++k) {
      char name[32];
      std::snprintf(name, sizeof name, "part-%02zu.dvi", k + 1);
      ExpectPages(Valid(ReadFileBytes(dir.File(name)), name), Positions(latex, c.parts[k]), c.args[0] + " " + name);
    }
  }
}

// Default part names sort in part order: the parts joined back with a
// shell glob, by leaf join and by leafjoin, give the input's pages in its
// order (their listings match). The zeros go to the width of the number of
// parts, and an .xdv input's parts keep .xdv.
TEST(LeafSplit, DefaultNamesSortAndJoinBack) {
  DviBuilder big;  // 120 pages, numbered 1 to 120
  big.Pre();
  for (int32_t page = 1; page <= 120; ++page) big.Bop({page}).Eop();
  big.Post();
  TempDir data;
  WriteFileBytes(data.File("big.dvi"), big.Take());
  struct Case {
    std::string input;  // copied into the scratch directory as `name`
    std::string name;
    std::vector<std::string> how;
    std::vector<std::string> parts;  // the names written, sorted
  };
  auto numbered = [](const std::string& base, int count, const std::string& extension) {
    std::vector<std::string> v;
    for (int k = 1; k <= count; ++k) v.push_back(base + (k < 10 ? "-0" : "-") + std::to_string(k) + extension);
    return v;
  };
  const std::vector<Case> cases = {
      {Corpus("long.dvi"), "long.dvi", {"--every", "5"}, numbered("long", 13, ".dvi")},
      {Corpus("latexlike.dvi"), "book.xdv", {"--runs"}, numbered("book", 3, ".xdv")},
      {Corpus("latexlike.dvi"), "Thesis", {"--at", "2"}, numbered("Thesis", 2, ".dvi")},
      {data.File("big.dvi"), "big.dvi", {"--every", "60"}, numbered("big", 2, ".dvi")},
      {data.File("big.dvi"), "big.dvi", {"--every", "1"},
       [&] {
         std::vector<std::string> v;
         for (int k = 1; k <= 120; ++k) v.push_back("big-" + std::string(k < 10 ? "00" : k < 100 ? "0" : "") +
                                                     std::to_string(k) + ".dvi");
         return v;
       }()},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteFileBytes(dir.File(c.name), ReadFileBytes(c.input));
    auto sh = [&](const std::string& script) {
      return RunProgram("/bin/sh", {"sh", "-c", "cd \"$1\" && PATH=\"$2:$PATH\" && " + script, "sh", dir.path,
                                    std::filesystem::path(LEAF_PATH).parent_path().string()});
    };
    std::string split = "leaf split " + c.name;
    for (const std::string& a : c.how) split += " " + a;
    RunResult r = sh(split);
    ASSERT_EQ(r.status, 0) << split << ": " << r.err;
    EXPECT_EQ(r.err, "") << split;
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path))
      if (e.path().filename() != c.name) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.parts) << split;

    const std::string glob = c.name.substr(0, c.name.find('.')) + "-*";
    const std::string listing = "leaf pages " + c.name + " all -n";
    r = sh("leaf join -o J.dvi " + glob + " && leafjoin -o K.dvi " + glob + " 2>/dev/null && " + listing +
           " >want && leaf pages J.dvi all -n >j && leaf pages K.dvi all -n >k && cmp want j && cmp want k");
    EXPECT_EQ(r.status, 0) << split << ": the parts joined back with " << glob << " are out of order\n" << r.out << r.err;
  }
}

TEST(LeafSplit, StandardInputNeedsAPattern) {
  TempDir dir;
  RunResult r = Leaf({"split", "-", "--every", "30", "-o", dir.File("in%%-%d.dvi")}, ReadFileBytes(Corpus("long.dvi")));
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectPages(Valid(ReadFileBytes(dir.File("in%-3.dvi")), "in%-3"), Positions(Parsed("long.dvi"), Range(61, 64)),
              "stdin split");
}

// One part that cannot be written: every existing file stays as it was and
// no temporary file is left.
TEST(LeafSplit, AllOrNone) {
  TempDir dir;
  WriteFileBytes(dir.File("p1.dvi"), AsBytes("old one"));
  std::filesystem::create_directory(dir.File("p2.dvi"));
  WriteFileBytes(dir.File("p9.dvi"), AsBytes("an earlier part"));
  RunResult r = Leaf({"split", Corpus("latexlike.dvi"), "--runs", "-o", dir.File("p%d.dvi")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "leaf split: cannot write " + dir.File("p2.dvi") + ": Is a directory\n");
  std::set<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path)) left.insert(e.path().filename());
  EXPECT_EQ(left, (std::set<std::string>{"p1.dvi", "p2.dvi", "p9.dvi"}));
  EXPECT_EQ(Text(ReadFileBytes(dir.File("p1.dvi"))), "old one");

  // A part named as the input: refused before anything is written.
  WriteFileBytes(dir.File("in.dvi"), ReadFileBytes(Corpus("latexlike.dvi")));
  r = Leaf({"split", dir.File("in.dvi"), "--every", "10", "-o", dir.File("i%dn.dvi")});
  EXPECT_EQ(r.status, 0) << r.err;
  std::filesystem::create_symlink(dir.File("in.dvi"), dir.File("x2.dvi"));
  r = Leaf({"split", dir.File("in.dvi"), "--every", "10", "-o", dir.File("x%d.dvi")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "leaf split: output " + dir.File("x2.dvi") + " is the same file as input " + dir.File("in.dvi") + "\n");
  EXPECT_FALSE(std::filesystem::exists(dir.File("x1.dvi")));
  EXPECT_EQ(ReadFileBytes(dir.File("in.dvi")), ReadFileBytes(Corpus("latexlike.dvi")));
}

// Two parts whose names lead to one file are refused before anything is
// written, as a part named as the input is: the later would replace the
// earlier, and the run would report success with a part lost.
TEST(LeafSplit, RefusesPartsThatLeadToOneFile) {
  struct Case {
    std::string pattern;
    std::vector<std::string> directories;
    std::vector<std::pair<std::string, std::string>> links;  // name, where it leads
    std::vector<std::string> files;                          // existing, "old" inside
    std::string later, earlier;                              // the parts named
  };
  const std::vector<Case> cases = {
      {"d%d/../x.dvi", {"d1", "d2", "d3"}, {}, {}, "d2/../x.dvi", "d1/../x.dvi"},
      {"q-%d.dvi", {}, {{"q-1.dvi", "q-2.dvi"}}, {}, "q-2.dvi", "q-1.dvi"},
      {"r-%d.dvi", {}, {{"r-1.dvi", "r-3.dvi"}}, {"r-3.dvi"}, "r-3.dvi", "r-1.dvi"},
      {"s/%d.dvi", {"s"}, {{"s/3.dvi", "../t/1.dvi"}, {"t", "s"}}, {"s/1.dvi"}, "s/3.dvi", "s/1.dvi"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    for (const std::string& d : c.directories) std::filesystem::create_directory(dir.File(d));
    for (const std::string& f : c.files) WriteFileBytes(dir.File(f), AsBytes("old"));
    for (const auto& [name, to] : c.links) std::filesystem::create_symlink(to, dir.File(name));
    std::set<std::string> before;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path)) before.insert(e.path());
    RunResult r = Leaf({"split", Corpus("latexlike.dvi"), "--runs", "-o", dir.File(c.pattern)});
    EXPECT_EQ(r.status, 1) << c.pattern;
    EXPECT_EQ(r.err, "leaf split: output " + dir.File(c.later) + " is the same file as output " +
                         dir.File(c.earlier) + "\n");
    std::set<std::string> after;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path)) after.insert(e.path());
    EXPECT_EQ(after, before) << c.pattern;
    for (const std::string& f : c.files) EXPECT_EQ(Text(ReadFileBytes(dir.File(f))), "old") << c.pattern;
  }
}

// ---------------------------------------------------------------------------
// Inputs: pipes, many files, files replaced while leaf runs
// ---------------------------------------------------------------------------

// A named pipe or a process substitution is read as standard input is:
// copied first, then indexed and read like a file.
TEST(LeafInput, NamedPipesAreCopiedFirst) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  const std::string book = Corpus("long.dvi");
  struct Case {
    std::string script;               // $0 leaf, $1 the fifo, $2 long.dvi, $3 counters.dvi
    std::vector<std::string> direct;  // the same run on the files
  };
  const std::vector<Case> cases = {
      {"cat \"$2\" > \"$1\" & exec \"$0\" pages \"$1\" r5-last,1", {"pages", book, "r5-last,1"}},
      {"exec \"$0\" pages <(cat \"$2\") last-1", {"pages", book, "last-1"}},
      {"exec \"$0\" join \"$3\" -p r1 <(cat \"$2\") -p 1-3 \"$2\" -p 1",
       {"join", Corpus("counters.dvi"), "-p", "r1", book, "-p", "1-3", book, "-p", "1"}},
  };
  for (const Case& c : cases) {
    RunResult want = Leaf(c.direct);
    ASSERT_EQ(want.status, 0) << want.err;
    RunResult r = RunProgram("/bin/bash", {"bash", "-c", c.script, LEAF_PATH, dir.File("fifo"), book,
                                           Corpus("counters.dvi")});
    EXPECT_EQ(r.status, 0) << c.script << ": " << r.err;
    EXPECT_EQ(r.err, "") << c.script;
    EXPECT_TRUE(r.out == want.out) << c.script;
  }
}

// leaf join holds no more than a few inputs open: 300 inputs under a limit
// of 32 descriptors, read back and forth.
TEST(LeafInput, JoinsMoreInputsThanDescriptorsMayBeOpen) {
  TempDir dir;
  std::string script = "ulimit -n 32 && exec \"$0\" join";
  std::vector<From> expected;
  const char* const files[] = {"counters.dvi", "latexlike.dvi", "onepage.dvi"};
  for (int k = 0; k < 300; ++k) {
    const std::string name = "in" + std::to_string(k) + ".dvi";
    std::filesystem::create_symlink(Corpus(files[k % 3]), dir.File(name));
    const DviFile& parsed = Parsed(files[k % 3]);
    const int last = static_cast<int>(parsed.pages.size());
    script += " " + name + " -p last-1," + std::to_string((k % last) + 1);
    for (int p : Range(last, 1)) expected.push_back({&parsed, p});
    expected.push_back({&parsed, (k % last) + 1});
  }
  RunResult r = RunProgram("/bin/sh", {"sh", "-c", "cd \"$1\" && " + script, LEAF_PATH, dir.path});
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectPages(Valid(AsBytes(r.out), "300 inputs"), expected, "300 inputs");
}

// An input closed to make room for others is opened again by name for its
// pages; if the name now leads to another file, the run stops. Sixteen
// inputs after a.dvi close it; the FIFO after them makes the moment
// certain: leaf opens it once a.dvi is indexed, and the script replaces
// a.dvi then.
TEST(LeafInput, AnInputReplacedAfterItsIndexStopsTheRun) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  WriteFileBytes(dir.File("a.dvi"), ReadFileBytes(Corpus("latexlike.dvi")));
  WriteFileBytes(dir.File("b.dvi"), ReadFileBytes(Corpus("latexlike.dvi")));
  std::string others;
  for (int k = 0; k < 16; ++k) others += " \"$2\"";
  const std::string script =
      "cd \"$1\" && { \"$0\" join -o out.dvi a.dvi" + others + " fifo & } && exec 3>fifo && mv b.dvi a.dvi && "
      "cat \"$2\" >&3 && exec 3>&- && wait $!";
  RunResult r = RunProgram("/bin/sh", {"sh", "-c", script, LEAF_PATH, dir.path, Corpus("onepage.dvi")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "leaf join: a.dvi changed while it was read\n");
  EXPECT_FALSE(std::filesystem::exists(dir.File("out.dvi")));
}

// ---------------------------------------------------------------------------
// The summary on a terminal
// ---------------------------------------------------------------------------

// With standard error on a terminal, a run that writes ends with a line per
// output; -q leaves it out; without a terminal there is none (every other
// test of a successful run checks that standard error is empty).
TEST(LeafSummary, OneLinePerOutputOnATerminalOnly) {
  const std::string latex = Corpus("latexlike.dvi");
  struct Case {
    std::vector<std::string> args;  // run in a scratch directory
    std::string lines;
  };
  const std::vector<Case> cases = {
      // Positions 1-4 are the front matter's i-iv, not main-matter pages 1-4.
      {{"pages", latex, "1-4", "-o", "ch.dvi"}, "ch.dvi: 4 pages: positions 1-4, printed [1]...[4] in run 1 of 3\n"},
      {{"pages", latex, "@2[5-8]", "-o", "ch.dvi"},
       "ch.dvi: 4 pages: positions 11-14, printed [5]...[8] in run 2 of 3\n"},
      {{"pages", latex, "[5-6]", "-o", "ch.dvi"},
       "ch.dvi: 4 pages: positions 5-6,11-12, printed [5]...[6] across runs 1-2\n"},
      {{"pages", latex, "last-1", "-o", "r.dvi"},
       "r.dvi: 29 pages: positions 29-1, printed [3]...[1] across runs 1-3, in list order\n"},
      {{"pages", latex, "r3-last,7,blank", "-o", "x.dvi"},
       "x.dvi: 5 pages: positions 27-29,7,blank, printed [1]...[1] across runs 2-3, in list order\n"},
      {{"pages", latex, "all:even", "-o", "e.dvi"},
       "e.dvi: 14 pages: positions 2-28:even, printed [2]...[2] across runs 1-3\n"},
      {{"pages", latex, "1-8", "--booklet", "-o", "b.dvi"},
       "b.dvi: 8 pages: positions 8,1-2,7-6,3-5, printed [2]...[5] across runs 1-2, in list order\n"},
      {{"pages", latex, "blank", "-o", "b.dvi"}, "b.dvi: 1 page: positions blank\n"},
      {{"pages", Corpus("long.dvi"), "[*.3]"}, "<stdout>: 5 pages: positions 15-19, printed [11.3.2]...[15.3.4] in run 2 of 2\n"},
      {{"pages", Corpus("onepage.dvi"), "1", "-o", "one.dvi"}, "one.dvi: 1 page: positions 1, printed [1]\n"},
      {{"join", "-o", "j.dvi", latex, "-p", "@2[=1],blank", Corpus("onepage.dvi")},
       "j.dvi: 3 pages: " + latex + " positions 7,blank, printed [1] in run 2 of 3; " + Corpus("onepage.dvi") +
           " positions 1, printed [1]\n"},
      {{"split", latex, "--runs"},
       "latexlike-01.dvi: 6 pages: positions 1-6, printed [1]...[6] in run 1 of 3\n"
       "latexlike-02.dvi: 20 pages: positions 7-26, printed [1]...[20] in run 2 of 3\n"
       "latexlike-03.dvi: 3 pages: positions 27-29, printed [1]...[3] in run 3 of 3\n"},
      // Sheets: the pages placed, in the order of the cells, and the sheets.
      {{"nup", latex, "--grid", "2x2", "-p", "@3", "-o", "n.dvi"},
       "n.dvi: 3 pages: positions 27-29, printed [1]...[3] in run 3 of 3, on 1 sheet\n"},
      {{"booklet", Corpus("onepage.dvi"), "-o", "b.dvi"},
       "b.dvi: 4 pages: positions blank,1,blank,blank, printed [1], on 2 sheets\n"},
      // Quiet, dry runs and failures: no summary.
      {{"nup", "-q", latex, "--grid", "2x1", "-o", "q.dvi"}, ""},
      {{"pages", latex, "1-4", "-q", "-o", "q.dvi"}, ""},
      {{"join", "--quiet", "-o", "q.dvi", latex}, ""},
      {{"pages", latex, "1-2", "-qn"}, ""},
      {{"split", "-q", latex, "--every", "10"}, ""},
      {{"pages", latex, "1-4", "-n"}, ""},
      {{"pages", latex, "40", "-o", "f.dvi"}, "leaf pages: page 40 does not exist: " + latex + " has 29 pages\n"},
  };
  for (const Case& c : cases) {
    std::string what = "leaf";
    for (const std::string& a : c.args) what += " " + a;
    TempDir dir;
    std::vector<std::string> argv{"sh", "-c", "cd \"$1\" && shift && exec \"$@\" >out", "sh", dir.path, LEAF_PATH};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    RunResult r = RunWithTerminal("/bin/sh", argv);
    EXPECT_EQ(r.err, c.lines) << what;
    // The same run without a terminal says nothing on success.
    TempDir quiet;
    argv[4] = quiet.path;
    r = RunProgram("/bin/sh", argv);
    if (r.status == 0) {
      EXPECT_EQ(r.err, "") << what;
    }
  }
}

// -q silences a warning, never an error.
TEST(LeafSummary, QuietSilencesWarningsOnly) {
  TempDir dir;
  WriteFileBytes(dir.File("b.dvi"), OnePage(25400000, 1000, 0x1234));
  WriteFileBytes(dir.File("c.dvi"), OnePage(25400000, 1000, 0x9999));
  RunResult r = Leaf({"join", dir.File("b.dvi"), dir.File("c.dvi"), "-o", dir.File("o.dvi")});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.err.starts_with("leaf join: warning: " + dir.File("c.dvi") + ": font cmr10 has checksum")) << r.err;
  r = Leaf({"join", "-q", dir.File("b.dvi"), dir.File("c.dvi"), "-o", dir.File("o.dvi")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  r = Leaf({"join", "-q", dir.File("b.dvi"), dir.File("none.dvi"), "-o", dir.File("o.dvi")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "leaf join: cannot read " + dir.File("none.dvi") + ": No such file or directory\n");
  // leaf info takes -q as the other subcommands do; nothing changes.
  RunResult plain = Leaf({"info", "-p", Corpus("latexlike.dvi")});
  RunResult quiet = Leaf({"info", "-q", "-p", Corpus("latexlike.dvi")});
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out, plain.out);
}

// ---------------------------------------------------------------------------
// Outputs replaced whole
// ---------------------------------------------------------------------------

TEST(LeafOutput, ReplacedOnlyWhenTheRunSucceeds) {
  TempDir dir;
  const std::string out = dir.File("out.dvi");
  WriteFileBytes(out, AsBytes("old output"));
  ::chmod(out.c_str(), 0640);
  RunResult r = Leaf({"pages", Corpus("latexlike.dvi"), "140", "-o", out});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Text(ReadFileBytes(out)), "old output");

  r = Leaf({"pages", Corpus("latexlike.dvi"), "1-2", "-o", out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Valid(ReadFileBytes(out), "out").pages.size(), 2u);
  struct stat st;
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);  // the mode kept

  // A symbolic link: the file it points to is replaced, the link stays.
  std::filesystem::create_symlink("out.dvi", dir.File("link.dvi"));
  r = Leaf({"join", "-o", dir.File("link.dvi"), Corpus("onepage.dvi")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.dvi")));
  EXPECT_EQ(Valid(ReadFileBytes(out), "through link").pages.size(), 1u);

  // The output is the input, under another name: refused, nothing touched.
  std::filesystem::create_hard_link(out, dir.File("hard.dvi"));
  const Bytes before = ReadFileBytes(out);
  r = Leaf({"pages", dir.File("hard.dvi"), "1,1", "-o", dir.File("link.dvi")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "leaf pages: output " + dir.File("link.dvi") + " is the same file as input " +
                       dir.File("hard.dvi") + "\n");
  EXPECT_EQ(ReadFileBytes(out), before);

  std::set<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path)) left.insert(e.path().filename());
  EXPECT_EQ(left, (std::set<std::string>{"out.dvi", "link.dvi", "hard.dvi"}));  // no temporary file
}

// A signal that ends leaf while it writes leaves no temporary file and the
// old output as it was: here a file-size limit (SIGXFSZ) passed while the
// output is written.
TEST(LeafOutput, FileSizeLimitLeavesNoTemporaryFile) {
  TempDir dir;
  WriteFileBytes(dir.File("out.dvi"), AsBytes("old output"));
  RunResult r = RunProgram("/bin/sh", {"sh", "-c", "ulimit -f 8 && exec \"$0\" pages \"$1\" all -o \"$2\"", LEAF_PATH,
                                       Corpus("long.dvi"), dir.File("out.dvi")});
  EXPECT_EQ(r.status, 128 + SIGXFSZ) << r.err;
  std::set<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path)) left.insert(e.path().filename());
  EXPECT_EQ(left, (std::set<std::string>{"out.dvi"}));
  EXPECT_EQ(Text(ReadFileBytes(dir.File("out.dvi"))), "old output");
}

// A replaced output keeps its extended attributes and access control list
// (written here as setfacl -m u:1234:rw would), as it keeps its mode.
TEST(LeafOutput, KeepsExtendedAttributesAndAccessControlLists) {
  TempDir dir;
  const std::string out = dir.File("out.dvi");
  WriteFileBytes(out, AsBytes("old output"));
  const std::string note = "a note";
  if (::setxattr(out.c_str(), "user.note", note.data(), note.size(), 0) != 0)
    GTEST_SKIP() << "no user attributes here";
  // Version 2, then (tag, permissions, id) little-endian: user:: rw, user 1234 rw, group:: r, mask rw, other r.
  const unsigned char acl[] = {2, 0, 0, 0,  1, 0, 6, 0, 0xff, 0xff, 0xff, 0xff,  2, 0, 6, 0, 0xd2, 4, 0, 0,
                               4, 0, 4, 0, 0xff, 0xff, 0xff, 0xff,  0x10, 0, 6, 0, 0xff, 0xff, 0xff, 0xff,
                               0x20, 0, 4, 0, 0xff, 0xff, 0xff, 0xff};
  if (::setxattr(out.c_str(), "system.posix_acl_access", acl, sizeof acl, 0) != 0)
    GTEST_SKIP() << "no access control lists here";
  auto attribute = [&](const char* name) {
    std::string value(256, '\0');
    ssize_t n = ::getxattr(out.c_str(), name, value.data(), value.size());
    value.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return value;
  };
  const std::string aclBefore = attribute("system.posix_acl_access");
  RunResult r = Leaf({"pages", Corpus("long.dvi"), "all", "-o", out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Valid(ReadFileBytes(out), "out").pages.size(), 64u);
  EXPECT_EQ(attribute("user.note"), note);
  EXPECT_EQ(attribute("system.posix_acl_access"), aclBefore);
}

// A write error names the output, whether it comes while the pages are
// copied (an output past the stream's buffer) or at the last write-out.
TEST(LeafOutput, WriteErrorsNameTheOutput) {
  for (const std::string list : {"all,all,all", "1"}) {
    RunResult r = Leaf({"pages", Corpus("long.dvi"), list, "-o", "/dev/full"});
    EXPECT_EQ(r.status, 1) << list;
    EXPECT_EQ(r.err, "leaf pages: error writing /dev/full: No space left on device\n") << list;
  }
}

TEST(LeafOutput, ReadOnlyOutputAndDirectoryRefused) {
  TempDir dir;
  const std::string out = dir.File("ro.dvi");
  WriteFileBytes(out, AsBytes("keep"));
  ::chmod(out.c_str(), 0444);
  if (::geteuid() != 0) {
    RunResult r = Leaf({"pages", Corpus("onepage.dvi"), "1", "-o", out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "leaf pages: cannot write " + out + ": Permission denied\n");
    EXPECT_EQ(Text(ReadFileBytes(out)), "keep");
  }
  RunResult r = Leaf({"pages", Corpus("onepage.dvi"), "1", "-o", dir.File("no/such/dir/o.dvi")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("leaf pages: cannot")) << r.err;
}

}  // namespace
