// XeTeX's commands decoded: native font definitions in both layouts, with
// their options in words, and the glyph commands with their text.
#include "xdv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dviclass.h"
#include "dvibuilder.h"

namespace dvitk {
namespace {

using dvitest::Bytes;
using dvitest::DviBuilder;

// A native definition's bytes after k, as the builder writes them.
Bytes AfterK(bool layout5, const DviBuilder::NativeFont& f) {
  // Builds a definition for font number 1 in the chosen layout, so that the bytes before the
  // definition's body are the same for every case.
  DviBuilder b;
  if (layout5)
    b.NativeFontDef5(1, f);
  else
    b.NativeFontDef(1, f);
  const Bytes bytes = b.Take();
  // Drops the first five bytes the builder wrote, leaving only the part after k that
  // DecodeNativeFont is given.
  return Bytes(bytes.begin() + 5, bytes.end());
}

TEST(Xdv, NativeFontsDecodeWithTheirOptionsInWords) {
  struct Case {
    bool layout5;
    DviBuilder::NativeFont font;
    std::string name, family, style;
    uint32_t index;
    std::string options;
  };
  // Fixed-point values print as decimals: 78643/65536 shows as 1.2, -13107/65536 as -0.2, 65536 as
  // 1 and 700 << 16 as 700, and options left unset add no words.
  const std::vector<Case> cases = {
      {false, {.name = "/home/a/Font.otf", .index = 2}, "/home/a/Font.otf", "", "", 2, ""},
      {false,
       {.name = "x.ttf", .size = 786432, .vertical = true, .rgba = 0xCC0000FFu, .extend = 78643, .slant = -13107,
        .embolden = 65536},
       "x.ttf", "", "", 0, "vertical colour=CC0000FF extend=1.2 slant=-0.2 embolden=1"},
      {true, {.name = "DejaVuSans", .family = "DejaVu Sans", .style = "Bold"}, "DejaVuSans", "DejaVu Sans", "Bold", 0,
       ""},
      {true,
       {.name = "P", .family = "F", .style = "S", .rgba = 0x000000FFu, .variations = {{0x77676874, 700 << 16}},
        .extend = 65536},
       "P", "F", "S", 0, "colour=000000FF extend=1 variations=wght:700"},
  };
  for (const Case& c : cases) {
    const Bytes bytes = AfterK(c.layout5, c.font);
    NativeFont f;
    // ASSERT ends the test at the first case that fails to decode, and the name tags which case it
    // was.
    ASSERT_TRUE(DecodeNativeFont(c.layout5, bytes.data(), bytes.size(), f)) << c.name;
    EXPECT_EQ(f.name, c.name);
    EXPECT_EQ(f.family, c.family);
    EXPECT_EQ(f.style, c.style);
    EXPECT_EQ(f.index, c.index);
    // Cases that set no size expect whatever default the builder's NativeFont carries, read back
    // as a signed value.
    EXPECT_EQ(f.size, static_cast<int32_t>(c.font.size));
    // The options come back in a fixed order that the expected strings spell out.
    EXPECT_EQ(NativeFontOptions(f), c.options) << c.name;
    // every prefix is cut short
    for (size_t n = 0; n < bytes.size(); ++n)
      EXPECT_FALSE(DecodeNativeFont(c.layout5, bytes.data(), n, f)) << c.name << " cut at " << n;
  }
}

TEST(Xdv, GlyphCommandsDecodeWithTheirTextAsUtf8) {
  struct Case {
    int dviClass;
    Bytes bytes;
    int32_t advance;
    int count;
    std::string text;
  };
  // Text cases feed UTF-16 and expect UTF-8; for example, U+FB01 becomes the three bytes EF AC 81.
  const std::vector<Case> cases = {
      {DT_GLYPHS, DviBuilder().Glyphs(800, {{0, 0, 1}, {1, 1, 2}}).Take(), 800, 2, ""},
      {DT_GLYPHSTRING, DviBuilder().GlyphString(-5, {{0, 0, 1}}).Take(), -5, 1, ""},
      {DT_TEXTGLYPHS, DviBuilder().TextAndGlyphs(u"\xFB01x", 9, {{0, 0, 41}}).Take(), 9, 1, "\xEF\xAC\x81x"},
      // a pair of surrogates is one character; a lone one is U+FFFD
      {DT_TEXTGLYPHS, DviBuilder().TextAndGlyphs(u"\xD83D\xDE00", 1, {}).Take(), 1, 0, "\xF0\x9F\x98\x80"},
      {DT_TEXTGLYPHS, DviBuilder().TextAndGlyphs(u"\xDE00" "a", 1, {}).Take(), 1, 0, "\xEF\xBF\xBD" "a"},
  };
  for (const Case& c : cases) {
    GlyphRun g;
    ASSERT_TRUE(DecodeGlyphRun(c.dviClass, c.bytes.data(), c.bytes.size(), g)) << c.text;
    EXPECT_EQ(g.advance, c.advance);
    EXPECT_EQ(g.count, c.count);
    EXPECT_EQ(g.text, c.text);
    // With the last argument true, as in the glyph checks below, a command one byte short must be
    // rejected.
    EXPECT_FALSE(DecodeGlyphRun(c.dviClass, c.bytes.data(), c.bytes.size() - 1, g, true)) << c.text;
  }
  // the glyphs themselves: places first, then ids
  GlyphRun g;
  // Glyph id 65535 and y of -5 check the full unsigned id range and a negative offset.
  const Bytes array = DviBuilder().Glyphs(800, {{0, 0, 7}, {100, -5, 65535}}).Take();
  ASSERT_TRUE(DecodeGlyphRun(DT_GLYPHS, array.data(), array.size(), g, true));
  ASSERT_EQ(g.glyphs.size(), 2u);
  EXPECT_EQ(g.glyphs[1].id, 65535);
  EXPECT_EQ(g.glyphs[1].x, 100);
  EXPECT_EQ(g.glyphs[1].y, -5);
  // The string form is checked only for ids and x positions; g is reused from the array decode
  // above.
  const Bytes string = DviBuilder().GlyphString(1, {{30, 0, 4}, {40, 0, 5}}).Take();
  ASSERT_TRUE(DecodeGlyphRun(DT_GLYPHSTRING, string.data(), string.size(), g, true));
  ASSERT_EQ(g.glyphs.size(), 2u);
  EXPECT_EQ(g.glyphs[1].id, 5);
  EXPECT_EQ(g.glyphs[1].x, 40);
}

}  // namespace
}  // namespace dvitk
