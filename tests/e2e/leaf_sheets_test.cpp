// leaf nup and leaf booklet end to end: the real binary on the TeX-made
// corpus and on built fixtures. Every output is read back by the independent
// checker, which splits each sheet into its cells: every cell must hold its
// source page command for command (fonts by identity), wrapped in push, a
// right and a down, and pop.
#include <gtest/gtest.h>

#include <algorithm>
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

using namespace dvitest;
using leaftest::Booklet;
using leaftest::Range;

std::string Corpus(const std::string& name) { return std::string(TESTDATA_DIR) + "/corpus/" + name; }

// The command line is "leaf" followed by `args`; `input` goes to RunProgram, and the pipe test
// relies on it reaching the program as the data its "-" operand reads.
RunResult Leaf(const std::vector<std::string>& args, const Bytes& input = {}) {
  std::vector<std::string> argv{"leaf"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(LEAF_PATH, argv, input);
}

// Copies the captured standard output byte for byte, so it can be checked as DVI or compared with
// file contents.
Bytes AsBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Runs both the strict DVI checker (no variants accepted, unlike the render test) and InfoCheck.
// Their failures are EXPECTs, not ASSERTs, so the parsed file is still returned and the sheet
// checks that follow still run and report.
DviFile Valid(const Bytes& b, const std::string& what) {
  DviFile f;
  EXPECT_EQ(CheckDvi(b, &f), "") << what;
  EXPECT_EQ(InfoCheck(b), "") << what;
  return f;
}

// Source files are only parsed loosely, with no checks. They serve as the reference that the cells
// are compared against, not as output under test.
DviFile Parsed(const Bytes& b) {
  DviFile f;
  EXPECT_EQ(ParseDviLoose(b, &f), "");
  return f;
}

// A sheet's commands: the specials before its first group, and its groups,
// each from a push at the sheet's level through its pop (without them).
struct Sheet {
  // Everything at the sheet's top level before its first push. A well-formed sheet has only its
  // papersize special here.
  std::vector<std::string> lead;
  // One entry per top-level push, holding the commands between that push and its matching pop,
  // with inner pushes and pops kept.
  std::vector<std::vector<std::string>> groups;
};

// Tracks the nesting depth. For example, {xxx1, push, right4, push, pop, pop} gives lead {xxx1}
// and one group {right4, push, pop}: the inner pop brings depth from 2 to 1 and is kept, and the
// outer pop, back to 0, is dropped.
Sheet SplitSheet(const std::vector<std::string>& ops) {
  Sheet s;
  int depth = 0;
  for (const std::string& op : ops) {
    if (depth == 0) {
      if (op == "push") {
        s.groups.emplace_back();
        depth = 1;
      } else {
        // A top-level non-push after the first group means a command sits between cells. It is
        // still stored in `lead`, so the exact comparison of `lead` fails as well.
        EXPECT_TRUE(s.groups.empty()) << "a command between the cells: " << op;
        s.lead.push_back(op);
      }
      continue;
    }
    if (op == "push") ++depth;
    // The decrement happens inside the condition, so inner pops are counted too. Only the pop that
    // returns depth to 0 closes the group and is skipped.
    if (op == "pop" && --depth == 0) continue;
    s.groups.back().push_back(op);
  }
  // A depth left above 0 means the sheet ended with a push that was never popped.
  EXPECT_EQ(depth, 0);
  return s;
}

// A frame edge as the checker sees it: exactly a move right, a move down and a rule, with nothing
// else in its group.
bool IsRule(const std::vector<std::string>& group) {
  return group.size() == 3 && group[0].starts_with("right4 ") && group[1].starts_with("down4 ") &&
         group[2].starts_with("put_rule ");
}

// A cell: its movement, then its page's commands.
std::vector<std::string> CellPage(const std::vector<std::string>& group) {
  // The early return after the failed expectation keeps `begin() + 2` from running past the end of
  // a short group.
  EXPECT_GE(group.size(), 2u);
  if (group.size() < 2) return {};
  EXPECT_TRUE(group[0].starts_with("right4 ") && group[1].starts_with("down4 ")) << JoinOps(group);
  return {group.begin() + 2, group.end()};
}

// Checks the sheets of `out` against the cells `positions` of `source`,
// `perSheet` a sheet: each sheet numbered in \count0, its size first, its
// frames when `frames`, then each cell's page (a blank cell holds nothing).
void ExpectSheets(const DviFile& out, const DviFile& source, const std::vector<int>& positions, size_t perSheet,
                  const std::string& paper, bool frames, const std::string& what) {
  // Rounds up: 29 positions at 2 per sheet give 15 sheets, and 5 positions at 4 per sheet give 2.
  const size_t sheets = (positions.size() + perSheet - 1) / perSheet;
  ASSERT_EQ(out.pages.size(), sheets) << what;
  // The output's stack depth is the deepest placed page plus one for the cell's own push. Blank
  // cells (0) are skipped. A source page with depth 2 gives 3, as the open-pushes test expects.
  int deepest = 0;
  for (int p : positions)
    if (p != 0) deepest = std::max(deepest, source.pages[static_cast<size_t>(p - 1)].depth);
  EXPECT_EQ(out.stack, deepest + 1) << what << ": post's stack depth";
  for (size_t k = 0; k < sheets; ++k) {
    const DviPage& sheet = out.pages[k];
    const std::string at = what + ": sheet " + std::to_string(k + 1);
    // The remaining nine counts are zero-initialised, so only \count0 may be non-zero, and it
    // carries the sheet number starting at 1.
    EXPECT_EQ(sheet.counts, (std::array<int32_t, 10>{static_cast<int32_t>(k + 1)})) << at;
    const Sheet s = SplitSheet(sheet.ops);
    EXPECT_EQ(s.lead, (std::vector<std::string>{"xxx1 " + QuoteBytes(paper)})) << at;
    const size_t first = k * perSheet, last = std::min(positions.size(), first + perSheet);
    size_t g = 0;
    // All frames come before any page: four edge rules for every cell on the sheet, blank cells
    // included, because this loop does not skip zeros.
    if (frames) {
      for (size_t c = first; c < last; ++c)
        for (int r = 0; r < 4; ++r, ++g) EXPECT_TRUE(g < s.groups.size() && IsRule(s.groups[g])) << at;
    }
    // A blank cell adds no group, so `g` moves on only for real pages, continuing from where the
    // frame rules stopped.
    for (size_t c = first; c < last; ++c) {
      if (positions[c] == 0) continue;
      ASSERT_LT(g, s.groups.size()) << at;
      EXPECT_EQ(CellPage(s.groups[g++]), source.pages[static_cast<size_t>(positions[c] - 1)].ops)
          << at << ": the cell of page " << positions[c];
    }
    // Catches extra groups that no cell accounts for.
    EXPECT_EQ(g, s.groups.size()) << at;
  }
}

TEST(LeafNup, EveryCellHoldsItsPageCommandForCommand) {
  // Each corpus file is parsed once and shared by the cases that lay it out.
  const DviFile latex = Parsed(ReadFileBytes(Corpus("latexlike.dvi")));
  const DviFile longBook = Parsed(ReadFileBytes(Corpus("long.dvi")));
  struct Case {
    std::vector<std::string> args;
    const DviFile* source;
    std::vector<int> positions;
    size_t perSheet;
    std::string paper;
    bool frames = false;
  };
  const std::string a4 = "papersize=210mm,297mm", a4Across = "papersize=297mm,210mm";
  const std::vector<Case> cases = {
      {{"nup", Corpus("latexlike.dvi"), "--grid", "2x1"}, &latex, Range(1, 29), 2, a4Across},
      {{"nup", Corpus("latexlike.dvi"), "--grid=1x2"}, &latex, Range(1, 29), 2, a4},
      {{"nup", Corpus("latexlike.dvi"), "--grid", "2x2", "--order", "columns", "-p", "r3-last,blank,1"},
       &latex, {27, 28, 29, 0, 1}, 4, a4},
      {{"nup", Corpus("long.dvi"), "--grid", "3x3", "--sheet", "letter", "--frame", "--pages", "@1"},
       &longBook, Range(1, 4), 9, "papersize=8.5in,11in", true},
      {{"nup", Corpus("long.dvi"), "--grid", "4x2", "--sheet", "400x300mm", "--gap", "5mm", "--margin=1cm"},
       &longBook, Range(1, 64), 8, "papersize=400mm,300mm"},
      {{"booklet", Corpus("latexlike.dvi")}, &latex, Booklet(Range(1, 29)), 2, a4Across},
      {{"booklet", Corpus("latexlike.dvi"), "--signature", "8", "--sheet", "a3"}, &latex,
       Booklet(Range(1, 29), 8), 2, "papersize=420mm,297mm"},
      {{"booklet", Corpus("long.dvi"), "--sheet=a4-landscape", "--signature=16"}, &longBook,
       Booklet(Range(1, 64), 16), 2, a4Across},
  };
  // No case passes -o, so the sheets are read from standard output. The joined arguments label
  // each failure.
  for (const Case& c : cases) {
    std::string what;
    for (const std::string& a : c.args) what += a + " ";
    RunResult r = Leaf(c.args);
    ASSERT_EQ(r.status, 0) << what << r.err;
    EXPECT_EQ(r.err, "") << what;
    ExpectSheets(Valid(AsBytes(r.out), what), *c.source, c.positions, c.perSheet, c.paper, c.frames, what);
  }
}

// A page of every kind of paper and background special, among others.
Bytes PaperAndBackgroundPages() {
  // Page 1 carries both paper forms, landscape and both background forms. Page 2 has a papersize
  // special with leading spaces and a special leaf has no reason to drop.
  DviBuilder b;
  b.Pre().FntDef(0, 0, 655360, 655360, "", "cmr10");
  b.Bop({1}).Special("papersize=100pt,200pt").Special("landscape").Fnt(0).Char('A');
  b.Special("pdf:pagesize width 100pt height 200pt").Special("background rgb 1 0 0");
  b.Special("pdf:bgcolor [0 1 0]").Special("color push rgb 0 0 1").Char('B').Special("color pop").Eop();
  b.Bop({2}).Special("  papersize 10pt,20pt").Fnt(0).Char('C').Special("other").Eop();
  b.Post();
  return b.Take();
}

// Both pages are drawn on the background the later special of page 1 sets
// (page 2 inherits it): each cell gets a rule of its size in that colour,
// drawn first on the sheet.
TEST(LeafNup, PagesLoseTheirPaperAndBackgroundSpecials) {
  TempDir dir;
  WriteFileBytes(dir.File("in.dvi"), PaperAndBackgroundPages());
  RunResult r = Leaf({"nup", dir.File("in.dvi"), "--grid", "2x1", "--sheet", "a4"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const DviFile out = Valid(AsBytes(r.out), "paper and background");
  ASSERT_EQ(out.pages.size(), 1u);
  const Sheet s = SplitSheet(out.pages[0].ops);
  EXPECT_EQ(s.lead, (std::vector<std::string>{"xxx1 \"papersize=210mm,297mm\""}));
  // Two background fills (one per cell, because page 2 inherits page 1's background) come first,
  // followed by the two page cells.
  ASSERT_EQ(s.groups.size(), 4u);
  for (int cell = 0; cell < 2; ++cell) {
    const std::vector<std::string>& fill = s.groups[static_cast<size_t>(cell)];
    // Each fill has its movement, a colour push, a rule and a colour pop, five commands in all.
    ASSERT_EQ(fill.size(), 5u) << JoinOps(fill);
    // The colour is that of pdf:bgcolor [0 1 0], the later of page 1's two background specials,
    // not the red from "background rgb 1 0 0".
    EXPECT_EQ(fill[2], "xxx1 \"color push rgb 0 1 0\"");
    EXPECT_TRUE(fill[3].starts_with("put_rule ")) << fill[3];
    EXPECT_EQ(fill[4], "xxx1 \"color pop\"");
  }
  const std::string A = "set_char 65 f=cmr10@655360/655360", B = "set_char 66 f=cmr10@655360/655360",
                    C = "set_char 67 f=cmr10@655360/655360";
  // Page 1 keeps its glyphs and colour specials. Its papersize, landscape, pdf:pagesize and both
  // background specials are gone.
  EXPECT_EQ(CellPage(s.groups[2]),
            (std::vector<std::string>{A, "xxx1 \"color push rgb 0 0 1\"", B, "xxx1 \"color pop\""}));
  // The leading-space papersize is dropped as well, while the unrelated "other" special stays.
  EXPECT_EQ(CellPage(s.groups[3]), (std::vector<std::string>{C, "xxx1 \"other\""}));
}

// docstate.dvi's prologue (header=, two "!" specials) and document
// specials (pdf:docinfo, pdf:minorversion) come once each whatever the
// order, pages left out or not, and page 1's prologue on the first sheet,
// whose pages all come after it; the cells keep none of the pages' paper
// specials.
TEST(LeafNup, ThePrologueAndDocumentSpecialsComeOnce) {
  // Reversed order, a subset that leaves pages out, and a booklet with its own order and blanks:
  // the document-level specials must come out the same way in all three.
  const std::vector<std::vector<std::string>> runs = {
      {"nup", Corpus("docstate.dvi"), "--grid", "2x1", "-p", "last-1"},
      {"nup", Corpus("docstate.dvi"), "--grid", "3x1", "-p", "4,2"},
      {"booklet", Corpus("docstate.dvi")},
  };
  const std::vector<std::string> once = {
      "xxx1 \"header=leafcorpus.pro\"",
      "xxx1 \"! /leafcorpus 10 dict def leafcorpus begin /greeting (hello) def end\"",
      "xxx1 \"! leafcorpus begin /farewell (bye) def end\"",
      "xxx1 \"pdf:docinfo << /Title (Document state) /Author (leaf corpus) >>\"",
      "xxx1 \"pdf:minorversion 7\"",
  };
  for (const std::vector<std::string>& args : runs) {
    std::string what;
    for (const std::string& a : args) what += a + " ";
    RunResult r = Leaf(args);
    ASSERT_EQ(r.status, 0) << what << r.err;
    EXPECT_EQ(r.err, "") << what;
    const DviFile out = Valid(AsBytes(r.out), what);
    std::vector<std::string> ops;
    // All sheets are joined so each special can be counted across the whole output.
    for (const DviPage& p : out.pages) ops.insert(ops.end(), p.ops.begin(), p.ops.end());
    for (const std::string& special : once)
      EXPECT_EQ(std::count(ops.begin(), ops.end(), special), 1) << what << special;
    const std::vector<std::string>& first = out.pages[0].ops;
    // Only the header and the first "!" special are additionally required on the first sheet.
    for (size_t k = 0; k < 2; ++k) EXPECT_EQ(std::count(first.begin(), first.end(), once[k]), 1) << what << once[k];
    // Each sheet has exactly one op mentioning papersize, its own lead special, so no cell keeps a
    // page's paper special.
    for (const DviPage& p : out.pages)
      EXPECT_EQ(std::count_if(p.ops.begin(), p.ops.end(),
                              [](const std::string& op) { return op.find("papersize") != std::string::npos; }),
                1)
          << what;
  }
}

// Pages that leave pushes open at their eop: each cell closes them before
// its own pop, so the next cell starts at the sheet's origin.
TEST(LeafNup, PushesAPageLeavesOpenAreClosedInItsCell) {
  DviBuilder b;
  b.Pre().FntDef(0, 0, 655360, 655360, "", "cmr10");
  // Two pushes but one pop, so the page ends with one push still open.
  b.Bop({1}).Fnt(0).Push().Push().Right(1000).Char('A').Pop().Eop();
  b.Bop({2}).Fnt(0).Char('B').Eop();
  b.Post({.stack = 2});
  TempDir dir;
  WriteFileBytes(dir.File("in.dvi"), b.Take());
  RunResult r = Leaf({"nup", dir.File("in.dvi"), "--grid", "2x1"});
  ASSERT_EQ(r.status, 0) << r.err;
  const DviFile out = Valid(AsBytes(r.out), "open pushes");
  const Sheet s = SplitSheet(out.pages[0].ops);
  ASSERT_EQ(s.groups.size(), 2u);
  // The final pop is the one leaf adds to close the open push. The cell's own pop was already
  // removed by SplitSheet.
  EXPECT_EQ(CellPage(s.groups[0]),
            (std::vector<std::string>{"push", "push", "right2 1000", "set_char 65 f=cmr10@655360/655360", "pop",
                                      "pop"}));
  // The source's depth of 2, plus the cell's push.
  EXPECT_EQ(out.stack, 3);
}

TEST(LeafNup, SpecialsThatDoNotFollowTheScalingAreNamedOnce) {
  DviBuilder b;
  b.Pre();
  // Counted against the warning below: pdf:ann twice (pages 1 and 3), pdf:dest once (with its
  // leading space), and under ps: both the "ps:" special and the one starting with a double quote.
  // The colour specials are not counted.
  b.Bop({1}).Special("pdf:ann width 10pt height 10pt << >>").Special("ps: 0 0 moveto").Eop();
  b.Bop({2}).Special(" pdf:dest (a) [@thispage /XYZ @xpos @ypos null]").Special("\" 1 1 lineto").Eop();
  b.Bop({3}).Special("pdf:ann << >>").Special("color push gray 0").Special("color pop").Eop();
  b.Post();
  TempDir dir;
  WriteFileBytes(dir.File("in.dvi"), b.Take());
  RunResult r = Leaf({"nup", dir.File("in.dvi"), "--grid", "2x2", "-o", dir.File("o.dvi")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "leaf nup: warning: " + dir.File("in.dvi") +
                       ": 5 specials with absolute positions or sizes are not scaled with their pages "
                       "(2 pdf:ann, 1 pdf:dest, 2 ps:)\n");
  // The warning does not stop the output, which must still pass both checkers.
  Valid(ReadFileBytes(dir.File("o.dvi")), "warned");
  // -q silences it; the sheets are the same.
  r = Leaf({"nup", dir.File("in.dvi"), "--grid", "2x2", "-q", "-o", dir.File("q.dvi")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // -q changes only the diagnostics; the output bytes must be identical.
  EXPECT_EQ(ReadFileBytes(dir.File("q.dvi")), ReadFileBytes(dir.File("o.dvi")));
  // Pages without them: no warning.
  r = Leaf({"booklet", Corpus("latexlike.dvi"), "-o", dir.File("o.dvi")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

TEST(LeafNup, StandardInputAndOutput) {
  const Bytes book = ReadFileBytes(Corpus("long.dvi"));
  RunResult fromFile = Leaf({"nup", Corpus("long.dvi"), "--grid", "2x2"});
  ASSERT_EQ(fromFile.status, 0) << fromFile.err;
  // "-" serves as both the input and the output path. The result must match byte for byte the
  // default standard-output run on the file.
  RunResult fromPipe = Leaf({"nup", "-", "--grid", "2x2", "-o", "-"}, book);
  ASSERT_EQ(fromPipe.status, 0) << fromPipe.err;
  EXPECT_EQ(fromPipe.out, fromFile.out);
}

// A fixture of `pages` pages at magnification `mag`.
Bytes PagesAt(int pages, int32_t mag) {
  DviBuilder b;
  b.Pre(25400000, 473628672, mag).FntDef(0, 0, 655360, 655360, "", "cmr10");
  for (int p = 1; p <= pages; ++p) b.Bop({p}).Fnt(0).Char('A').Eop();
  b.Post();
  return b.Take();
}

TEST(LeafNup, ErrorsAreOneLineWithTheirStatusAndWriteNothing) {
  TempDir dir;
  const std::string book = Corpus("latexlike.dvi"), out = dir.File("out.dvi");
  // A sentinel: every failing run targets this file, and it must still read "kept" afterwards.
  WriteFileBytes(out, AsBytes("kept"));
  WriteFileBytes(dir.File("huge.dvi"), PagesAt(2, 2000000000));
  WriteFileBytes(dir.File("tiny.dvi"), PagesAt(2, 1));
  DviBuilder none;
  // A valid DVI file with a preamble and postamble but no pages.
  none.Pre().Post();
  WriteFileBytes(dir.File("none.dvi"), none.Take());
  struct Case {
    std::vector<std::string> args;
    int status;
    // An empty message means only the status and the one-line rule are checked.
    std::string err;  // after "leaf nup: " or "leaf booklet: "
  };
  const std::string grid = "columns x rows, each a whole number from 1 to 1000, such as 2x1";
  const std::string sheet =
      "a3, a4, a5, letter, legal, tabloid (each also -landscape), or WxH with units, such as 210x297mm";
  const std::string length = "a length with its unit (pt, bp, mm, cm, in), such as 5mm";
  // Usage errors exit with status 2; errors found while working on valid options exit with status
  // 1.
  const std::vector<Case> cases = {
      {{"nup", book}, 2, "missing option --grid CxR (such as --grid 2x1)"},
      {{"nup", "--grid", "2x1"}, 2, "missing operand IN"},
      {{"nup", book, book, "--grid", "2x1"}, 2, "one operand too many: '" + book + "'"},
      {{"nup", book, "--grid", "0x2"}, 2, "bad value '0x2' for --grid: " + grid},
      {{"nup", book, "--grid", "2"}, 2, "bad value '2' for --grid: " + grid},
      {{"nup", book, "--grid", "2x"}, 2, "bad value '2x' for --grid: " + grid},
      {{"nup", book, "--grid", "x2"}, 2, "bad value 'x2' for --grid: " + grid},
      {{"nup", book, "--grid", "2x1x1"}, 2, "bad value '2x1x1' for --grid: " + grid},
      {{"nup", book, "--grid", "1001x1"}, 2, "bad value '1001x1' for --grid: " + grid},
      {{"nup", book, "--grid", "99999999999999999999x1"}, 2,
       "bad value '99999999999999999999x1' for --grid: " + grid},
      {{"nup", book, "--grid", "2x1", "--sheet", "a6"}, 2, "bad value 'a6' for --sheet: " + sheet},
      {{"nup", book, "--grid", "2x1", "--sheet", "210x297"}, 2, "bad value '210x297' for --sheet: " + sheet},
      {{"nup", book, "--grid", "2x1", "--gap", "5"}, 2, "bad value '5' for --gap: " + length},
      {{"nup", book, "--grid", "2x1", "--margin", "-1mm"}, 2, "bad value '-1mm' for --margin: " + length},
      {{"nup", book, "--grid", "2x1", "--order", "diagonal"}, 2,
       "bad value 'diagonal' for --order: rows or columns"},
      {{"nup", book, "--grid", "2x1", "-p", "1,,2"}, 2, ""},
      {{"nup", book, "--grid", "2x1", "--frame=yes"}, 2, "option '--frame' takes no value"},
      {{"booklet", book, "--signature", "6"}, 2, "bad value '6' for --signature: a multiple of 4"},
      {{"booklet", book, "--signature", "0"}, 2, ""},
      {{"booklet", book, "--grid", "2x1"}, 2, "unknown option '--grid'"},
      {{"booklet", book, "--sheet", "b5"}, 2, "bad value 'b5' for --sheet: " + sheet},
      {{"nup", book, "--grid", "2x1", "--sheet", "a4-landscape", "--margin", "150mm"}, 1,
       "no room for the pages on a 297mm x 210mm sheet: the margins and gaps take it all"},
      {{"nup", book, "--grid", "1000x1000", "--sheet", "10x10mm"}, 1,
       "the pages cannot be made small enough for a 10mm x 10mm sheet: their magnification would round to 0"},
      {{"nup", dir.File("huge.dvi"), "--grid", "1x1", "--sheet", "a3"}, 1,
       "the pages cannot be made large enough for a 297mm x 420mm sheet: their magnification would pass "
       "2147483647"},
      {{"nup", dir.File("tiny.dvi"), "--grid", "1x1"}, 1,
       "a 210mm x 297mm sheet is too large for a DVI file at magnification 1: its distances would pass "
       "2147483647 units"},
      {{"nup", dir.File("none.dvi"), "--grid", "1x1"}, 1, "no pages selected: " + dir.File("none.dvi") + " has no pages"},
      {{"booklet", dir.File("none.dvi")}, 1, "no pages selected: " + dir.File("none.dvi") + " has no pages"},
      {{"nup", book, "--grid", "2x1", "-p", "30"}, 1, "page 30 does not exist: " + book + " has 29 pages"},
      {{"nup", dir.File("missing.dvi"), "--grid", "2x1"}, 1,
       "cannot read " + dir.File("missing.dvi") + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // Every case writes to the sentinel, so a run that opened or truncated it would be caught.
    args.insert(args.end(), {"-o", out});
    std::string what;
    for (const std::string& a : args) what += a + " ";
    RunResult r = Leaf(args);
    EXPECT_EQ(r.status, c.status) << what << r.err;
    EXPECT_EQ(r.out, "") << what;
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, "leaf " + c.args[0] + ": " + c.err + "\n") << what;
    }
    // Exactly one newline: the whole diagnostic is a single line.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << what << r.err;
    EXPECT_EQ(ReadFileBytes(out), AsBytes("kept")) << what;
  }
  // Only the four files this test wrote may remain, so no partial or temporary output is left
  // behind.
  std::set<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path)) left.insert(e.path().filename());
  EXPECT_EQ(left, (std::set<std::string>{"out.dvi", "huge.dvi", "tiny.dvi", "none.dvi"}));
}

TEST(LeafNup, HelpNamesTheSignatureAsBookletDoes) {
  RunResult r = Leaf({"booklet", "--help"});
  EXPECT_EQ(r.status, 0);
  // Booklet help must mention the equivalent "leaf pages --booklet=N" form and the short edge.
  EXPECT_NE(r.out.find("leaf pages --booklet=N"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("short edge"), std::string::npos) << r.out;
  r = Leaf({"nup", "-h"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.starts_with("Usage: leaf nup")) << r.out;
}

}  // namespace
