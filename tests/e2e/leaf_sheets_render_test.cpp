// leaf nup and leaf booklet as a driver draws them: dvisvgm renders the
// source file and the sheets, each whole, and every sheet must draw its
// cells' source pages, each scaled by s and moved to its place in its cell,
// within 0.01bp (dvisvgm prints six decimals; the bound covers the rounding
// of movements to whole DVI units).
//
// Where a page goes is worked out here from the sheet alone, as a user would
// measure it: the cells share the sheet less the margins and gaps, the
// largest page scaled by s fits its cell, centred; s is the output's
// magnification over the input's, and the largest whole magnification that
// fits. dvisvgm puts the DVI origin a true inch from the sheet's corner and
// draws a page's distances magnified, so a point at x from the source
// page's origin lands at s * (72 + x) + X - 72 from the sheet's origin, X
// being the page's corner on the sheet (bp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "dvibuilder.h"
#include "dvicheck.h"
#include "leaf_orders.h"
#include "render.h"
#include "run.h"

namespace {

using namespace dvitest;
using leaftest::Booklet;
using leaftest::Range;

constexpr double kMm = 72 / 25.4, kIn = 72, kPt = 72 / 72.27;
constexpr double kA4W = 210 * kMm, kA4H = 297 * kMm;

RunResult Leaf(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"leaf"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(LEAF_PATH, argv, {});
}

std::string Corpus(const std::string& name) { return std::string(TESTDATA_DIR) + "/corpus/" + name; }
std::string Formats(const std::string& name) { return std::string(TESTDATA_DIR) + "/fmt/" + name; }

// DVI units (TeX's sp) of a true big point at magnification `mag`.
int32_t Sp(double bp, int32_t mag = 1000) { return static_cast<int32_t>(std::lround(bp / kPt * 65536 * 1000 / mag)); }

// `pages` pages at magnification `mag`, each `w` x `h` bp: a 10bp square
// rule in each corner of the page, and glyphs at places that differ from
// page to page, one of them coloured.
Bytes MarkedPages(int pages, int32_t mag = 1000, double w = kA4W, double h = kA4H) {
  DviBuilder b;
  b.Pre(25400000, 473628672, mag).FntDef(0, 0, 655360, 655360, "", "cmr10");
  const int32_t side = Sp(10, mag);
  for (int p = 1; p <= pages; ++p) {
    b.Bop({p});
    for (double x : {0.0, w - 10})
      for (double y : {10.0, h}) {
        b.Push().Right(Sp(x - kIn, mag)).Down(Sp(y - kIn, mag)).Rule(side, side, true).Pop();
      }
    b.Push().Right(Sp(20 * p, mag)).Down(Sp(30 + 15 * p, mag)).Fnt(0).Char('A' + p % 26);
    b.Special("color push rgb 1 0 0").Char('x').Special("color pop").Pop();
    b.Push().Right(Sp(w / 2, mag)).Down(Sp(h - 2 * kIn - 5 * p, mag)).Fnt(0).Char('0' + p % 10).Pop();
    b.Eop();
  }
  b.Post({.stack = 1});
  return b.Take();
}

struct Sheet {
  double width, height;
};
constexpr Sheet kA4{kA4W, kA4H}, kA4Across{kA4H, kA4W}, kLetter{8.5 * kIn, 11 * kIn};

struct Layout {
  Sheet sheet;
  int columns, rows;
  bool byColumns = false;
  double gap = 0, margin = 0;  // bp
};

// Where a source page is drawn: its size (the sheet the renderer gives it,
// or A4 for pages that state none), and whether its background is
// painted (neither none nor white).
struct SourcePage {
  double width, height;
  std::string background;
};

std::vector<SourcePage> SourcePages(const Rendering& source, bool statesPaper) {
  std::vector<SourcePage> pages;
  for (const SvgPage& p : source.pages) {
    const std::string b = p.background == "#fff" || p.background == "#ffffff" ? "" : p.background;
    pages.push_back(statesPaper ? SourcePage{p.width, p.height, b} : SourcePage{kA4W, kA4H, b});
  }
  return pages;
}

// The sheets that a layout of `cells` (source pages, 0 for a blank) should
// draw: first each cell's background, a rule the cell's size; then the
// frames; then every page scaled by s, centred in its cell.
std::vector<SvgPage> WantSheets(const Rendering& source, const std::vector<SourcePage>& sizes,
                                const std::vector<int>& cells, const Layout& l, double s, bool frames) {
  const double cellW = (l.sheet.width - 2 * l.margin - (l.columns - 1) * l.gap) / l.columns;
  const double cellH = (l.sheet.height - 2 * l.margin - (l.rows - 1) * l.gap) / l.rows;
  const size_t perSheet = static_cast<size_t>(l.columns * l.rows);
  std::vector<SvgPage> sheets;
  for (size_t first = 0; first < cells.size(); first += perSheet) {
    const size_t last = std::min(cells.size(), first + perSheet);
    SvgPage sheet, pages;
    sheet.width = l.sheet.width;
    sheet.height = l.sheet.height;
    std::vector<SvgRule> frameRules;
    for (size_t k = first; k < last; ++k) {
      const size_t cell = k - first;
      const size_t column = l.byColumns ? cell / l.rows : cell % l.columns;
      const size_t row = l.byColumns ? cell % l.rows : cell / l.columns;
      // The sheet's corner is at (-72, -72), a true inch from the origin.
      const double cellX = l.margin + column * (cellW + l.gap), cellY = l.margin + row * (cellH + l.gap);
      if (frames) {
        const double t = 0.4 * kPt;
        for (const SvgRule& r : {SvgRule{cellX, cellY, cellW, t, "#000", ""},
                                 SvgRule{cellX, cellY + cellH - t, cellW, t, "#000", ""},
                                 SvgRule{cellX, cellY, t, cellH, "#000", ""},
                                 SvgRule{cellX + cellW - t, cellY, t, cellH, "#000", ""}})
          frameRules.push_back({r.x - kIn, r.y - kIn, r.width, r.height, r.fill, ""});
      }
      if (cells[k] == 0) continue;
      const SourcePage& page = sizes[static_cast<size_t>(cells[k] - 1)];
      if (!page.background.empty())
        sheet.rules.push_back({cellX - kIn, cellY - kIn, cellW, cellH, page.background, ""});
      const double x = cellX + (cellW - s * page.width) / 2, y = cellY + (cellH - s * page.height) / 2;
      DrawPlaced(source.pages[static_cast<size_t>(cells[k] - 1)], {s, x + (s - 1) * kIn, y + (s - 1) * kIn},
                 &pages);
    }
    sheet.rules.insert(sheet.rules.end(), frameRules.begin(), frameRules.end());
    DrawPlaced(pages, {}, &sheet);
    sheets.push_back(sheet);
  }
  return sheets;
}

struct Case {
  std::string what;
  std::string input;                 // a file of the corpus, or "" for MarkedPages
  int pages = 0;                     // MarkedPages(pages, mag)
  int32_t mag = 1000;
  std::vector<std::string> options;  // after "leaf nup IN" or "leaf booklet IN"
  Layout layout;
  std::vector<int> cells;
  bool frames = false;
  bool statesPaper = false;  // the source's pages state their paper size
};

void Check(const Case& c, const TempDir& dir) {
  std::string in = c.input;
  if (in.empty()) {
    in = dir.File(c.what + ".in.dvi");
    WriteFileBytes(in, MarkedPages(c.pages, c.mag));
  }
  const std::string out = dir.File(c.what + ".out.dvi");
  std::vector<std::string> args = c.options;
  args.insert(args.begin() + 1, in);
  args.insert(args.end(), {"-o", out});
  const RunResult r = Leaf(args);
  ASSERT_EQ(r.status, 0) << c.what << ": " << r.err;
  ASSERT_EQ(r.err, "") << c.what;

  DviFile source, sheets;
  ASSERT_EQ(CheckDvi(ReadFileBytes(in), &source, DviAccept::kVariants), "") << c.what;
  ASSERT_EQ(CheckDvi(ReadFileBytes(out), &sheets, DviAccept::kVariants), "") << c.what;
  // The variant's identifications: every page is there, dir and all.
  EXPECT_EQ(sheets.id, source.id) << c.what;
  EXPECT_EQ(sheets.postPostId, source.postPostId) << c.what;
  Rendering want, got;
  ASSERT_EQ(RenderFile(in, &want), "") << c.what;
  ASSERT_EQ(RenderFile(out, &got), "") << c.what;
  const std::vector<SourcePage> sizes = SourcePages(want, c.statesPaper);

  // s: the largest whole magnification at which the largest page fits its
  // cell (the largest width and the largest height of the pages placed).
  const double s = static_cast<double>(sheets.mag) / source.mag;
  const Layout& l = c.layout;
  const double cellW = (l.sheet.width - 2 * l.margin - (l.columns - 1) * l.gap) / l.columns;
  const double cellH = (l.sheet.height - 2 * l.margin - (l.rows - 1) * l.gap) / l.rows;
  double pageW = 0, pageH = 0;
  for (int p : c.cells)
    if (p != 0) {
      pageW = std::max(pageW, sizes[static_cast<size_t>(p - 1)].width);
      pageH = std::max(pageH, sizes[static_cast<size_t>(p - 1)].height);
    }
  const double fit = std::min(cellW / pageW, cellH / pageH);
  EXPECT_LE(s, fit + 1e-9) << c.what;
  EXPECT_GT((sheets.mag + 1.0) / source.mag, fit) << c.what;

  const std::vector<SvgPage> sheetsWanted = WantSheets(want, sizes, c.cells, l, s, c.frames);
  ASSERT_EQ(got.pages.size(), sheetsWanted.size()) << c.what;
  for (size_t k = 0; k < sheetsWanted.size(); ++k)
    EXPECT_EQ(ComparePages(sheetsWanted[k], got.pages[k], {.tolerance = 0.01}), "")
        << c.what << ": sheet " << k + 1;
}

TEST(LeafNupRendered, EveryPageDrawsScaledInItsCell) {
  REQUIRE_DVISVGM();
  TempDir dir;
  const Layout twoAcross{kA4Across, 2, 1}, fourUp{kA4, 2, 2};
  const std::vector<Case> cases = {
      {"2x1", "", 5, 1000, {"nup", "--grid", "2x1"}, twoAcross, Range(1, 5)},
      {"1x2", "", 4, 1000, {"nup", "--grid", "1x2"}, {kA4, 1, 2}, Range(1, 4)},
      {"2x2-letter-columns", "", 6, 1000, {"nup", "--grid", "2x2", "--sheet", "letter", "--order", "columns"},
       {kLetter, 2, 2, true}, Range(1, 6)},
      {"4x2-landscape-gap-margin", "", 9, 1000,
       {"nup", "--grid", "4x2", "--sheet", "a4-landscape", "--gap", "4mm", "--margin", "0.5in"},
       {kA4Across, 4, 2, false, 4 * kMm, 36}, Range(1, 9)},
      {"3x3-fewer-pages-framed", "", 4, 1000, {"nup", "--grid", "3x3", "--sheet", "300x400mm", "--frame"},
       {{300 * kMm, 400 * kMm}, 3, 3}, Range(1, 4), true},
      {"2x2-mag2000", "", 5, 2000, {"nup", "--grid", "2x2", "--sheet", "a4"}, fourUp, Range(1, 5)},
      {"2x2-blanks", "", 4, 1000, {"nup", "--grid", "2x2", "--sheet", "a4", "-p", "blank,2,blank,blank,4,1"},
       fourUp, {0, 2, 0, 0, 4, 1}},
      {"latexlike-2x2", Corpus("latexlike.dvi"), 0, 1000, {"nup", "--grid", "2x2", "--sheet", "a4"}, fourUp,
       Range(1, 29)},
      {"booklet-1", "", 1, 1000, {"booklet"}, twoAcross, Booklet(Range(1, 1))},
      {"booklet-4", "", 4, 1000, {"booklet"}, twoAcross, Booklet(Range(1, 4))},
      {"booklet-5", "", 5, 1000, {"booklet", "--sheet", "a3"}, {{420 * kMm, 297 * kMm}, 2, 1}, Booklet(Range(1, 5))},
      {"booklet-8", "", 8, 1000, {"booklet", "--sheet", "letter"}, {{11 * kIn, 8.5 * kIn}, 2, 1},
       Booklet(Range(1, 8))},
      {"booklet-13", "", 13, 1000, {"booklet"}, twoAcross, Booklet(Range(1, 13))},
      {"booklet-16-signatures", "", 16, 1000, {"booklet", "--signature", "8"}, twoAcross, Booklet(Range(1, 16), 8)},
      {"booklet-13-signatures", "", 13, 1000, {"booklet", "--signature=8"}, twoAcross, Booklet(Range(1, 13), 8)},
      {"latexlike-booklet", Corpus("latexlike.dvi"), 0, 1000, {"booklet"}, twoAcross, Booklet(Range(1, 29))},
      // Pages of two sizes (5.5 x 8.5in, then 8.5 x 5.5in), coloured, on a
      // background from page 2 on: cells sized for 8.5 x 8.5in (the default
      // sheet is that size too), each page in the colours its source page
      // had, whatever came before it.
      {"docstate-2x2-framed", Corpus("docstate.dvi"), 0, 1000, {"nup", "--grid", "2x2", "--frame"},
       {{8.5 * kIn, 8.5 * kIn}, 2, 2}, Range(1, 5), true, true},
      {"docstate-reversed", Corpus("docstate.dvi"), 0, 1000, {"nup", "--grid", "2x1", "-p", "last-1", "--sheet", "a3-landscape"},
       {{420 * kMm, 297 * kMm}, 2, 1}, {5, 4, 3, 2, 1}, false, true},
      {"docstate-booklet", Corpus("docstate.dvi"), 0, 1000, {"booklet"}, {{8.5 * kIn, 8.5 * kIn}, 2, 1},
       Booklet(Range(1, 5)), false, true},
      // pTeX's pages in vertical and down-to-up direction, and XeTeX's
      // native fonts and glyphs.
      {"ptex-2x2", Formats("syn/syn-ptex-3p.dvi"), 0, 1000, {"nup", "--grid", "2x2", "--sheet", "a4"}, fourUp,
       Range(1, 3)},
      {"xdv-booklet", Formats("syn/syn-xdv7-3p.xdv"), 0, 1000, {"booklet", "--sheet", "a4"}, twoAcross,
       Booklet(Range(1, 3))},
      {"xdv-2x1", Formats("real/tectonic-otf_basic.xdv"), 0, 1000, {"nup", "--grid", "2x1"}, twoAcross, {1}},
  };
  for (const Case& c : cases) Check(c, dir);
}

}  // namespace
