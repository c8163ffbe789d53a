/*
 * Appends DVI and XDV commands to a growing byte vector for tests, each command method writing an
 * opcode and its big-endian parameters through Put1 and PutN and returning the builder so that
 * calls chain. While commands are appended, the builder records what the postamble must repeat:
 * the preamble's num, den, mag and id, the offset of the last bop, the page count, the deepest
 * push, each distinct font definition and whether any dir command appeared. Post reads that state,
 * so Pre and the pages must come before it. Free functions at the end read, write and hex-dump
 * byte files.
 */
#include "dvibuilder.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace dvitest {
namespace {

// Shortest width of an unsigned 1..3-byte parameter, 4 (signed) otherwise.
int UnsignedWidth(int32_t v) {
  // A negative value has no unsigned 1..3-byte form, so it gets 4; for example 200 gives 1, 300
  // gives 2 and 70000 gives 3.
  if (v < 0) return 4;
  if (v < 0x100) return 1;
  if (v < 0x10000) return 2;
  if (v < 0x1000000) return 3;
  return 4;
}

// Smallest two's-complement width: -5 gives 1, 300 gives 2 (it is not below 0x80) and 70000 gives
// 3.
int SignedWidth(int32_t v) {
  if (v >= -0x80 && v < 0x80) return 1;
  if (v >= -0x8000 && v < 0x8000) return 2;
  if (v >= -0x800000 && v < 0x800000) return 3;
  return 4;
}

// PutN's shift loop depends on this: width 0 would write nothing, and width 5 would shift a 32-bit
// value by 32.
void CheckWidth(int width) {
  if (width < 1 || width > 4) throw std::invalid_argument("DVI parameter width must be 1..4");
}

}  // namespace

// Most significant byte first, only the low width bytes of v: v = 0x12345 with width 3 becomes 01
// 23 45, and -5 cast and written with width 1 becomes fb.
void DviBuilder::PutN(uint32_t v, int width) {
  CheckWidth(width);
  for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) Put1(v >> shift);
}

// The recorded values become Post's defaults; the comment's length goes in one byte, hence the 255
// limit.
DviBuilder& DviBuilder::Pre(int32_t n, int32_t d, int32_t m, std::string comment, int id) {
  if (comment.size() > 255) throw std::invalid_argument("pre comment longer than 255 bytes");
  num = n;
  den = d;
  mag = m;
  preId = id;
  Put1(247);
  Put1(static_cast<uint32_t>(id));
  S32(n);
  S32(d);
  S32(m);
  Put1(static_cast<uint32_t>(comment.size()));
  bytes.insert(bytes.end(), comment.begin(), comment.end());
  return *this;
}

// Missing counters are zero, and the back pointer is the previous bop's offset, so the pages form
// the chain that the postamble's pointer starts.
DviBuilder& DviBuilder::Bop(std::initializer_list<int32_t> counts) {
  if (counts.size() > 10) throw std::invalid_argument("bop takes at most ten counters");
  std::array<int32_t, 10> c{};
  std::copy(counts.begin(), counts.end(), c.begin());
  return BopWithPointer(c, static_cast<int32_t>(lastBop));
}

DviBuilder& DviBuilder::BopWithPointer(std::array<int32_t, 10> counts, int32_t p) {
  // Taken before the opcode is written, so the next bop or post points at this bop's first byte.
  lastBop = static_cast<int64_t>(bytes.size());
  ++pageCount;
  // Depth restarts on each page, while maxDepth keeps the deepest value across all pages.
  depth = 0;
  Put1(139);
  for (int32_t c : counts) S32(c);
  S32(p);
  return *this;
}

DviBuilder& DviBuilder::Eop() {
  Put1(140);
  return *this;
}

// A nonempty native body means opcode 252 followed by k and that body, unchecked; otherwise
// fnt_def1..4 (243..246). With width 0, k = 70 is written as 243 followed by one byte.
void DviBuilder::WriteFontDef(const FontDef& f, int width) {
  if (!f.native.empty()) {
    Put1(252);
    S32(f.k);
    Raw(f.native);
    return;
  }
  if (f.area.size() > 255 || f.name.size() > 255)
    throw std::invalid_argument("font area and name must be at most 255 bytes each");
  if (width == 0) width = UnsignedWidth(f.k);
  CheckWidth(width);
  Put1(243 + width - 1);
  PutN(static_cast<uint32_t>(f.k), width);
  PutN(f.checksum, 4);
  S32(f.scale);
  S32(f.design);
  Put1(static_cast<uint32_t>(f.area.size()));
  Put1(static_cast<uint32_t>(f.name.size()));
  bytes.insert(bytes.end(), f.area.begin(), f.area.end());
  bytes.insert(bytes.end(), f.name.begin(), f.name.end());
}

