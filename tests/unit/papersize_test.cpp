// Lengths and sheet sizes from the command line, and the sizes paper
// specials give a page.
#include "papersize.h"

#include <gtest/gtest.h>

#include <string>

namespace dvitk {
namespace {

// Big points per millimetre: 72 bp to the inch and 25.4 mm to the inch, so 5mm is 5 * 72 / 25.4,
// about 14.17 bp.
constexpr double kMm = 72 / 25.4;

// Each accepted text gives its length in big points and keeps its text as written. A bare "0" is
// the only length taken without a unit, and it is written back as "0bp". A printer's point is
// 72/72.27 bp, so 12pt is about 11.955 bp.
TEST(Papersize, Lengths) {
  const struct {
    const char* text;
    double bp;
    const char* written;
  } good[] = {
      {"0", 0, "0bp"},         {"12pt", 12 * 72 / 72.27, "12pt"}, {"10bp", 10, "10bp"},
      {"5mm", 5 * kMm, "5mm"}, {"1.5cm", 15 * kMm, "1.5cm"},     {"0.5in", 36, "0.5in"},
      {".5in", 36, ".5in"},    {"0mm", 0, "0mm"},
  };
  for (const auto& c : good) {
    Length l;
    ASSERT_TRUE(ParseLength(c.text, &l)) << c.text;
    EXPECT_NEAR(l.bp, c.bp, 1e-9) << c.text;
    EXPECT_EQ(l.text, c.written);
  }
  // Refused: no digits or no unit, a sign, a space, an uppercase unit, pc (which paper specials do
  // accept), a trailing dot, two dots, trailing text, an exponent and inf.
  for (const char* bad : {"", "5", "mm", "-5mm", "5 mm", "5MM", "5pc", "5.mm", "1.2.3mm", "5mmx", "1e3mm", "inf"}) {
    Length l;
    EXPECT_FALSE(ParseLength(bad, &l)) << bad;
  }
}

// Named sheets use lowercase names, and "-landscape" swaps width and height. A WxH size needs a
// unit on each side. The special states each side in the unit it was given in, so "letter" gives
// inches and "a4" gives millimetres.
TEST(Papersize, SheetSizes) {
  const struct {
    const char* text;
    double width, height;  // bp
    const char* special;
  } good[] = {
      {"a4", 210 * kMm, 297 * kMm, "papersize=210mm,297mm"},
      {"a4-landscape", 297 * kMm, 210 * kMm, "papersize=297mm,210mm"},
      {"a3", 297 * kMm, 420 * kMm, "papersize=297mm,420mm"},
      {"a5", 148 * kMm, 210 * kMm, "papersize=148mm,210mm"},
      {"letter", 612, 792, "papersize=8.5in,11in"},
      {"legal-landscape", 1008, 612, "papersize=14in,8.5in"},
      {"tabloid", 792, 1224, "papersize=11in,17in"},
      {"210x297mm", 210 * kMm, 297 * kMm, "papersize=210mm,297mm"},
      {"8.5inx11in", 612, 792, "papersize=8.5in,11in"},
      {"400ptx200bp", 400 * 72 / 72.27, 200, "papersize=400pt,200bp"},
  };
  for (const auto& c : good) {
    PaperSize p;
    ASSERT_TRUE(ParsePaperSize(c.text, &p)) << c.text;
    EXPECT_NEAR(p.width.bp, c.width, 1e-9) << c.text;
    EXPECT_NEAR(p.height.bp, c.height, 1e-9) << c.text;
    EXPECT_EQ(PaperSizeSpecial(p), c.special);
  }
  // Refused: an uppercase or unknown name, a side with no unit, a zero side, a third side, a comma
  // between the sides, and "-landscape" after an explicit size.
  for (const char* bad : {"", "a6", "A4", "a4-portrait", "-landscape", "a4landscape", "210x297", "210mmx", "x297mm",
                          "0x297mm", "210mmx0mm", "210x297mmx5mm", "210mm,297mm", "210x297mm-landscape"}) {
    PaperSize p;
    EXPECT_FALSE(ParsePaperSize(bad, &p)) << bad;
  }
  EXPECT_EQ(PaperSizeSpecial(A4Paper()), "papersize=210mm,297mm");
  EXPECT_EQ(PaperSizeSpecial(Turned(A4Paper())), "papersize=297mm,210mm");
}

// A papersize special keeps its lengths at any magnification; mag 2000 still gives 396 bp for
// 5.5in. "true" units are written without "true". A pica is 12pt and a didot point is 1238/1157
// pt. A pdf:pagesize length is scaled by mag/1000, so 100bp at mag 2000 gives 200 bp. That special
// takes its keys in any order and ignores xoffset.
TEST(Papersize, SizeOfAPaperSpecial) {
  const struct {
    const char* text;
    int32_t mag;
    double width, height;  // bp
    const char* written;   // as a papersize special states it
  } good[] = {
      {"papersize=400pt,200pt", 1000, 400 * 72 / 72.27, 200 * 72 / 72.27, "papersize=400pt,200pt"},
      {"papersize=5.5in,8.5in", 2000, 396, 612, "papersize=5.5in,8.5in"},  // never magnified
      {"papersize=5.5truein,8.5truein", 1000, 396, 612, "papersize=5.5in,8.5in"},
      {"  papersize 210mm, 297mm", 1000, 210 * kMm, 297 * kMm, "papersize=210mm,297mm"},
      {"papersize=1pc,2dd", 1000, 12 * 72 / 72.27, 2 * 1238.0 / 1157 * 72 / 72.27, "papersize=1pc,2dd"},
      {"pdf:pagesize width 100bp height 50bp", 1000, 100, 50, "papersize=100bp,50bp"},
      {"pdf:pagesize height 50 bp xoffset 1in width 100bp", 2000, 200, 100, "papersize=200bp,100bp"},
  };
  for (const auto& c : good) {
    const std::string text = c.text;
    PaperSize p;
    // The function takes unsigned bytes, so the string's storage is viewed through a cast with its
    // size.
    ASSERT_TRUE(PaperSpecialSize({reinterpret_cast<const unsigned char*>(text.data()), text.size()}, c.mag, &p))
        << c.text;
    EXPECT_NEAR(p.width.bp, c.width, 1e-9) << c.text;
    EXPECT_NEAR(p.height.bp, c.height, 1e-9) << c.text;
    EXPECT_EQ(PaperSizeSpecial(p), c.written);
  }
  // Refused: a named size, one side only, a zero or negative side, unitless sides, a pdf:pagesize
  // missing its height or using a keyword, an unrelated special, empty text and an unknown unit.
  for (const char* bad : {"papersize=a4", "papersize=210mm", "papersize=0pt,10pt", "papersize=-10pt,20pt",
                          "papersize=10,20", "pdf:pagesize width 100bp", "pdf:pagesize default",
                          "pdf:pagesize a4", "landscape", "color push rgb 1 0 0", "", "papersize=10pt,20xx"}) {
    const std::string text = bad;
    PaperSize p;
    EXPECT_FALSE(PaperSpecialSize({reinterpret_cast<const unsigned char*>(text.data()), text.size()}, 1000, &p))
        << bad;
  }
}

}  // namespace
}  // namespace dvitk
