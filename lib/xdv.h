// XeTeX's commands decoded from their bytes: a native font definition (its
// bytes after k, as fontdef.h keeps them), and the commands that draw glyphs
// (glyph arrays, text and glyphs, glyph strings). For the reader's records
// and leafinfo's lists and dump; the walker needs only their lengths
// (dviformat.h).
//
// The unit neither prints nor exits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace dvitk {

struct NativeFont {
  bool layout5 = false;       // XDV 5's layout: PostScript, family and style names, variations
  int32_t size = 0;
  unsigned flags = 0;
  std::string name;           // XDV 6, 7: the font file's name (often a path); XDV 5: the PostScript name
  std::string family, style;  // XDV 5
  uint32_t index = 0;         // XDV 6, 7: the face in the file
  bool hasRgba = false, hasExtend = false, hasSlant = false, hasEmbolden = false;
  uint32_t rgba = 0;
  int32_t extend = 0, slant = 0, embolden = 0;  // 16.16 fixed point
  std::vector<std::pair<uint32_t, int32_t>> variations;  // XDV 5: (axis tag, value)
};

// Decodes a native definition's bytes after k (size onwards), in XDV 5's
// layout or that of 6 and 7; false when they are not whole.
bool DecodeNativeFont(bool layout5, const unsigned char* bytes, size_t n, NativeFont& f);

// The flags and options in words: "vertical colour=CC0000FF extend=1.2
// slant=0.25 embolden=0.5 variations=wght:700"; "" for none.
std::string NativeFontOptions(const NativeFont& f);

// A 16.16 fixed-point value as a decimal: "1.2", "-0.25".
std::string Fixed16(int32_t v);

// A command that draws glyphs: 253 (glyph array), 254 in XDV 7 (text and
// glyphs), 254 in XDV 5 (glyph string).
struct Glyph {
  uint16_t id;   // the glyph's number in the font
  int32_t x, y;  // its place from the current point (a glyph string's y is 0)
};

struct GlyphRun {
  int32_t advance = 0;  // w: h moves by it
  int count = 0;        // n
  bool hasText = false;
  std::string text;     // 254 in XDV 7: the text, UTF-8 (an unpaired surrogate as U+FFFD)
  std::vector<Glyph> glyphs;  // when `glyphs` was asked for and the command is whole
};

// Decodes a whole command (opcode included) of class `dviClass`
// (DT_GLYPHS, DT_TEXTGLYPHS, DT_GLYPHSTRING), with its glyphs when `glyphs`;
// false when it is not whole (g then holds what its bytes gave).
bool DecodeGlyphRun(int dviClass, const unsigned char* bytes, size_t n, GlyphRun& g, bool glyphs = false);

}  // namespace dvitk