DviBuilder& DviBuilder::FntDef(int32_t k, uint32_t checksum, int32_t scale, int32_t design,
                               std::string area, std::string name, int width) {
  FontDef f{k, checksum, scale, design, std::move(area), std::move(name), {}};
  WriteFontDef(f, width);
  return Remember(std::move(f));
}

// Equal definitions are kept once, so the postamble repeats a font defined twice only once.
DviBuilder& DviBuilder::Remember(FontDef f) {
  if (std::find(fonts.begin(), fonts.end(), f) == fonts.end()) fonts.push_back(std::move(f));
  return *this;
}

// With the default width, k from 0 to 63 uses the one-byte fnt_num (171 + k); Fnt(70, 1) gives 235
// 70, and an explicit width always takes the long form.
DviBuilder& DviBuilder::Fnt(int32_t k, int width) {
  if (width == 0 && k >= 0 && k <= 63) {
    Put1(171 + static_cast<uint32_t>(k));
    return *this;
  }
  if (width == 0) width = UnsignedWidth(k);
  CheckWidth(width);
  Put1(235 + width - 1);
  PutN(static_cast<uint32_t>(k), width);
  return *this;
}

// Char(200) is not below 128, so it becomes 128 c8; Char('B', 4) forces 131 00 00 00 42.
DviBuilder& DviBuilder::Char(int32_t c, int width) {
  if (width == 0 && c >= 0 && c <= 127) {
    Put1(static_cast<uint32_t>(c));
    return *this;
  }
  if (width == 0) width = UnsignedWidth(c);
  CheckWidth(width);
  Put1(128 + width - 1);
  PutN(static_cast<uint32_t>(c), width);
  return *this;
}

// put has no one-byte form, so it always uses 133..136.
DviBuilder& DviBuilder::Put(int32_t c, int width) {
  if (width == 0) width = UnsignedWidth(c);
  CheckWidth(width);
  Put1(133 + width - 1);
  PutN(static_cast<uint32_t>(c), width);
  return *this;
}

// Height a comes before width b; put selects 137 (the position is kept), otherwise 132.
DviBuilder& DviBuilder::Rule(int32_t a, int32_t b, bool put) {
  Put1(put ? 137 : 132);
  S32(a);
  S32(b);
  return *this;
}

DviBuilder& DviBuilder::Push() {
  Put1(141);
  // This feeds the postamble's stack depth; Pop stops at zero, so an extra pop cannot make depth
  // negative.
  maxDepth = std::max(maxDepth, ++depth);
  return *this;
}

DviBuilder& DviBuilder::Pop() {
  Put1(142);
  if (depth > 0) --depth;
  return *this;
}

DviBuilder& DviBuilder::Nop() {
  Put1(138);
  return *this;
}

// family1 is the opcode of the one-byte form, and widths 2..4 take the next opcodes.
DviBuilder& DviBuilder::Move(uint8_t family1, int32_t value, int width) {
  CheckWidth(width);
  Put1(family1 + width - 1);
  PutN(static_cast<uint32_t>(value), width);
  return *this;
}

// Right(-5, 1) is written as 143 fb.
DviBuilder& DviBuilder::Right(int32_t v, int width) { return Move(143, v, width ? width : SignedWidth(v)); }
DviBuilder& DviBuilder::Down(int32_t v, int width) { return Move(157, v, width ? width : SignedWidth(v)); }

// Width 0 writes the bare w0/x0/y0/z0 opcode, which reuses the stored amount, so v is ignored; any
// width writes the value form.
DviBuilder& DviBuilder::W(int32_t v, int width) { return width ? Move(148, v, width) : Op(147); }
DviBuilder& DviBuilder::X(int32_t v, int width) { return width ? Move(153, v, width) : Op(152); }
DviBuilder& DviBuilder::Y(int32_t v, int width) { return width ? Move(162, v, width) : Op(161); }
DviBuilder& DviBuilder::Z(int32_t v, int width) { return width ? Move(167, v, width) : Op(166); }

// With the default width, a 300-byte special becomes 240 01 2c followed by the text.
DviBuilder& DviBuilder::Special(std::string text, int width) {
  if (text.size() > 0x7fffffff) throw std::invalid_argument("special too long");
  int32_t k = static_cast<int32_t>(text.size());
  if (width == 0) width = UnsignedWidth(k);
  CheckWidth(width);
  Put1(239 + width - 1);
  PutN(static_cast<uint32_t>(k), width);
  bytes.insert(bytes.end(), text.begin(), text.end());
  return *this;
}

