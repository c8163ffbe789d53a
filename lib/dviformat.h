// The DVI variant a file is in, as a value: the identification bytes its
// preamble and post_post may carry and how an output's are chosen, its
// opcode table (which opcodes exist, each one's class and fixed length), and
// the one function that gives any command's full length from its leading
// bytes. Plain DVI (identification 2) is kPlainDvi; pTeX's and upTeX's DVI
// (2, with dir) is kPtexDvi; XeTeX's XDV (5, 6 and 7) are kXdv5, kXdv6 and
// kXdv7.
//
// The walker, the command reader, the read-back of fonts and leafinfo's
// reader take a format. The run tables of the copy loops (RunTable,
// dviclass.h) stay compile-time tables of the opcodes every variant shares
// with plain DVI: 0..249, with the same classes and lengths.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "dviclass.h"

namespace dvitk {

// The identification bytes of a file: pre's i and post_post's i.
struct IdPair {
  uint8_t pre;
  uint8_t postPost;
};

// The most id pairs a variant accepts.
inline constexpr int kMaxIdPairs = 4;

// The full length of the command whose leading bytes are lead[0..n), opcode
// included, n being at least what the format's CommandLead asks for (for
// most commands their fixed length, OpcodeInfo::length): the
// fixed length for a command without a variable part; the fixed length plus
// the variable part's for the others; less than the fixed length when the
// leading bytes give a negative length (xxx4); 0 for an undefined opcode.
using CommandExtent = int64_t (*)(const unsigned char* lead, size_t n);

// How many leading bytes the extent needs, from the command's fixed part
// (n its fixed length): the fixed length, for every command but one whose
// variable part's length follows another variable part (XDV 7's text and
// glyphs: l[2] text[2l] w[4] n[2]; XDV 5's native font definition).
using CommandLead = size_t (*)(const unsigned char* fixed, size_t n);

struct DviFormat {
  const char* name;
  // The id pairs a file of the variant may carry; the first is the one
  // named in messages ("not a DVI version 2 file").
  IdPair accepted[kMaxIdPairs];
  int acceptedCount;
  // The ids of an output made from an input whose pre carries `inputId`;
  // `ownCommands` says whether the output holds commands only this variant
  // has (known when the postamble is written, not yet at the preamble).
  IdPair (*outputIds)(int inputId, bool ownCommands);
  std::array<OpcodeInfo, 256> opcodes;
  CommandExtent extent;
  CommandLead lead;
};

// A parameter of argument kind `kind` (1 to 4 bytes) from memory, as the
// readers of dviint.h read it from a stream.
constexpr int32_t ParameterAt(const unsigned char* p, int kind) {
  const int width = ArgKindWidth(kind);
  uint32_t v = 0;
  for (int i = 0; i < width; ++i) v = v << 8 | p[i];
  if (kind >= AK_S1 && kind <= AK_S3 && (v & (1u << (8 * width - 1)))) v |= ~0u << (8 * width);
  return static_cast<int32_t>(v);
}

// Plain DVI's commands: xxx's k, fnt_def's a + l and pre's k give the
// length of their variable part.
constexpr int64_t PlainDviExtent(const unsigned char* lead, size_t /*n*/) {
  const OpcodeInfo& o = kOpcodes[lead[0]];
  switch (o.dviClass) {
    case DT_XXX: return o.length + static_cast<int64_t>(ParameterAt(lead + 1, o.kind));
    case DT_FNTDEF: return o.length + lead[o.length - 2] + lead[o.length - 1];
    case DT_PRE: return o.length + lead[o.length - 1];
    default: return o.length;
  }
}

constexpr size_t FixedLead(const unsigned char* /*fixed*/, size_t n) { return n; }

constexpr IdPair PlainDviOutputIds(int, bool) { return {2, 2}; }

inline constexpr DviFormat kPlainDvi = {
    "DVI", {{2, 2}}, 1, PlainDviOutputIds, kOpcodes, PlainDviExtent, FixedLead,
};

// pTeX and upTeX: dir d[1] (0 horizontal, 1 vertical, 3 down-to-up). The
// preamble says 2; post_post says 3 when the file holds a dir, else 2.
inline constexpr OpcodeRow kPtexRows[] = {
    {255, 255, DT_DIR, {AK_U1}},
};

constexpr IdPair PtexOutputIds(int, bool ownCommands) { return {2, static_cast<uint8_t>(ownCommands ? 3 : 2)}; }

constexpr int64_t PtexExtent(const unsigned char* lead, size_t n) {
  return lead[0] == DVI_PTEX_DIR ? 2 : PlainDviExtent(lead, n);
}

inline constexpr DviFormat kPtexDvi = {
    "pTeX DVI", {{2, 2}, {2, 3}}, 2, PtexOutputIds, WithOpcodeRows(kOpcodes, kPtexRows), PtexExtent, FixedLead,
};

// True for the values of dir that pTeX writes.
constexpr bool IsPtexDirection(int d) { return d == 0 || d == 1 || d == 3; }

// XeTeX's XDV. Integers big-endian, as in the rest of the file.
inline constexpr OpcodeRow kXdv5Rows[] = {
    {251, 251, DT_PIC, {AK_U1}},
    {252, 252, DT_NATIVEFONT5, {AK_S4}},
    {253, 253, DT_GLYPHS, {AK_S4}},
    {254, 254, DT_GLYPHSTRING, {AK_S4}},
};
inline constexpr OpcodeRow kXdv6Rows[] = {
    {252, 252, DT_NATIVEFONT, {AK_S4}},
    {253, 253, DT_GLYPHS, {AK_S4}},
};
inline constexpr OpcodeRow kXdv7Rows[] = {
    {252, 252, DT_NATIVEFONT, {AK_S4}},
    {253, 253, DT_GLYPHS, {AK_S4}},
    {254, 254, DT_TEXTGLYPHS, {AK_U2}},
};

// The native font definition's flags.
inline constexpr unsigned kXdvFlagVertical = 0x0100;
inline constexpr unsigned kXdvFlagColored = 0x0200;
inline constexpr unsigned kXdvFlagVariations = 0x0800;  // XDV 5 only
inline constexpr unsigned kXdvFlagExtend = 0x1000;
inline constexpr unsigned kXdvFlagSlant = 0x2000;
inline constexpr unsigned kXdvFlagEmbolden = 0x4000;

constexpr unsigned U16At(const unsigned char* p) { return unsigned{p[0]} << 8 | p[1]; }

// Four bytes for each of rgba, extend, slant and embolden the flags announce.
constexpr int64_t NativeFontOptions(unsigned flags) {
  int64_t n = 0;
  for (unsigned bit : {kXdvFlagColored, kXdvFlagExtend, kXdvFlagSlant, kXdvFlagEmbolden})
    if (flags & bit) n += 4;
  return n;
}

// XDV 5's native font definition: its leading bytes reach nv[2].
constexpr size_t Xdv5FontLead(const unsigned char* f) {
  const unsigned flags = U16At(f + 9);
  return 14 + size_t{f[11]} + f[12] + f[13] + (flags & kXdvFlagColored ? 4 : 0) +
         (flags & kXdvFlagVariations ? 2 : 0);
}

constexpr size_t Xdv5Lead(const unsigned char* fixed, size_t n) {
  return fixed[0] == XDV_NATIVE_FONT_DEF ? Xdv5FontLead(fixed) : n;
}

// XDV 7's text and glyphs: its leading bytes reach n[2].
constexpr size_t Xdv7Lead(const unsigned char* fixed, size_t n) {
  return fixed[0] == XDV_TEXT_AND_GLYPHS ? 3 + 2 * size_t{U16At(fixed + 1)} + 6 : n;
}

constexpr int64_t Xdv5Extent(const unsigned char* lead, size_t n) {
  switch (lead[0]) {
    case XDV_PIC_FILE: return 30 + int64_t{U16At(lead + 28)};
    case XDV_NATIVE_FONT_DEF: {
      const unsigned flags = U16At(lead + 9);
      const size_t head = Xdv5FontLead(lead);
      const int64_t axes = flags & kXdvFlagVariations ? 8 * int64_t{U16At(lead + head - 2)} : 0;
      return static_cast<int64_t>(head) + axes + NativeFontOptions(flags & ~kXdvFlagColored);
    }
    case XDV_GLYPHS: return 7 + 10 * int64_t{U16At(lead + 5)};
    case XDV_TEXT_AND_GLYPHS: return 7 + 6 * int64_t{U16At(lead + 5)};  // the glyph string
    default: return PlainDviExtent(lead, n);
  }
}

// The native font definition of XDV 6 and 7.
constexpr int64_t XdvFontExtent(const unsigned char* lead) {
  return 12 + int64_t{lead[11]} + 4 + NativeFontOptions(U16At(lead + 9));
}

constexpr int64_t Xdv6Extent(const unsigned char* lead, size_t n) {
  switch (lead[0]) {
    case XDV_NATIVE_FONT_DEF: return XdvFontExtent(lead);
    case XDV_GLYPHS: return 7 + 10 * int64_t{U16At(lead + 5)};
    default: return PlainDviExtent(lead, n);
  }
}

constexpr int64_t Xdv7Extent(const unsigned char* lead, size_t n) {
  if (lead[0] == XDV_TEXT_AND_GLYPHS) {
    const size_t head = Xdv7Lead(lead, n);
    return static_cast<int64_t>(head) + 10 * int64_t{U16At(lead + head - 2)};
  }
  return Xdv6Extent(lead, n);
}

constexpr IdPair XdvOutputIds(int inputId, bool) {
  return {static_cast<uint8_t>(inputId), static_cast<uint8_t>(inputId)};
}

inline constexpr DviFormat kXdv5 = {
    "XeTeX XDV 5", {{5, 5}}, 1, XdvOutputIds, WithOpcodeRows(kOpcodes, kXdv5Rows), Xdv5Extent, Xdv5Lead,
};
inline constexpr DviFormat kXdv6 = {
    "XeTeX XDV 6", {{6, 6}}, 1, XdvOutputIds, WithOpcodeRows(kOpcodes, kXdv6Rows), Xdv6Extent, FixedLead,
};
inline constexpr DviFormat kXdv7 = {
    "XeTeX XDV 7", {{7, 7}}, 1, XdvOutputIds, WithOpcodeRows(kOpcodes, kXdv7Rows), Xdv7Extent, Xdv7Lead,
};

// The format a reader of every variant takes for a file whose preamble
// says `id`: pTeX's for 2 (plain DVI is pTeX's without dir), XDV for 5, 6
// and 7; null for any other.
constexpr const DviFormat* FormatOfPreambleId(int id) {
  switch (id) {
    case 2: return &kPtexDvi;
    case 5: return &kXdv5;
    case 6: return &kXdv6;
    case 7: return &kXdv7;
    default: return nullptr;
  }
}

// True when the format accepts the pair.
constexpr bool AcceptsIds(const DviFormat& f, int pre, int postPost) {
  for (int i = 0; i < f.acceptedCount; ++i)
    if (f.accepted[i].pre == pre && f.accepted[i].postPost == postPost) return true;
  return false;
}

// True for the formats of XeTeX.
constexpr bool IsXdv(const DviFormat& f) { return f.accepted[0].pre >= 5; }

// True when the format accepts `pre` as pre's identification byte.
constexpr bool AcceptsPreId(const DviFormat& f, int pre) {
  for (int i = 0; i < f.acceptedCount; ++i)
    if (f.accepted[i].pre == pre) return true;
  return false;
}

// True when the format accepts `postPost` as post_post's identification byte.
constexpr bool AcceptsPostPostId(const DviFormat& f, int postPost) {
  for (int i = 0; i < f.acceptedCount; ++i)
    if (f.accepted[i].postPost == postPost) return true;
  return false;
}

// The identification the format's messages name (2: "DVI version 2").
constexpr int NamedVersion(const DviFormat& f) { return f.accepted[0].pre; }

}  // namespace dvitk
