// Lengths and paper sizes: as a user gives them on the command line (5mm,
// 0.5in, a4-landscape, 210x297mm) and as a page's paper special states
// them (papersize=W,H; pdf:pagesize width W height H).
//
// A length keeps its value in big points (1/72 in, the unit of PDF and
// PostScript and of dvisvgm's SVG) and its text as written ("210mm"), so
// that a size given in millimetres is written back into a papersize special
// as it was given, not rounded through another unit.
//
// Like the rest of the library this neither prints nor exits.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace dvitk {

struct Length {
  double bp = 0;     // in big points
  std::string text;  // number and unit, as a papersize special takes it ("210mm")
};

struct PaperSize {
  Length width, height;
};

// The units a length on the command line may have, and their sizes in big
// points: pt (TeX's point, 1/72.27 in), bp, mm, cm, in.
inline constexpr const char* kLengthUnits = "pt, bp, mm, cm, in";

// A length: a number (digits, perhaps one decimal point with digits after
// it) and a unit of kLengthUnits; 0 needs no unit. False when `text` is not
// one.
bool ParseLength(std::string_view text, Length* out);

// A sheet size: a3, a4, a5, letter, legal, tabloid, each also with
// -landscape (width and height swapped); or WxH, two lengths (neither 0)
// each with its unit, or the unit once after H for both (210x297mm). False
// when `text` is not one.
bool ParsePaperSize(std::string_view text, PaperSize* out);

// The named sizes, for messages: "a3, a4, a5, letter, legal, tabloid".
inline constexpr const char* kPaperNames = "a3, a4, a5, letter, legal, tabloid";

// A4, the size of a page with no paper special in force.
PaperSize A4Paper();

// Width and height swapped.
inline PaperSize Turned(const PaperSize& p) { return {p.height, p.width}; }

// The special that states a sheet's size to the drivers, "papersize=W,H".
std::string PaperSizeSpecial(const PaperSize& p);

// The size a paper special gives a page, read as the drivers read it:
// papersize=W,H (or papersize W,H) as it is, pdf:pagesize width W height H
// (both keys needed, other keys skipped) magnified by mag / 1000 as the PDF
// driver magnifies it. Lengths are a number, then a unit (pt, bp, mm, cm,
// in, pc, dd, cc, sp), perhaps after "true". False for any other special,
// and for a size it cannot read or that is not positive.
bool PaperSpecialSize(std::span<const unsigned char> text, int32_t mag, PaperSize* out);

}  // namespace dvitk