DviBuilder& DviBuilder::Dir(int d) {
  // Counted so that Post chooses id 3 when the pages used dir.
  ++dirs;
  Put1(255);
  Put1(static_cast<uint32_t>(d));
  return *this;
}

DviBuilder& DviBuilder::NativeFontDefRaw(int32_t k, Bytes body) {
  // An empty native body would be taken by WriteFontDef for a classic definition.
  if (body.empty()) throw std::invalid_argument("a native font definition has bytes after k");
  FontDef f{k, 0, 0, 0, "", "", std::move(body)};
  WriteFontDef(f, 0);
  return Remember(std::move(f));
}

namespace {

void Append(Bytes& b, uint32_t v, int width) {
  for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
}

void AppendText(Bytes& b, const std::string& s) {
  if (s.size() > 255) throw std::invalid_argument("a native font's names are at most 255 bytes each");
  b.insert(b.end(), s.begin(), s.end());
}

uint32_t NativeFlags(const DviBuilder::NativeFont& f) {
  // Each present option sets its own bit; variations only make sense in NativeFontDef5.
  return (f.vertical ? 0x0100u : 0) | (f.rgba ? 0x0200u : 0) | (f.variations.empty() ? 0 : 0x0800u) |
         (f.extend ? 0x1000u : 0) | (f.slant ? 0x2000u : 0) | (f.embolden ? 0x4000u : 0);
}

void AppendScaling(Bytes& b, const DviBuilder::NativeFont& f) {
  // Only present values are written, in the order extend, slant, embolden, matching the bits set
  // above.
  for (const std::optional<int32_t>& v : {f.extend, f.slant, f.embolden})
    if (v) Append(b, static_cast<uint32_t>(*v), 4);
}

}  // namespace

DviBuilder& DviBuilder::NativeFontDef(int32_t k, const NativeFont& f) {
  // Layout: size, flags, name length, name, index, optional rgba, then scaling values.
  if (!f.variations.empty()) throw std::invalid_argument("variations are XDV 5's (NativeFontDef5)");
  Bytes b;
  Append(b, f.size, 4);
  Append(b, NativeFlags(f), 2);
  b.push_back(static_cast<uint8_t>(f.name.size()));
  AppendText(b, f.name);
  Append(b, f.index, 4);
  if (f.rgba) Append(b, *f.rgba, 4);
  AppendScaling(b, f);
  return NativeFontDefRaw(k, std::move(b));
}

DviBuilder& DviBuilder::NativeFontDef5(int32_t k, const NativeFont& f) {
  Bytes b;
  Append(b, f.size, 4);
  Append(b, NativeFlags(f), 2);
  // All three lengths come first, then the three texts; there is no index field.
  for (const std::string* s : {&f.name, &f.family, &f.style}) b.push_back(static_cast<uint8_t>(s->size()));
  for (const std::string* s : {&f.name, &f.family, &f.style}) AppendText(b, *s);
  if (f.rgba) Append(b, *f.rgba, 4);
  if (!f.variations.empty()) {
    Append(b, static_cast<uint32_t>(f.variations.size()), 2);
    // Every axis is written before any value.
    for (const auto& [axis, value] : f.variations) Append(b, axis, 4);
    for (const auto& [axis, value] : f.variations) Append(b, static_cast<uint32_t>(value), 4);
  }
  AppendScaling(b, f);
  return NativeFontDefRaw(k, std::move(b));
}

void DviBuilder::WriteGlyphs(const std::vector<Glyph>& glyphs, bool withY) {
  // Count, then every position, then every id, each id in two bytes.
  if (glyphs.size() > 0xffff) throw std::invalid_argument("at most 65535 glyphs in one command");
  PutN(static_cast<uint32_t>(glyphs.size()), 2);
  for (const Glyph& g : glyphs) {
    S32(g.x);
    if (withY) S32(g.y);
  }
  for (const Glyph& g : glyphs) PutN(g.id, 2);
}

DviBuilder& DviBuilder::Glyphs(int32_t w, const std::vector<Glyph>& glyphs) {
  Put1(253);
  S32(w);
  WriteGlyphs(glyphs, true);
  return *this;
}

DviBuilder& DviBuilder::TextAndGlyphs(const std::u16string& text, int32_t w, const std::vector<Glyph>& glyphs) {
  if (text.size() > 0xffff) throw std::invalid_argument("at most 65535 UTF-16 code units of text");
  Put1(254);
  PutN(static_cast<uint32_t>(text.size()), 2);
  // Same opcode 254 as GlyphString; only the text prefix separates the layouts.
  for (char16_t unit : text) PutN(unit, 2);
  S32(w);
  WriteGlyphs(glyphs, true);
  return *this;
}

