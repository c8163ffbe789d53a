// Test support: pages as a driver draws them.
//
// dvisvgm, a DVI-to-SVG converter that reads plain DVI, pTeX's and XeTeX's
// XDV, renders a whole file in one run (so that what a driver carries from
// page to page, a colour or a paper size, is as it is in the file):
//
//   dvisvgm --no-fonts --no-specials=ps -b papersize --precision=6 -p 1- -o DIR/p-%p.svg FILE
//
// (--no-fonts: glyphs are references to paths, one per font and code, which
// dvisvgm places even when it lacks the font file; --no-specials=ps:
// PostScript specials need the PostScript driver's header files). Each
// page's SVG is read back into plain numbers in bp, the SVG's unit, at
// dvisvgm's printed precision (six decimals): the sheet, the background,
// every glyph and rule, the link areas. dvisvgm names a glyph "g<N>-<code>"
// with N the font's place in the order it met the fonts, which is the order
// of the postamble's definitions: RenderFile maps N back to the font's
// identity there (FontId), so that renumbered fonts compare equal.
//
// A test that renders begins with REQUIRE_DVISVGM(): without dvisvgm it
// reports itself skipped with the install line, or fails when the
// environment sets LEAF_REQUIRE_DVISVGM=1 (as CI does).
#pragma once

#include <string>
#include <vector>

namespace dvitest {

struct SvgGlyph {
  std::string font;    // FontId of the postamble's definition; "g<N>?" when the file has none there
  long code = 0;       // character code (TFM fonts) or glyph number (native fonts)
  double x = 0, y = 0; // the glyph's origin on the sheet
  std::string fill;    // "#000" unless coloured
  std::string matrix;  // the linear part of its transform, "a b c d" ("0 1 -1 0": turned for vertical
                       // text); "" for none
};

struct SvgRule {
  double x = 0, y = 0, width = 0, height = 0;  // the rectangle's top left corner and size
  std::string fill;                            // "#000" unless coloured
  std::string matrix;                          // as SvgGlyph's
};

// The area of a hyperlink (dvisvgm's mark around it) and its title (the
// destination's name); the target is left out, since it names the SVG file
// of the page it points to.
struct SvgLink {
  std::string title;
  double x = 0, y = 0, width = 0, height = 0;
};

struct SvgPage {
  int number = 0;                // the page's place in the file, from 1
  double width = 0, height = 0;  // the sheet: the SVG's width and height
  std::string background;        // the fill of the background rectangle; "" when none is drawn
  std::vector<SvgGlyph> glyphs;  // in drawing order
  std::vector<SvgRule> rules;    // in drawing order
  std::vector<SvgLink> links;
  std::vector<std::string> others;  // any other element drawn, as "name attr=value ...", ids left out
};

struct Rendering {
  std::vector<SvgPage> pages;  // page 1 first
  std::string messages;        // what dvisvgm wrote on standard error (its warnings)
};

// dvisvgm's path on PATH, or "" when it is not there.
std::string FindDvisvgm();
// How to install it, for the message of a test that needs it.
extern const char* const kDvisvgmInstall;
// Whether the environment asks a missing dvisvgm to fail the tests
// (LEAF_REQUIRE_DVISVGM=1) rather than skip them.
bool DvisvgmRequired();

// Renders every page of the DVI file at `path` in one run. Returns "" and
// fills `out`, else what went wrong (dvisvgm missing or failing, the SVG
// unreadable, a page count that differs from the file's).
std::string RenderFile(const std::string& path, Rendering* out);

// Reads one page's SVG as dvisvgm writes it; `fonts` maps dvisvgm's font
// numbers to names (FontId, in the postamble's order). "" or the fault.
std::string ParseSvgPage(const std::string& svg, const std::vector<std::string>& fonts, SvgPage* out);

// A page's drawing put elsewhere: a source position p lands at
// p × scale + (dx, dy), and sizes are scaled by `scale`.
struct Placement {
  double scale = 1, dx = 0, dy = 0;
};

// What `page` draws, moved by `place`, appended to what `sheet` draws
// (glyphs, rules and links in drawing order; other elements as they are):
// the drawing of a sheet that holds several pages, to compare with
// ComparePages at no placement. `sheet`'s size and background stay.
void DrawPlaced(const SvgPage& page, const Placement& place, SvgPage* sheet);

struct PageMatch {
  Placement place{};         // where the wanted page's drawing is expected on the other
  bool sheet = true;         // compare the sheets' width and height
  bool background = true;    // compare the backgrounds
  double tolerance = 0.0001;  // bp, for every position and size
};

// "" when `got` draws what `want` draws, moved by m.place: the same glyphs
// (font, code, fill, transform) and rules (fill) in the same order, each at
// its place within the tolerance, the same links and other elements; else
// the first difference.
std::string ComparePages(const SvgPage& want, const SvgPage& got, const PageMatch& m = {});

// Output page i (from 1) of `got` against *want[i - 1], or, where that is
// null, against a blank page (nothing drawn; its sheet and background are
// not compared). The page counts must agree. "" or the first difference,
// naming the page.
std::string ComparePageList(const std::vector<const SvgPage*>& want, const Rendering& got,
                            const PageMatch& m = {});

// The pages of `source` at the given places (from 1; 0 for a blank page),
// for ComparePageList.
std::vector<const SvgPage*> PagesOf(const Rendering& source, const std::vector<int>& places);

}  // namespace dvitest

// At the top of a test that renders (GoogleTest's macros must be in scope).
#define REQUIRE_DVISVGM()                                                              \
  do {                                                                                 \
    if (::dvitest::FindDvisvgm().empty()) {                                            \
      if (::dvitest::DvisvgmRequired())                                                \
        FAIL() << "dvisvgm not found on PATH (LEAF_REQUIRE_DVISVGM=1): "               \
               << ::dvitest::kDvisvgmInstall;                                          \
      GTEST_SKIP() << "dvisvgm not found on PATH: " << ::dvitest::kDvisvgmInstall;      \
    }                                                                                  \
  } while (0)
