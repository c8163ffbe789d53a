// Specials (xxx1..xxx4) as the drivers read them: which keyword a special
// begins with, and so which part of the document state it belongs to.
//
// A DVI page is not self-contained: drivers keep state from page to page,
// and LaTeX's packages write it as specials. The keywords are recognised the
// way dvisvgm and the PDF driver (dvipdfmx) parse them, taking the union of
// their spellings:
//   colour       color push SPEC, color pop, color SPEC (no push: empties the
//                stack and sets SPEC); pdf:bcolor/bc/begincolor/bgray/bg/
//                begingray push, pdf:ecolor/ec/endcolor/egray/eg/endgray pop,
//                pdf:scolor/sc/setcolor set the top of the same stack
//   background   background SPEC; pdf:bgcolor/bgc/bbc/bbg
//   paper        papersize=W,H (and papersize W,H), pdf:pagesize KEY VALUE...,
//                landscape
//   prologue     ! CODE (literal PostScript), header=FILE: gathered by the
//                PostScript driver before it prints any page
//   document information   pdf:docinfo, pdf:docview: act wherever they stand
//   first-page setting     pdf:majorversion, pdf:minorversion, pdf:encrypt,
//                pdf:trailerid, dvipdfmx:config: taken from the first page
//   link         pdf:dest/destination, pdf:ann/annot/bann/eann and their
//                long forms, pdf:outline/out, pdf:article/bead/thread,
//                pdf:link/nolink, html: (hypertext), code holding pdfmark
// Everything else is page content.
//
// Spellings: the PDF driver skips leading white space (dvisvgm does not),
// allows white space after "pdf:", and in the specials it reads before the
// pages (paper, landscape, first-page settings) around the colon as well and
// under the namespaces x: and dvipdfmx:; dvisvgm reads "papersize=" only
// with the equals sign and at the first byte, and pdf:pagesize too. Which
// driver reads a paper or background special shows in its slots (below).
//
// A special is classified from a bounded view of its first bytes: what lies
// beyond the view is not looked at (a keyword pushed past it by white space
// leaves the special "other"; keys of pdf:pagesize past it are not counted).
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace dvitk {

enum class SpecialKind : uint8_t {
  Other,       // page content
  Colour,      // the colour stack
  Background,  // the page background
  Paper,       // paper size and orientation
  Prologue,    // PostScript prologue
  DocInfo,     // document information
  FirstPage,   // a document setting read from the first page only
  Link,        // links, destinations, outlines (not carried to other pages)
};
inline constexpr int kSpecialKinds = 8;

enum class SpecialOp : uint8_t {
  None,
  ColourPush,       // color push SPEC
  ColourPop,        // color pop
  ColourSet,        // color SPEC: empties the stack, sets SPEC
  PdfColourPush,    // pdf:bcolor ... pdf:begingray
  PdfColourPop,     // pdf:ecolor ... pdf:endgray
  PdfColourSetTop,  // pdf:scolor, pdf:sc, pdf:setcolor
  Background,       // background SPEC
  PdfBackground,    // pdf:bgcolor, pdf:bgc, pdf:bbc, pdf:bbg
  PaperSize,        // papersize
  PdfPageSize,      // pdf:pagesize
  Landscape,        // landscape
  PrologueCode,     // ! CODE
  PrologueHeader,   // header=FILE
  DocInfo,          // pdf:docinfo
  DocView,          // pdf:docview
  MajorVersion,     // pdf:majorversion
  MinorVersion,     // pdf:minorversion
  Encrypt,          // pdf:encrypt
  TrailerId,        // pdf:trailerid
  Config,           // dvipdfmx:config
  Destination,      // pdf:dest
  Annotation,       // pdf:ann, pdf:bann, pdf:eann, pdf:link, pdf:nolink, ...
  Outline,          // pdf:outline, pdf:out
  Article,          // pdf:article, pdf:bead, pdf:thread
  Hypertext,        // html:
  Pdfmark,          // PostScript code holding pdfmark
};

// The settings a paper or background special replaces, one bit each. A
// driver keeps each until a later special replaces it; a special's bits say
// which of them it sets (dvisvgm's page size and background, the PDF
// driver's paper width, height, offsets, landscape flag and background).
enum : uint8_t {
  kSlotSvgPaper = 1 << 0,       // dvisvgm's page size: papersize=, pdf:pagesize
  kSlotPdfWidth = 1 << 1,       // the PDF driver's paper width
  kSlotPdfHeight = 1 << 2,      // and height
  kSlotPdfXOffset = 1 << 3,     // pdf:pagesize xoffset
  kSlotPdfYOffset = 1 << 4,     // pdf:pagesize yoffset
  kSlotLandscape = 1 << 5,      // the PDF driver's landscape flag (never cleared but by
                                // pdf:pagesize default)
  kSlotSvgBackground = 1 << 6,  // dvisvgm's background: background
  kSlotPdfBackground = 1 << 7,  // the PDF driver's: background, pdf:bgcolor
};
inline constexpr int kSlotCount = 8;
inline constexpr uint8_t kPaperSlots = kSlotSvgPaper | kSlotPdfWidth | kSlotPdfHeight |
                                       kSlotPdfXOffset | kSlotPdfYOffset | kSlotLandscape;
inline constexpr uint8_t kBackgroundSlots = kSlotSvgBackground | kSlotPdfBackground;

struct SpecialClass {
  SpecialKind kind = SpecialKind::Other;
  SpecialOp op = SpecialOp::None;
  uint8_t slots = 0;  // paper and background: the settings it replaces
  bool operator==(const SpecialClass&) const = default;
};

// The class of a special of `length` bytes whose first bytes are `head`
// (all of them when length <= head.size(); only the first `length` bytes
// of head are looked at).
SpecialClass ClassifyAnySpecial(std::span<const unsigned char> head, int64_t length);

// The same, with the commonest special of all, "color pop", told at once.
inline SpecialClass ClassifySpecial(std::span<const unsigned char> head, int64_t length) {
  if (length == 9 && head.size() >= 9 && std::memcmp(head.data(), "color pop", 9) == 0)
    return {SpecialKind::Colour, SpecialOp::ColourPop, 0};
  return ClassifyAnySpecial(head, length);
}

// "colour", "background", "paper", "prologue", "document information",
// "first-page setting", "link", "other".
const char* SpecialKindName(SpecialKind kind);

// Specials that a driver draws at absolute positions or sizes, which a
// change of the file's magnification does not scale: annotations and
// links (their rectangles), destinations, outlines (their views), literal
// PDF and PostScript code. Recognised as the PDF driver and the PostScript
// driver read them (white space before the keyword and after "pdf:").
enum class FixedSpecial : uint8_t {
  None,
  BeginAnnotation,  // pdf:bann, pdf:bannot, pdf:beginann
  Annotation,       // pdf:ann, pdf:annot, pdf:annotate, pdf:annotation
  Destination,      // pdf:dest, pdf:destination
  Link,             // pdf:link
  Outline,          // pdf:outline, pdf:out
  PdfLiteral,       // pdf:literal, pdf:content
  PostScript,       // ps:, ps::, " (literal PostScript)
};
inline constexpr int kFixedSpecials = 8;

FixedSpecial ClassifyFixedSpecial(std::span<const unsigned char> head, int64_t length);

// "pdf:bann", "pdf:ann", "pdf:dest", "pdf:link", "pdf:outline",
// "pdf:literal", "ps:"; "" for None.
const char* FixedSpecialName(FixedSpecial kind);

// The colour a background special paints, as a colour special writes it
// ("rgb 1 1 0.8"): the SPEC of "background SPEC" as it stands, or the PDF
// driver's colour of pdf:bgcolor and its aliases ([r g b], [c m y k], [g]
// or g) in the same words. False for any other special, and for a colour
// it cannot read.
bool BackgroundColour(std::span<const unsigned char> text, std::string* spec);

// True when a colour special's SPEC is white: gray 1, rgb 1 1 1, cmyk 0 0
// 0 0, hsb H 0 1, White.
bool IsWhiteColour(std::string_view spec);

}  // namespace dvitk