DviBuilder& DviBuilder::GlyphString(int32_t w, const std::vector<Glyph>& glyphs) {
  Put1(254);
  S32(w);
  WriteGlyphs(glyphs, false);
  return *this;
}

DviBuilder& DviBuilder::Picture(uint8_t box, std::array<int32_t, 6> t, int16_t page, std::string path) {
  if (path.size() > 0xffff) throw std::invalid_argument("a picture's path is at most 65535 bytes");
  Put1(251);
  Put1(box);
  for (int32_t v : t) S32(v);
  // The cast to 16 bits makes page -1 come out as ff ff.
  PutN(static_cast<uint16_t>(page), 2);
  PutN(static_cast<uint32_t>(path.size()), 2);
  bytes.insert(bytes.end(), path.begin(), path.end());
  return *this;
}

DviBuilder& DviBuilder::Op(uint8_t op) {
  Put1(op);
  return *this;
}
DviBuilder& DviBuilder::U8(uint32_t v) {
  PutN(v, 1);
  return *this;
}
DviBuilder& DviBuilder::U16(uint32_t v) {
  PutN(v, 2);
  return *this;
}
DviBuilder& DviBuilder::U24(uint32_t v) {
  PutN(v, 3);
  return *this;
}
DviBuilder& DviBuilder::S32(int32_t v) {
  PutN(static_cast<uint32_t>(v), 4);
  return *this;
}
DviBuilder& DviBuilder::Raw(const Bytes& b) {
  bytes.insert(bytes.end(), b.begin(), b.end());
  return *this;
}

DviBuilder& DviBuilder::PostOnly(PostOptions o) {
  // Opcode 248's offset, which Post writes as the post_post pointer; the fields after it run 4 × 6
  // + 2 + 2 bytes.
  postOffset = static_cast<int64_t>(bytes.size());
  Put1(248);
  S32(o.pointer.value_or(static_cast<int32_t>(lastBop)));
  S32(o.num.value_or(num));
  S32(o.den.value_or(den));
  S32(o.mag.value_or(mag));
  S32(o.l);
  S32(o.u);
  // A negative stack or page count means the recorded one; an explicit value lets a test write a
  // wrong one.
  U16(static_cast<uint32_t>(o.stack < 0 ? maxDepth : o.stack));
  U16(static_cast<uint32_t>(o.pages < 0 ? pageCount : o.pages));
  return *this;
}

DviBuilder& DviBuilder::Post(PostOptions o) {
  PostOnly(o);
  int32_t q = static_cast<int32_t>(postOffset);
  if (o.fonts)
    for (const FontDef& f : fonts) WriteFontDef(f, 0);
  Put1(249);
  S32(o.postPointer.value_or(q));
  int id = o.postId;
  // Ids 5..7 from the preamble are kept; otherwise 3 when any dir was written, else 2.
  if (id < 0) id = preId >= 5 && preId <= 7 ? preId : dirs > 0 ? 3 : 2;
  Put1(static_cast<uint32_t>(id));
  // An explicit filler writes exactly that many 223 bytes, which can leave the length off a
  // multiple of four.
  if (o.filler >= 0) {
    bytes.insert(bytes.end(), static_cast<size_t>(o.filler), uint8_t{223});
  } else {
    // At least four 223s, then padding to a multiple of four: if 101 bytes precede, four make 105
    // and three more make 108.
    for (int i = 0; i < 4; ++i) Put1(223);
    while (bytes.size() % 4 != 0) Put1(223);
  }
  return *this;
}

Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // An unopenable path throws instead of returning empty bytes.
  if (!in) throw std::runtime_error("cannot open " + path);
  Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reaching end of file sets eof and fail, so only bad marks a real read error.
  if (in.bad()) throw std::runtime_error("cannot read " + path);
  return b;
}

void WriteFileBytes(const std::string& path, const Bytes& b) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot create " + path);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  // Closing before the check makes a failed final flush throw.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string Hex(const Bytes& b, size_t max) {
  std::string s;
  size_t n = std::min(max, b.size());
  s.reserve(3 * n + 24);
  char buf[4];
  for (size_t i = 0; i < n; ++i) {
    // buf holds " xx" and its terminator; {0x01, 0xab} gives "01 ab", and a cut dump then adds the
    // full byte count.
    std::snprintf(buf, sizeof buf, i ? " %02x" : "%02x", b[i]);
    s += buf;
  }
  if (n < b.size()) s += " ... (" + std::to_string(b.size()) + " bytes)";
  return s;
}

}  // namespace dvitest
