// Specials recognised by their keywords: each driver's spellings, the
// settings a paper or background special replaces, and classification from
// a bounded view of the first bytes.
#include "specials.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dvitk {
namespace {

using K = SpecialKind;
using O = SpecialOp;

// Classifies the whole string as one complete special: the view covers every byte and the length
// passed equals its size, so neither bound cuts the text short. The cast is needed because the
// view is made of unsigned bytes.
SpecialClass Of(const std::string& text) {
  return ClassifySpecial({reinterpret_cast<const unsigned char*>(text.data()), text.size()},
                         static_cast<int64_t>(text.size()));
}

// Turns a class into "kind name/op number/slots" so that EXPECT_EQ compares kind, op and slots
// together and a failure prints all three readably. For example, {K::Colour, O::ColourPush} prints
// as "colour/" followed by the op's number and the slots value.
std::string Show(const SpecialClass& c) {
  return std::string(SpecialKindName(c.kind)) + "/" + std::to_string(static_cast<int>(c.op)) + "/" +
         std::to_string(c.slots);
}

// Both PDF page dimensions together, the slots that a papersize or a pagesize giving width and
// height replaces.
constexpr uint8_t kWH = kSlotPdfWidth | kSlotPdfHeight;

// Each driver spelling is checked against the class it should get. Blanks, tabs, case, a missing
// argument or a keyword running into more letters decide between a match and no match.
TEST(Specials, KeywordsAsTheDriversSpellThem) {
  struct Case {
    const char* text;
    // Cases that give only a kind and an op expect no slots. An empty {} expects the class of a
    // special that no keyword matches.
    SpecialClass want;
  };
  const Case cases[] = {
      // The colour stack.
      {"color push rgb 1 0 0", {K::Colour, O::ColourPush}},
      {"color push Red", {K::Colour, O::ColourPush}},
      {"color pop", {K::Colour, O::ColourPop}},
      {"color rgb 1 0 0", {K::Colour, O::ColourSet}},
      {"color gray 0", {K::Colour, O::ColourSet}},
      {"  color push rgb 1 0 0", {K::Colour, O::ColourPush}},  // the PDF driver skips blanks
      {"color\tpush cmyk 0 1 0 0", {K::Colour, O::ColourPush}},
      {"color", {}},                 // nothing to set
      {"color   ", {}},
      {"color push", {}},            // nothing to push
      {"colorx push rgb 1 0 0", {}},
      {"color:push rgb 1 0 0", {}},
      {"Color push rgb 1 0 0", {}},
      {"pdf:bcolor [1 0 0]", {K::Colour, O::PdfColourPush}},
      {"pdf:bc [1 0 0]", {K::Colour, O::PdfColourPush}},
      {"pdf:begincolor [1 0 0]", {K::Colour, O::PdfColourPush}},
      {"pdf:bgray 0.5", {K::Colour, O::PdfColourPush}},
      {"pdf:bg 0.5", {K::Colour, O::PdfColourPush}},  // a grey push, not a background
      {"pdf:begingray 0.5", {K::Colour, O::PdfColourPush}},
      {"pdf:ecolor", {K::Colour, O::PdfColourPop}},
      {"pdf:ec", {K::Colour, O::PdfColourPop}},
      {"pdf:endcolor", {K::Colour, O::PdfColourPop}},
      {"pdf:egray", {K::Colour, O::PdfColourPop}},
      {"pdf:eg", {K::Colour, O::PdfColourPop}},
      {"pdf:endgray", {K::Colour, O::PdfColourPop}},
      {"pdf:scolor [0 1 0]", {K::Colour, O::PdfColourSetTop}},
      {"pdf:sc [0 1 0]", {K::Colour, O::PdfColourSetTop}},
      {"pdf:setcolor [0 1 0]", {K::Colour, O::PdfColourSetTop}},
      {"pdf: bc [1 0 0]", {K::Colour, O::PdfColourPush}},  // white space after the colon
      {" pdf:bc[1 0 0]", {K::Colour, O::PdfColourPush}},
      {"pdf :bc [1 0 0]", {}},   // the pages' pdf: commands need "pdf:" as one word
      {"pdf:bcx [1 0 0]", {}},
      {"pdf:BC [1 0 0]", {}},
      // The background: dvisvgm reads it at the first byte only.
      {"background rgb 0 0 1", {K::Background, O::Background, kSlotSvgBackground | kSlotPdfBackground}},
      {" background rgb 0 0 1", {K::Background, O::Background, kSlotPdfBackground}},
      {"background", {}},
      {"backgroundcolor red", {}},
      {"pdf:bgcolor [0 0 1]", {K::Background, O::PdfBackground, kSlotPdfBackground}},
      {"pdf:bgc [0 0 1]", {K::Background, O::PdfBackground, kSlotPdfBackground}},
      {"pdf:bbc [0 0 1]", {K::Background, O::PdfBackground, kSlotPdfBackground}},
      {"pdf:bbg 0.5", {K::Background, O::PdfBackground, kSlotPdfBackground}},
      // Paper: dvisvgm reads "papersize=" and pdf:pagesize at the first byte,
      // the PDF driver both anywhere after white space and papersize without "=".
      {"papersize=200pt,100pt", {K::Paper, O::PaperSize, kSlotSvgPaper | kWH}},
      {"papersize 200pt,100pt", {K::Paper, O::PaperSize, kWH}},
      {" papersize=200pt,100pt", {K::Paper, O::PaperSize, kWH}},
      {"papersize='200pt,100pt'", {K::Paper, O::PaperSize, kSlotSvgPaper | kWH}},
      {"pdf:papersize=200pt,100pt", {K::Paper, O::PaperSize, kWH}},
      {"papersizes=200pt,100pt", {}},
      {"pdf:pagesize width 200pt height 100pt", {K::Paper, O::PdfPageSize, kSlotSvgPaper | kWH}},
      {"pdf: pagesize width 2in", {K::Paper, O::PdfPageSize, kSlotSvgPaper | kSlotPdfWidth}},
      {" pdf:pagesize width 200pt", {K::Paper, O::PdfPageSize, kSlotPdfWidth}},
      {"pdf : pagesize height 3 true cm", {K::Paper, O::PdfPageSize, kSlotPdfHeight}},
      {"pdf:pagesize width 10 bp height 1.5in", {K::Paper, O::PdfPageSize, kSlotSvgPaper | kWH}},
      {"pdf:pagesize xoffset 1in yoffset -1in", {K::Paper, O::PdfPageSize,
                                                kSlotSvgPaper | kSlotPdfXOffset | kSlotPdfYOffset}},
      {"pdf:pagesize default",
       {K::Paper, O::PdfPageSize, kSlotSvgPaper | kWH | kSlotPdfXOffset | kSlotPdfYOffset | kSlotLandscape}},
      // The PDF driver stops at a key it does not know or a length it cannot read.
      {"pdf:pagesize width 200pt bogus 3pt height 1pt", {K::Paper, O::PdfPageSize, kSlotSvgPaper | kSlotPdfWidth}},
      {"pdf:pagesize width abc height 1pt", {K::Paper, O::PdfPageSize, kSlotSvgPaper}},
      {"pdf:pagesize width 3furlongs", {K::Paper, O::PdfPageSize, kSlotSvgPaper}},
      {"landscape", {K::Paper, O::Landscape, kSlotLandscape}},
      {"  landscape", {K::Paper, O::Landscape, kSlotLandscape}},
      {"x:landscape", {K::Paper, O::Landscape, kSlotLandscape}},
      {"pdf:landscape", {K::Paper, O::Landscape, kSlotLandscape}},
      {"dvipdfmx : landscape", {K::Paper, O::Landscape, kSlotLandscape}},
      {"foo:landscape", {}},
      {"landscapes", {}},
      // The prologue.
      {"! /foo { 1 0 0 setrgbcolor } def", {K::Prologue, O::PrologueCode}},
      {"  !/foo 1 def", {K::Prologue, O::PrologueCode}},
      {"header=leafcorpus.pro", {K::Prologue, O::PrologueHeader}},
      {"header = leafcorpus.pro", {K::Prologue, O::PrologueHeader}},
      {"headers=leafcorpus.pro", {}},
      {"header", {}},
      {"! [ /Title (x) /DOCINFO pdfmark", {K::Prologue, O::PrologueCode}},
      // Document information and first-page settings.
      {"pdf:docinfo << /Title (x) >>", {K::DocInfo, O::DocInfo}},
      {"pdf:docview << /PageMode /UseOutlines >>", {K::DocInfo, O::DocView}},
      {"pdf:majorversion 2", {K::FirstPage, O::MajorVersion}},
      {"pdf:minorversion 7", {K::FirstPage, O::MinorVersion}},
      {"pdf : minorversion 7", {K::FirstPage, O::MinorVersion}},
      {"%% a comment\n pdf:minorversion 7", {K::FirstPage, O::MinorVersion}},
      {"pdf:encrypt ownerpw (a) userpw (b) length 128 perm 2052", {K::FirstPage, O::Encrypt}},
      {"pdf:trailerid [<00> <01>]", {K::FirstPage, O::TrailerId}},
      {"dvipdfmx:config C 0x0010", {K::FirstPage, O::Config}},
      {"dvipdfmx : config z 0", {K::FirstPage, O::Config}},
      {"x:minorversion 5", {}},
      {"pdf:config z 0", {}},
      // Links.
      {"pdf:dest (page.1) [@thispage /XYZ @xpos @ypos null]", {K::Link, O::Destination}},
      {"pdf:destination (x) [@thispage /Fit]", {K::Link, O::Destination}},
      {"pdf:bann << /Type /Annot >>", {K::Link, O::Annotation}},
      {"pdf:eann", {K::Link, O::Annotation}},
      {"pdf:annot @x << >>", {K::Link, O::Annotation}},
      {"pdf:link", {K::Link, O::Annotation}},
      {"pdf:outline 1 << /Title (Intro) >>", {K::Link, O::Outline}},
      {"pdf:out 1 << /Title (Intro) >>", {K::Link, O::Outline}},
      {"pdf:article @a << >>", {K::Link, O::Article}},
      {"pdf:bead @a", {K::Link, O::Article}},
      {"html:<a href=\"#page.1\">", {K::Link, O::Hypertext}},
      {"ps:SDict begin [/View [/XYZ H.V] /Dest (page.1) cvn /DEST pdfmark end", {K::Link, O::Pdfmark}},
      // Page content.
      {"", {}},
      {"pdf:", {}},
      {"pdf:literal 1 0 0 rg", {}},
      {"ps: 1 0 0 setrgbcolor", {}},
      {"leafcorpus:chapter=3", {}},
      {"em:linewidth 1pt", {}},
  };
  // The quoted text names the failing case, and the quotes make leading blanks visible.
  for (const Case& c : cases) EXPECT_EQ(Show(Of(c.text)), Show(c.want)) << '"' << c.text << '"';
}

// ClassifySpecial gets two bounds: the bytes it is shown and the special's real length. Only bytes
// inside both count, so a short view hides later keys and a short length hides the rest of the
// view.
TEST(Specials, OnlyTheViewAndTheLengthAreRead) {
  const std::string pageSize = "pdf:pagesize width 200pt height 100pt";
  struct Case {
    std::string head;  // the view
    int64_t length;    // the special's length
    SpecialClass want;
  };
  // The 25-byte cut is "pdf:pagesize width 200pt ", so the width is whole and its slot counts. The
  // 20-byte cut ends at "width 2": a bare 2 has no unit, so only the SVG paper slot is left.
  const Case cases[] = {
      // A view that ends inside the keys: only the keys it holds count.
      {pageSize.substr(0, 25), 100, {K::Paper, O::PdfPageSize, kSlotSvgPaper | kSlotPdfWidth}},
      {pageSize.substr(0, 20), 100, {K::Paper, O::PdfPageSize, kSlotSvgPaper}},
      // A long special is still recognised by its first bytes.
      {"! /big {", 5000000, {K::Prologue, O::PrologueCode}},
      {"color push rgb 1 0 0", 1 << 20, {K::Colour, O::ColourPush}},
      // A keyword pushed past the view by white space is not seen.
      {std::string(64, ' '), 100, {}},
      // Only the first `length` bytes of the view are the special's.
      {"color push rgb 1 0 0", 5, {}},
      {"landscape", 4, {}},
      {"landscape", 0, {}},
      {"landscape", -1, {}},
  };
  // The length is passed separately from the view's size here, unlike Of, so that the two bounds
  // can disagree.
  for (const Case& c : cases)
    EXPECT_EQ(Show(ClassifySpecial({reinterpret_cast<const unsigned char*>(c.head.data()), c.head.size()},
                                   c.length)),
              Show(c.want))
        << '"' << c.head << "\" of " << c.length;
}

// Bytes outside ASCII, and NUL, are judged only by whether they can stand where a keyword or white
// space must be.
TEST(Specials, BytesAboveAsciiAndNulsDoNotConfuseTheKeywords) {
  // The explicit length of 19 keeps the leading NUL in the string, because a C string would end
  // before it.
  const std::string nulFirst("\0pdf:minorversion 7", 19);
  EXPECT_EQ(Of(nulFirst).kind, K::FirstPage);  // the PDF driver counts NUL as white space
  // A 0xff byte is not white space, so "color" no longer starts the special and nothing matches.
  EXPECT_EQ(Of("\xff" "color push rgb 1 0 0").kind, K::Other);
  // Once the keyword and "push" are read, high bytes in the colour's argument do not undo the
  // match.
  EXPECT_EQ(Of("color push \xe9t\xe9").op, O::ColourPush);
  // After "pdf:" a byte that begins no known command leaves the special unclassified.
  EXPECT_EQ(Of("pdf:\xff").kind, K::Other);
}

TEST(Specials, KindNames) {
  // One name per kind in the enum's order, because names[k] is looked up by the kind's numeric
  // value.
  const std::vector<std::string> names = {"other", "colour", "background", "paper", "prologue",
                                          "document information", "first-page setting", "link"};
  for (int k = 0; k < kSpecialKinds; ++k) EXPECT_EQ(SpecialKindName(static_cast<SpecialKind>(k)), names[k]);
}

// ClassifyFixedSpecial picks out specials that draw at absolute positions or sizes. Colour, paper,
// prologue and document settings map to None, and so does an annotation's end, because it draws
// nothing.
TEST(Specials, ThoseWithAbsolutePositionsOrSizes) {
  using F = FixedSpecial;
  // Each case pairs a special with the FixedSpecial it should get. The forms include a blank
  // before "pdf:", "ps::" and a leading double quote, which also counts as PostScript.
  const struct {
    const char* text;
    F want;
  } cases[] = {
      {"pdf:bann <</Type/Annot>>", F::BeginAnnotation}, {"pdf:bannot x", F::BeginAnnotation},
      {"pdf:beginann x", F::BeginAnnotation},           {"pdf:ann width 10pt", F::Annotation},
      {" pdf: annot x", F::Annotation},                 {"pdf:dest (a) [@thispage /XYZ @xpos @ypos null]", F::Destination},
      {"pdf:link x", F::Link},                          {"pdf:outline 1 << >>", F::Outline},
      {"pdf:out 1 << >>", F::Outline},                  {"pdf:literal 0 0 m 10 10 l S", F::PdfLiteral},
      {"pdf:content q Q", F::PdfLiteral},               {"ps: 0 0 moveto", F::PostScript},
      {"ps::[begin] x", F::PostScript},                 {"\" 0 0 moveto", F::PostScript},
      {"  ps: x", F::PostScript},
      // Not fixed: scaled with the page, or no drawing at all.
      {"pdf:eann", F::None},                            {"pdf:bcolor [1 0 0]", F::None},
      {"pdf:docinfo << >>", F::None},                   {"color push rgb 1 0 0", F::None},
      {"papersize=10pt,10pt", F::None},                 {"!/a 1 def", F::None},
      {"pdf:literals", F::None},                        {"psfoo", F::None},
      {"", F::None},
  };
  for (const auto& c : cases) {
    // A std::string copy supplies the byte pointer and size for the view, and its size is also the
    // special's length.
    const std::string t = c.text;
    EXPECT_EQ(ClassifyFixedSpecial({reinterpret_cast<const unsigned char*>(t.data()), t.size()},
                                   static_cast<int64_t>(t.size())),
              c.want)
        << c.text;
  }
  // Names indexed by FixedSpecial value. None has the empty name, and every other name is the
  // keyword prefix of that kind.
  const std::vector<std::string> names = {"", "pdf:bann", "pdf:ann", "pdf:dest", "pdf:link", "pdf:outline",
                                          "pdf:literal", "ps:"};
  for (int k = 0; k < kFixedSpecials; ++k) EXPECT_EQ(FixedSpecialName(static_cast<FixedSpecial>(k)), names[k]);
}

// BackgroundColour pulls out the colour a background special paints, with surrounding blanks
// trimmed. A bracketed PDF colour becomes a named model by its count of numbers: one gives gray,
// three give rgb and four give cmyk. Two numbers, or a word inside the brackets, give no colour.
TEST(Specials, TheColourABackgroundPaints) {
  const struct {
    const char* text;
    const char* spec;  // null: none
    // Whether IsWhiteColour should accept the spec. This holds for gray 1, cmyk all zeros, rgb
    // ones in any decimal spelling, White, and hsb with zero saturation and full brightness, such
    // as "hsb 0.3 0 1". Red and gray 0.5 are not white.
    bool white;
  } cases[] = {
      {"background rgb 1 1 0.8", "rgb 1 1 0.8", false},
      {" background  gray 1 ", "gray 1", true},
      {"background cmyk 0 0 0 0", "cmyk 0 0 0 0", true},
      {"background White", "White", true},
      {"background hsb 0.3 0 1", "hsb 0.3 0 1", true},
      {"background rgb 1.0 1 1.00", "rgb 1.0 1 1.00", true},
      {"background Red", "Red", false},
      {"pdf:bgcolor [1 0 0]", "rgb 1 0 0", false},
      {"pdf:bgc [0 0 0 0]", "cmyk 0 0 0 0", true},
      {"pdf: bbg 0.5", "gray 0.5", false},
      {"pdf:bgcolor [1]", "gray 1", true},
      {"pdf:bgcolor [1 0]", nullptr, false},
      {"pdf:bgcolor [red]", nullptr, false},
      {"background", nullptr, false},
      {"color push rgb 1 0 0", nullptr, false},
      {"papersize=1pt,1pt", nullptr, false},
  };
  for (const auto& c : cases) {
    const std::string t = c.text;
    std::string spec;
    // Returns whether a colour was read. spec is only meaningful when it returns true.
    const bool read = BackgroundColour({reinterpret_cast<const unsigned char*>(t.data()), t.size()}, &spec);
    EXPECT_EQ(read, c.spec != nullptr) << c.text;
    // The spec and whiteness checks run only when both the call and the case say a colour was
    // found. A mismatch has already been reported by the line above.
    if (!read || c.spec == nullptr) continue;
    EXPECT_EQ(spec, c.spec) << c.text;
    EXPECT_EQ(IsWhiteColour(spec), c.white) << c.text;
  }
}

}  // namespace
}  // namespace dvitk
