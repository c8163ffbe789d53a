// Sheets of several pages: the grid fitted, the magnification, where each
// page and cell goes, and the layouts that cannot be made.
#include "nup.h"

#include <gtest/gtest.h>

#include <cmath>

namespace dvitk {
namespace {

constexpr double kMm = 72 / 25.4;
constexpr double kA4W = 210 * kMm, kA4H = 297 * kMm;

SheetRequest Request(double sheetW, double sheetH, int32_t columns, int32_t rows, double pageW = kA4W,
                     double pageH = kA4H) {
  SheetRequest r;
  r.sheetWidth = sheetW;
  r.sheetHeight = sheetH;
  r.columns = columns;
  r.rows = rows;
  r.pageWidth = pageW;
  r.pageHeight = pageH;
  return r;
}

SheetLayout LayOut(const SheetRequest& r) {
  SheetLayout l;
  EXPECT_EQ(LayOutSheet(r, &l), LayoutFault::None);
  return l;
}

TEST(Nup, MagnificationIsTheLargestWholeFit) {
  const struct {
    SheetRequest request;
    int32_t mag;
  } cases[] = {
      {Request(kA4H, kA4W, 2, 1), 707},                  // two A4 pages on A4 landscape: 1/sqrt(2)
      {Request(kA4W, kA4H, 2, 2), 500},                  // four on A4
      {Request(2 * kA4W, kA4H, 2, 1), 1000},             // two on A3 landscape: exactly 1 despite rounding
      {Request(kA4W, kA4H, 1, 1, kA4W / 2, kA4H / 2), 2000},  // small pages grow
      {Request(kA4W, kA4H, 3, 3), 333},
      {Request(4 * kA4W, 2 * kA4H, 4, 2), 1000},
  };
  for (const auto& c : cases) {
    const SheetLayout l = LayOut(c.request);
    EXPECT_EQ(l.mag, c.mag) << c.request.columns << "x" << c.request.rows;
    EXPECT_DOUBLE_EQ(l.scale, c.mag / 1000.0);
    EXPECT_LE(l.scale * c.request.pageWidth, l.cellWidth + 1e-9);
    EXPECT_LE(l.scale * c.request.pageHeight, l.cellHeight + 1e-9);
  }
  // The scale is the output's magnification over the input's.
  SheetRequest r = Request(kA4H, kA4W, 2, 1);
  r.inputMag = 2000;
  EXPECT_EQ(LayOut(r).mag, 1414);
  EXPECT_DOUBLE_EQ(LayOut(r).scale, 0.707);
}

TEST(Nup, GapsAndMarginsShrinkTheCells) {
  SheetRequest r = Request(300, 200, 2, 2, 100, 100);
  r.gap = 10;
  r.margin = 20;
  const SheetLayout l = LayOut(r);
  EXPECT_DOUBLE_EQ(l.cellWidth, (300 - 40 - 10) / 2.0);
  EXPECT_DOUBLE_EQ(l.cellHeight, (200 - 40 - 10) / 2.0);
  EXPECT_EQ(l.mag, 750);
  const SheetPoint corners[] = {{20, 20}, {155, 20}, {20, 105}, {155, 105}};
  for (int32_t cell = 0; cell < 4; ++cell) {
    EXPECT_DOUBLE_EQ(CellCorner(l, cell).x, corners[cell].x) << cell;
    EXPECT_DOUBLE_EQ(CellCorner(l, cell).y, corners[cell].y) << cell;
  }
  // Down the columns first.
  r.byColumns = true;
  const SheetLayout c = LayOut(r);
  EXPECT_DOUBLE_EQ(CellCorner(c, 1).x, 20);
  EXPECT_DOUBLE_EQ(CellCorner(c, 1).y, 105);
  EXPECT_DOUBLE_EQ(CellCorner(c, 2).x, 155);
  EXPECT_DOUBLE_EQ(CellCorner(c, 2).y, 20);
}

TEST(Nup, PagesAreCentredInTheirCells) {
  const SheetLayout l = LayOut(Request(400, 200, 2, 1, 200, 100));  // cells 200 x 200, scale 1
  const SheetPoint big = PageCorner(l, 1, 200, 100);
  EXPECT_DOUBLE_EQ(big.x, 200);
  EXPECT_DOUBLE_EQ(big.y, 50);
  const SheetPoint small = PageCorner(l, 0, 100, 50);
  EXPECT_DOUBLE_EQ(small.x, 50);
  EXPECT_DOUBLE_EQ(small.y, 75);
}

TEST(Nup, MovesAreFromTheTrueInch) {
  // At scale 1 a page in the sheet's corner stays where it is; at scale 1/2
  // its origin, 1in into the page, goes to 1/2 in: a true inch back, which
  // is 2 in (145.54pt) in the output's units at magnification 500.
  const SheetLayout same = LayOut(Request(kA4W, kA4H, 1, 1));
  EXPECT_EQ(PageMove(same, 0, kA4W, kA4H).right, 0);
  EXPECT_EQ(PageMove(same, 0, kA4W, kA4H).down, 0);
  const SheetLayout half = LayOut(Request(kA4W, kA4H, 2, 2));
  ASSERT_EQ(half.mag, 500);
  EXPECT_EQ(PageMove(half, 0, kA4W, kA4H).right, -4736287);  // 72.27pt * 65536 * 1000 / 500 / 2
  EXPECT_EQ(PageMove(half, 0, kA4W, kA4H).down, -4736287);
  // The next cell is half a page's width further on the sheet, which at
  // half the size is the page's own width in DVI units.
  const int32_t step = PageMove(half, 1, kA4W, kA4H).right - PageMove(half, 0, kA4W, kA4H).right;
  EXPECT_NEAR(step, kA4W * 65536 * 72.27 / 72, 1);
}

TEST(Nup, CellAndFrameRules) {
  SheetRequest r = Request(300, 200, 3, 2, 100, 100);
  const SheetLayout l = LayOut(r);  // 100 x 100 cells, scale 1
  const double unit = 65536 * 72.27 / 72;  // sp in a bp
  const DviRule cell = CellRule(l, 4);     // row 1, column 1
  EXPECT_EQ(cell.at.right, std::llround((100 - 72) * unit));
  EXPECT_EQ(cell.at.down, std::llround((200 - 72) * unit));
  EXPECT_EQ(cell.width, std::llround(100 * unit));
  // Neighbours share their edge exactly.
  const DviRule next = CellRule(l, 5);
  EXPECT_EQ(cell.at.right + cell.width, next.at.right);
  DviRule frame[4];
  FrameRules(l, 4, frame);
  const int32_t t = std::llround(0.4 * 65536);
  for (const DviRule& f : frame) {
    // Inside the cell: left/right edges and top/bottom within it.
    EXPECT_GE(f.at.right, cell.at.right);
    EXPECT_LE(f.at.right + f.width, cell.at.right + cell.width);
    EXPECT_LE(f.at.down, cell.at.down);
    EXPECT_GE(f.at.down - f.height, cell.at.down - cell.height);
    EXPECT_TRUE(f.height == t || f.width == t);
  }
}

TEST(Nup, LayoutsThatCannotBeMade) {
  const struct {
    SheetRequest request;
    LayoutFault fault;
  } cases[] = {
      {[] { auto r = Request(100, 100, 2, 1, 10, 10); r.margin = 50; return r; }(), LayoutFault::NoRoom},
      {[] { auto r = Request(100, 100, 3, 1, 10, 10); r.gap = 50; return r; }(), LayoutFault::NoRoom},
      {Request(100, 100, 1, 1, 1e6, 1e6), LayoutFault::MagZero},  // 1/10000 of 1000
      {[] { auto r = Request(100, 100, 1, 1, 10, 10); r.inputMag = 300000000; return r; }(), LayoutFault::MagTooLarge},
      {[] { auto r = Request(100, 100, 1, 1, 10, 10); r.inputMag = 0; return r; }(), LayoutFault::BadUnits},
      {[] { auto r = Request(100, 100, 1, 1, 10, 10); r.num = -1; return r; }(), LayoutFault::BadUnits},
      // A magnification of 1 makes the sheet 1000 times as many DVI units.
      {Request(50000, 50000, 1, 1, 49000000, 49000000), LayoutFault::TooFar},
  };
  for (const auto& c : cases) {
    SheetLayout l;
    EXPECT_EQ(LayOutSheet(c.request, &l), c.fault) << static_cast<int>(c.fault);
  }
}

TEST(Nup, FittingSheetTurnsOnlyWhenThePagesComeOutLarger) {
  const PaperSize a4 = A4Paper();
  EXPECT_EQ(PaperSizeSpecial(FittingSheet(a4, Request(0, 0, 2, 1))), "papersize=297mm,210mm");
  EXPECT_EQ(PaperSizeSpecial(FittingSheet(a4, Request(0, 0, 1, 2))), "papersize=210mm,297mm");
  EXPECT_EQ(PaperSizeSpecial(FittingSheet(a4, Request(0, 0, 2, 2))), "papersize=210mm,297mm");
  EXPECT_EQ(PaperSizeSpecial(FittingSheet(a4, Request(0, 0, 4, 2))), "papersize=297mm,210mm");
  EXPECT_EQ(PaperSizeSpecial(FittingSheet(a4, Request(0, 0, 3, 3))), "papersize=210mm,297mm");
  // Landscape pages two up stay on a landscape sheet.
  EXPECT_EQ(PaperSizeSpecial(FittingSheet(Turned(a4), Request(0, 0, 2, 1, kA4H, kA4W))), "papersize=297mm,210mm");
}

}  // namespace
}  // namespace dvitk
