// Test support: a small DVI writer so a test can state a fixture in a few
// lines, plus file and hex-dump helpers.
//
// The builder writes exactly what it is told, in order. It only tracks enough
// state (preamble values, last bop, page count, font definitions, push depth)
// for Bop() and Post() to fill in the pointers and totals of a well-formed
// file. For malformed fixtures use BopWithPointer(), the PostOptions
// overrides, or the raw writers (Op, U8, U16, U24, S32, Raw).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dvitest {

using Bytes = std::vector<uint8_t>;

// Options of DviBuilder::Post. Every field defaults to the right value; the overrides make
// malformed files. Keep designated initializers in declaration order.
struct DviPostOptions {
  int32_t l = 0, u = 0;
  int stack = -1;                  // s; -1: deepest push nesting seen
  int pages = -1;                  // t; -1: number of bops written
  std::optional<int32_t> num{}, den{}, mag{};  // default: the preamble's
  std::optional<int32_t> pointer{};  // p; default: offset of the last bop or -1
  bool fonts = true;               // repeat the font definitions
  std::optional<int32_t> postPointer{};  // post_post q; default: post's offset
  int postId = -1;                 // post_post identification byte; -1: the preamble's in XDV
                                   // (5, 6, 7), else 3 once Dir() was written, 2 without
  int filler = -1;                 // number of 223 bytes; -1: 4..7 to a multiple of 4
};

struct DviBuilder {
  Bytes bytes;  // everything written so far

  // ---- state tracked for Bop() and Post() ----
  int32_t num = 25400000, den = 473628672, mag = 1000;  // as given to Pre()
  int64_t lastBop = -1;  // offset of the last bop written, -1 before any
  int pageCount = 0;     // bops written
  int depth = 0;         // current push depth (never below 0)
  int maxDepth = 0;      // deepest push nesting seen
  int64_t postOffset = -1;  // offset of the post written by Post/PostOnly
  int preId = 2;            // as given to Pre()
  int dirs = 0;             // Dir() commands written
  struct FontDef {
    int32_t k;
    uint32_t checksum;
    int32_t scale, design;
    std::string area, name;
    Bytes native;  // a native font (252): every byte after k; then the fields above are unused
    bool operator==(const FontDef&) const = default;
  };
  std::vector<FontDef> fonts;  // distinct definitions, in order of first use

  // pre id num den mag k comment. `id` is written as given: 2 for plain DVI
  // and pTeX, 5, 6, 7 for XDV, anything else for malformed files.
  DviBuilder& Pre(int32_t num = 25400000, int32_t den = 473628672, int32_t mag = 1000,
                  std::string comment = " test", int id = 2);
  // bop c0..c9 p: missing counters are 0; p is the previous bop's offset or -1.
  DviBuilder& Bop(std::initializer_list<int32_t> counts = {});
  // bop with an explicit back-pointer (still counted as a page / last bop).
  DviBuilder& BopWithPointer(std::array<int32_t, 10> counts, int32_t p);
  DviBuilder& Eop();

  // fnt_defN k c s d a l n. width 0: the shortest form holding k (k < 0 needs
  // fnt_def4). The definition is remembered (once per distinct definition) so
  // Post() repeats it in the postamble, in the shortest form.
  DviBuilder& FntDef(int32_t k, uint32_t checksum, int32_t scale, int32_t design,
                     std::string area, std::string name, int width = 0);
  // width 0: fnt_num_k for 0..63, else the shortest of fnt1..fnt4.
  DviBuilder& Fnt(int32_t k, int width = 0);
  // width 0: set_char_c for 0..127, else the shortest of set1..set4.
  DviBuilder& Char(int32_t c, int width = 0);
  // put1..put4; width 0: the shortest form holding c.
  DviBuilder& Put(int32_t c, int width = 1);
  // set_rule (or put_rule) a b.
  DviBuilder& Rule(int32_t a, int32_t b, bool put = false);
  DviBuilder& Push();
  DviBuilder& Pop();
  DviBuilder& Nop();

  // Movement: writes opcode family1 + width - 1, then `value` in `width` bytes
  // (width 1..4). family1 is the width-1 opcode, e.g. 143 (right1).
  DviBuilder& Move(uint8_t family1, int32_t value, int width);
  // right1..4 / down1..4; width 0: the shortest form holding the signed value.
  DviBuilder& Right(int32_t v, int width = 0);
  DviBuilder& Down(int32_t v, int width = 0);
  // w/x/y/z: width 0 writes the zero-parameter form (w0, x0, y0, z0) and
  // ignores v; width 1..4 writes w1..w4 etc.
  DviBuilder& W(int32_t v = 0, int width = 0);
  DviBuilder& X(int32_t v = 0, int width = 0);
  DviBuilder& Y(int32_t v = 0, int width = 0);
  DviBuilder& Z(int32_t v = 0, int width = 0);

