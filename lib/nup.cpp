// Pages laid out on sheets.

#include "nup.h"

#include <algorithm>
#include <cmath>

namespace dvitk {
namespace {

// The drivers put a page's origin one true inch from the sheet's top left corner.
constexpr double kInch = 72;  // bp
constexpr double kMaxParameter = 2147483647.0;

// A magnification is rounded down to a whole number: a fit that comes out
// a hair below one through rounding in the arithmetic still counts.
constexpr double kFitSlack = 1e-6;

// A cell is the sheet less two margins and the gaps between cells, shared out evenly. For example,
// an 842 x 595 sheet with margin 10, gap 10, 2 columns and 1 row gives 406 x 575 cells. A 595 x
// 842 page then fits at min(0.6824, 0.6829) = 0.6824.
double Fit(const SheetRequest& r, double sheetWidth, double sheetHeight, double* cellWidth, double* cellHeight) {
  *cellWidth = (sheetWidth - 2 * r.margin - (r.columns - 1) * r.gap) / r.columns;
  *cellHeight = (sheetHeight - 2 * r.margin - (r.rows - 1) * r.gap) / r.rows;
  // Written as !(x > 0) so that a NaN also counts as no room.
  if (!(*cellWidth > 0) || !(*cellHeight > 0)) return 0;
  return std::min(*cellWidth / r.pageWidth, *cellHeight / r.pageHeight);
}

// One unit of headroom is left for llround rounding up in Units.
bool Fits32(double units) { return std::fabs(units) <= kMaxParameter - 1; }

int32_t Units(const SheetLayout& l, double bp) { return static_cast<int32_t>(std::llround(bp * l.unitsPerBp)); }

}  // namespace

LayoutFault LayOutSheet(const SheetRequest& r, SheetLayout* out) {
  SheetLayout l;
  l.request = r;
  // These are divisors in the scale and unit computations below, so they are checked first.
  if (r.inputMag <= 0 || r.num <= 0 || r.den <= 0) return LayoutFault::BadUnits;
  const double fit = Fit(r, r.sheetWidth, r.sheetHeight, &l.cellWidth, &l.cellHeight);
  if (!(fit > 0)) return LayoutFault::NoRoom;
  // With fit 0.6824 and inputMag 1000, mag is floor(682.4) = 682 and the scale is 0.682.
  const double mag = std::floor(fit * r.inputMag + kFitSlack);
  if (mag < 1) return LayoutFault::MagZero;
  if (mag > kMaxParameter) return LayoutFault::MagTooLarge;
  l.mag = static_cast<int32_t>(mag);
  l.scale = mag / r.inputMag;
  // DVI units in a true big point: 0.0254 / 72 m over num / den * 10^-7 m.
  l.unitsPerBp = 254000.0 * r.den / (72.0 * r.num) * 1000.0 / mag;
  // Every movement lies between those to the sheet's corners; the sheet's
  // size bounds every rule's.
  const double shift = (l.scale - 1) * kInch;
  // These are the extreme values PageMove and CellRule can produce for pages and cells inside the
  // sheet.
  for (double bp : {shift, r.sheetWidth + shift, r.sheetHeight + shift, r.sheetWidth - kInch, r.sheetHeight - kInch,
                    -kInch, r.sheetWidth, r.sheetHeight})
    if (!Fits32(bp * l.unitsPerBp)) {
      *out = l;
      // The layout is still stored so the caller can report what did not fit.
      return LayoutFault::TooFar;
    }
  *out = l;
  return LayoutFault::None;
}

PaperSize FittingSheet(const PaperSize& page, const SheetRequest& grid) {
  double w = 0, h = 0;
  const double asIs = Fit(grid, page.width.bp, page.height.bp, &w, &h);
  const double turned = Fit(grid, page.height.bp, page.width.bp, &w, &h);
  // w and h are only scratch. On a tie the sheet is kept as it is.
  return turned > asIs ? Turned(page) : page;
}

SheetPoint CellCorner(const SheetLayout& l, int32_t cell) {
  const SheetRequest& r = l.request;
  // With 2 columns and 3 rows, cell 3 lies at column 1, row 0 when filling by columns, and at
  // column 1, row 1 when filling by rows.
  const int32_t column = r.byColumns ? cell / r.rows : cell % r.columns;
  const int32_t row = r.byColumns ? cell % r.rows : cell / r.columns;
  return {r.margin + column * (l.cellWidth + r.gap), r.margin + row * (l.cellHeight + r.gap)};
}

SheetPoint PageCorner(const SheetLayout& l, int32_t cell, double pageWidth, double pageHeight) {
  const SheetPoint c = CellCorner(l, cell);
  return {c.x + (l.cellWidth - l.scale * pageWidth) / 2, c.y + (l.cellHeight - l.scale * pageHeight) / 2};
}

DviMove PageMove(const SheetLayout& l, int32_t cell, double pageWidth, double pageHeight) {
  const SheetPoint p = PageCorner(l, cell, pageWidth, pageHeight);
  const double shift = (l.scale - 1) * kInch;
  return {Units(l, p.x + shift), Units(l, p.y + shift)};
}

DviRule CellRule(const SheetLayout& l, int32_t cell) {
  const SheetPoint c = CellCorner(l, cell);
  // Each edge rounded once, so that neighbouring cells meet where they should.
  const int32_t left = Units(l, c.x - kInch), right = Units(l, c.x + l.cellWidth - kInch);
  const int32_t top = Units(l, c.y - kInch), bottom = Units(l, c.y + l.cellHeight - kInch);
  // A rule is placed by its bottom left corner, and down is positive, so the height is bottom -
  // top.
  return {{left, bottom}, bottom - top, right - left};
}

void FrameRules(const SheetLayout& l, int32_t cell, DviRule out[4]) {
  const DviRule box = CellRule(l, cell);
  // The frame is at least one unit thick and never thicker than the cell.
  const int32_t t = std::max<int32_t>(1, std::min({Units(l, kFrameThickness), box.height, box.width}));
  const int32_t left = box.at.right, bottom = box.at.down;
  const int32_t top = bottom - box.height, right = left + box.width;
  // The top rule's bottom edge sits t below the cell's top, so it stays inside the cell.
  out[0] = {{left, top + t}, t, box.width};
  out[1] = {{left, bottom}, t, box.width};
  out[2] = {{left, bottom}, box.height, t};
  out[3] = {{right - t, bottom}, box.height, t};
}

}  // namespace dvitk
