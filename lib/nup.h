// Several pages on one sheet: a grid of cells on a sheet, every page scaled
// by one factor and moved into its cell, in plain DVI.
//
// DVI has no command that scales, but its magnification scales every
// distance and font of a file: a page made at magnification m_in and
// written into a file of magnification m_out is drawn s = m_out / m_in
// times its size. The drivers (dvisvgm, the PDF driver) put the origin of
// every page 1 inch right of and below the sheet's top left corner at any
// magnification: the inch is a true inch, not magnified. A point that lay
// at x on its source sheet (x = 1in + h * m_in / 1000, h its DVI distance
// from the origin in true units) has to land at s * x + X on the output
// sheet, X being where the page's top left corner goes. Moving the page's
// content by d (right or down, in the output's DVI units) puts it at
// 1in + (d + h) * m_out / 1000, so
//
//   d = (X + (s - 1) * 1in) * 1000 / m_out        (in true DVI units)
//
// which PageMove works out for every page, centred in its cell. Sizes
// (sheets, cells, pages) are in big points, true sizes: drivers read a
// papersize special unmagnified.
//
// The magnification is one integer for the whole file: the scale is the
// largest m_out / m_in (m_out a whole number) at which the largest page
// fits its cell, and pages of other sizes share it.
//
// Like the rest of the library this neither prints nor exits.
#pragma once

#include <cstdint>

#include "papersize.h"

namespace dvitk {

// What a layout is asked for.
struct SheetRequest {
  double sheetWidth = 0, sheetHeight = 0;  // bp
  int32_t columns = 1, rows = 1;           // the grid
  bool byColumns = false;                  // cells filled down each column first, else along each row
  double gap = 0;                          // bp between neighbouring cells
  double margin = 0;                       // bp between the cells and the sheet's edges
  double pageWidth = 0, pageHeight = 0;    // bp: the largest page's size, which every cell holds
  int32_t inputMag = 1000;                 // the pages' magnification
  int32_t num = 25400000, den = 473628672; // the file's unit, num / den * 10^-7 m
};

struct SheetLayout {
  SheetRequest request;
  double cellWidth = 0, cellHeight = 0;  // bp
  int32_t mag = 0;                       // the output's magnification
  double scale = 0;                      // mag / inputMag
  double unitsPerBp = 0;                 // the output's DVI units in a big point of the sheet
};

enum class LayoutFault : uint8_t {
  None,
  NoRoom,          // the margins and gaps leave no room for a cell
  BadUnits,        // the input's num, den or magnification is not positive
  MagZero,         // the pages would be scaled to a magnification below 1
  MagTooLarge,     // to one above 2147483647
  TooFar,          // a movement or rule beyond what a DVI parameter holds
};

// Lays the grid out on the sheet and fits the pages. LayoutFault::None
// when it can be made; then every movement and rule of the sheet fits the
// format's 32-bit parameters. With TooFar, *out holds the layout that
// does not fit them.
LayoutFault LayOutSheet(const SheetRequest& request, SheetLayout* out);

// The sheet, of `page`'s size or turned, on which a grid shows its pages
// largest (turned only when that shows them larger).
PaperSize FittingSheet(const PaperSize& page, const SheetRequest& grid);

// The cells of one sheet, in the order they are filled.
inline int32_t CellsPerSheet(const SheetLayout& l) { return l.request.columns * l.request.rows; }

// The top left corner of cell `cell` (0 .. CellsPerSheet - 1) on the sheet, in bp.
struct SheetPoint {
  double x = 0, y = 0;
};
SheetPoint CellCorner(const SheetLayout& l, int32_t cell);

// Where a page of `pageWidth` x `pageHeight` bp, scaled, centred in cell
// `cell`, has its top left corner on the sheet (bp).
SheetPoint PageCorner(const SheetLayout& l, int32_t cell, double pageWidth, double pageHeight);

// The right and down movements, in the output's DVI units, that take the
// origin to where that page's origin goes (the formula above). A page no
// larger than the request's fits 32 bits by LayOutSheet's check.
struct DviMove {
  int32_t right = 0, down = 0;
};
DviMove PageMove(const SheetLayout& l, int32_t cell, double pageWidth, double pageHeight);

// A rule on the sheet: the movement from the origin to its bottom left
// corner, and its height and width, in the output's DVI units (put_rule's
// parameters).
struct DviRule {
  DviMove at;
  int32_t height = 0, width = 0;
};

// The whole cell, filled.
DviRule CellRule(const SheetLayout& l, int32_t cell);

// The cell's border: four rules of kFrameThickness (a true 0.4pt, TeX's
// default rule) inside its edges: top, bottom, left, right.
inline constexpr double kFrameThickness = 0.4 * 72 / 72.27;
void FrameRules(const SheetLayout& l, int32_t cell, DviRule out[4]);

}  // namespace dvitk