  // xxx1..xxx4 k text; width 0: the shortest form holding the length.
  DviBuilder& Special(std::string text, int width = 0);

  // ---- the variants: pTeX/upTeX's direction, XeTeX's XDV commands ----
  // dir d (255 d[1]): pTeX writes 0 (horizontal), 1 (vertical), 3 (down-to-up).
  DviBuilder& Dir(int d);
  // A native font definition: 252 k[4], then `body` (every byte after k) as
  // given. Remembered like FntDef, so that Post() repeats it.
  DviBuilder& NativeFontDefRaw(int32_t k, Bytes body);
  // The fields of a native font definition; those left empty are not
  // written, and the flags say which are (0x0100 vertical, 0x0200 rgba,
  // 0x0800 variations (XDV 5 only), 0x1000 extend, 0x2000 slant, 0x4000
  // embolden).
  struct NativeFont {
    std::string name{};  // XDV 6, 7: the file name; XDV 5: the PostScript name
    uint32_t size = 655360;
    uint32_t index = 0;                 // XDV 6, 7: the face index
    std::string family{}, style{};      // XDV 5
    bool vertical = false;
    std::optional<uint32_t> rgba{};
    std::vector<std::pair<uint32_t, int32_t>> variations{};  // XDV 5: (axis, value)
    std::optional<int32_t> extend{}, slant{}, embolden{};
  };
  // 252 in the layout of XDV 6 and 7: k[4] size[4] flags[2] l[1] name[l]
  // index[4] [rgba[4]] [extend[4]] [slant[4]] [embolden[4]].
  DviBuilder& NativeFontDef(int32_t k, const NativeFont& f);
  // 252 in XDV 5's: k[4] size[4] flags[2] lp[1] lf[1] ls[1] ps family style
  // [rgba[4]] [nv[2] axes[4nv] values[4nv]] [extend[4]] [slant[4]] [embolden[4]].
  DviBuilder& NativeFontDef5(int32_t k, const NativeFont& f);
  struct Glyph {
    int32_t x = 0, y = 0;
    uint16_t id = 0;
  };
  // 253 w[4] n[2] (x[4] y[4])*n glyph[2]*n: a glyph array (XDV 5, 6, 7).
  DviBuilder& Glyphs(int32_t w, const std::vector<Glyph>& glyphs);
  // 254 l[2] text[2l] w[4] n[2] (x[4] y[4])*n glyph[2]*n: text and glyphs (XDV 7).
  DviBuilder& TextAndGlyphs(const std::u16string& text, int32_t w, const std::vector<Glyph>& glyphs);
  // 254 w[4] n[2] x[4]*n glyph[2]*n: a glyph string (XDV 5; the glyphs' y unused).
  DviBuilder& GlyphString(int32_t w, const std::vector<Glyph>& glyphs);
  // 251 box[1] t[4]*6 p[2] len[2] path[len]: a picture (XDV 5).
  DviBuilder& Picture(uint8_t box, std::array<int32_t, 6> t, int16_t page, std::string path);

  // Raw writers, for malformed fixtures. U8/U16/U24 write the low bytes.
  DviBuilder& Op(uint8_t op);
  DviBuilder& U8(uint32_t v);
  DviBuilder& U16(uint32_t v);
  DviBuilder& U24(uint32_t v);
  DviBuilder& S32(int32_t v);
  DviBuilder& Raw(const Bytes& b);

  // Postamble (see DviPostOptions for the overrides).
  using PostOptions = DviPostOptions;
  // post p num den mag l u s t, font definitions, post_post q id, filler.
  DviBuilder& Post(PostOptions o = {});
  // Only the 29-byte post record (no fonts, no trailer).
  DviBuilder& PostOnly(PostOptions o = {});

  Bytes Take() const { return bytes; }
  size_t Size() const { return bytes.size(); }

 private:
  void Put1(uint32_t v) { bytes.push_back(static_cast<uint8_t>(v & 0xff)); }
  void PutN(uint32_t v, int width);
  void WriteFontDef(const FontDef& f, int width);
  DviBuilder& Remember(FontDef f);
  void WriteGlyphs(const std::vector<Glyph>& glyphs, bool withY);
};

// Whole-file helpers; throw std::runtime_error on failure.
Bytes ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const Bytes& b);

// "f7 02 01 83 ..." of at most `max` bytes, then "... (N bytes)" when cut.
std::string Hex(const Bytes& b, size_t max = 256);

}  // namespace dvitest
