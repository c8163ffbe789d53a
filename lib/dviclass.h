// The DVI format's facts, written once: the opcodes, the class and parameter
// layout of every command, and the opcode table derived from them (class,
// argument kind, length of the fixed part, whether a variable part follows).
// Every other table of opcodes (the run tables of the copy loops, the tools'
// pass-through lengths) is built from the opcode table at compile time with
// RunTable.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace dvitk {

inline constexpr int DVI_FILLER = 223;  // trailer filler byte
// pTeX's dir d[1] (the writing direction), in pTeX's extension of the
// format; an undefined opcode in DVI version 2.
inline constexpr int DVI_PTEX_DIR = 255;
// XeTeX's commands (XDV): a picture (identification 5 only), a native font
// definition, a glyph array, and text with glyphs (7) or a glyph string (5).
inline constexpr int XDV_PIC_FILE = 251;
inline constexpr int XDV_NATIVE_FONT_DEF = 252;
inline constexpr int XDV_GLYPHS = 253;
inline constexpr int XDV_TEXT_AND_GLYPHS = 254;

// Opcodes. Families of four are named by their first member.
enum DviOpcode : int {
  DVI_SETCHAR0 = 0,      // set_char_0 .. set_char_127
  DVI_SET1 = 128,        // set1 .. set4
  DVI_SETRULE = 132,
  DVI_PUT1 = 133,        // put1 .. put4
  DVI_PUTRULE = 137,
  DVI_NOP = 138,
  DVI_BOP = 139,
  DVI_EOP = 140,
  DVI_PUSH = 141,
  DVI_POP = 142,
  DVI_RIGHT1 = 143,
  DVI_W0 = 147,
  DVI_W1 = 148,
  DVI_X0 = 152,
  DVI_X1 = 153,
  DVI_DOWN1 = 157,
  DVI_Y0 = 161,
  DVI_Y1 = 162,
  DVI_Z0 = 166,
  DVI_Z1 = 167,
  DVI_FNTNUM0 = 171,     // fnt_num_0 .. fnt_num_63
  DVI_FNTNUM63 = 234,
  DVI_FNT1 = 235,        // fnt1 .. fnt4
  DVI_XXX1 = 239,        // xxx1 .. xxx4
  DVI_FNTDEF1 = 243,     // fnt_def1 .. fnt_def4
  DVI_PRE = 247,
  DVI_POST = 248,
  DVI_POSTPOST = 249,
};

// Opcode classes, the values of DVI_DT: one per opcode family.
enum DviClass : uint8_t {
  DT_CHAR = 0, DT_SET = 1, DT_SETRULE = 2, DT_PUT = 3, DT_PUTRULE = 4,
  DT_NOP = 5, DT_BOP = 6, DT_EOP = 7, DT_PUSH = 8, DT_POP = 9,
  DT_RIGHT = 10, DT_W0 = 11, DT_W = 12, DT_X0 = 13, DT_X = 14,
  DT_DOWN = 15, DT_Y0 = 16, DT_Y = 17, DT_Z0 = 18, DT_Z = 19,
  DT_FNTNUM = 20, DT_FNT = 21, DT_XXX = 22, DT_FNTDEF = 23,
  DT_PRE = 24, DT_POST = 25, DT_POSTPOST = 26,
  // The variants' own commands (dviformat.h): undefined in plain DVI.
  DT_DIR = 27,            // pTeX: dir d[1]
  DT_NATIVEFONT = 28,     // XDV 6, 7: native font definition
  DT_NATIVEFONT5 = 29,    // XDV 5: native font definition, with family and style
  DT_GLYPHS = 30,         // XDV: glyph array
  DT_TEXTGLYPHS = 31,     // XDV 7: text and glyphs
  DT_GLYPHSTRING = 32,    // XDV 5: glyph string
  DT_PIC = 33,            // XDV 5: picture
  DT_UNDEF = 34,
};
inline constexpr int kClassCount = DT_UNDEF + 1;

// Argument kinds, the values of DVI_ARGLEN: the width and signedness of an
// opcode's first parameter. 0 means none (or not described by the table).
enum DviArgKind : uint8_t {
  AK_NONE = 0,
  AK_S1 = 1, AK_S2 = 2, AK_S3 = 3, AK_S4 = 4,
  AK_U1 = 5, AK_U2 = 6, AK_U3 = 7,
};

// A parameter kind for CommandLayout: the member's own kind from the opcode
// rows (k[1..4] of a family of four).
inline constexpr uint8_t AK_FAMILY = 8;

// Bytes a parameter of the given kind occupies in the file (0 for AK_NONE).
constexpr int ArgKindWidth(int kind) {
  switch (kind) {
    case AK_S1: case AK_U1: return 1;
    case AK_S2: case AK_U2: return 2;
    case AK_S3: case AK_U3: return 3;
    case AK_S4: return 4;
    default: return 0;
  }
}

// ---------------------------------------------------------------------------
// The two tables the format is described by.
// ---------------------------------------------------------------------------

// One row per row of the DVI opcode table: an opcode range, its class, and
// the kind of its first parameter (per member for a family of four).
struct OpcodeRow {
  int first, last;      // opcode range covered by the row
  uint8_t dviClass;
  uint8_t kinds[4];     // kind of each member, for families of four; kinds[0] otherwise
};

inline constexpr OpcodeRow kOpcodeRows[] = {
  {0, 127, DT_CHAR, {AK_NONE}},                           // set_char_0 .. set_char_127
  {128, 131, DT_SET, {AK_U1, AK_U2, AK_U3, AK_S4}},       // set1 .. set4     c[1..4]
  {132, 132, DT_SETRULE, {AK_NONE}},                      // set_rule         a[4] b[4]
  {133, 136, DT_PUT, {AK_U1, AK_U2, AK_U3, AK_S4}},       // put1 .. put4     c[1..4]
  {137, 137, DT_PUTRULE, {AK_NONE}},                      // put_rule         a[4] b[4]
  {138, 138, DT_NOP, {AK_NONE}},                          // nop
  {139, 139, DT_BOP, {AK_NONE}},                          // bop              c0[4]..c9[4] p[4]
  {140, 140, DT_EOP, {AK_NONE}},                          // eop
  {141, 141, DT_PUSH, {AK_NONE}},                         // push
  {142, 142, DT_POP, {AK_NONE}},                          // pop
  {143, 146, DT_RIGHT, {AK_S1, AK_S2, AK_S3, AK_S4}},     // right1 .. right4 b[1..4]
  {147, 147, DT_W0, {AK_NONE}},                           // w0
  {148, 151, DT_W, {AK_S1, AK_S2, AK_S3, AK_S4}},         // w1 .. w4         b[1..4]
  {152, 152, DT_X0, {AK_NONE}},                           // x0
  {153, 156, DT_X, {AK_S1, AK_S2, AK_S3, AK_S4}},         // x1 .. x4         b[1..4]
  {157, 160, DT_DOWN, {AK_S1, AK_S2, AK_S3, AK_S4}},      // down1 .. down4   a[1..4]
  {161, 161, DT_Y0, {AK_NONE}},                           // y0
  {162, 165, DT_Y, {AK_S1, AK_S2, AK_S3, AK_S4}},         // y1 .. y4         a[1..4]
  {166, 166, DT_Z0, {AK_NONE}},                           // z0
  {167, 170, DT_Z, {AK_S1, AK_S2, AK_S3, AK_S4}},         // z1 .. z4         a[1..4]
  {171, 234, DT_FNTNUM, {AK_NONE}},                       // fnt_num_0 .. fnt_num_63
  {235, 238, DT_FNT, {AK_U1, AK_U2, AK_U3, AK_S4}},       // fnt1 .. fnt4     k[1..4]
  {239, 242, DT_XXX, {AK_U1, AK_U2, AK_U3, AK_S4}},       // xxx1 .. xxx4     k[1..4] x[k]
  {243, 246, DT_FNTDEF, {AK_U1, AK_U2, AK_U3, AK_S4}},    // fnt_def1 .. fnt_def4  k[1..4] c[4] s[4] d[4] a[1] l[1] n[a+l]
  {247, 247, DT_PRE, {AK_NONE}},                          // pre              i[1] num[4] den[4] mag[4] k[1] x[k]
  {248, 248, DT_POST, {AK_NONE}},                         // post             p[4] num[4] den[4] mag[4] l[4] u[4] s[2] t[2]
  {249, 249, DT_POSTPOST, {AK_NONE}},                     // post_post        q[4] i[1] 223...
  {250, 255, DT_UNDEF, {AK_NONE}},                        // undefined
};

// The most fixed parameters a command has (bop: c0..c9 and p).
inline constexpr int kMaxParameters = 11;

// The fixed parameters of one opcode class, in file order, and the name the
// class's commands go by.
struct CommandLayout {
  const char* name;    // "set_char_", "set", "bop", ... (CommandName adds the member)
  uint8_t count;       // fixed parameters
  uint8_t kinds[kMaxParameters];        // DviArgKind or AK_FAMILY
  const char* names[kMaxParameters];    // parameter names as the format documents them
};

// One row per opcode class (DviClass), in class order.
inline constexpr std::array<CommandLayout, kClassCount> kCommandLayouts = {{
    {"set_char_", 0, {}, {}},                                            // DT_CHAR
    {"set", 1, {AK_FAMILY}, {"c"}},                                      // DT_SET      c[1..4]
    {"set_rule", 2, {AK_S4, AK_S4}, {"a", "b"}},                         // DT_SETRULE  a[4] b[4]
    {"put", 1, {AK_FAMILY}, {"c"}},                                      // DT_PUT      c[1..4]
    {"put_rule", 2, {AK_S4, AK_S4}, {"a", "b"}},                         // DT_PUTRULE  a[4] b[4]
    {"nop", 0, {}, {}},                                                  // DT_NOP
    {"bop", 11, {AK_S4, AK_S4, AK_S4, AK_S4, AK_S4, AK_S4, AK_S4, AK_S4, AK_S4, AK_S4, AK_S4},
     {"c0", "c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9", "p"}},  // DT_BOP c0[4]..c9[4] p[4]
    {"eop", 0, {}, {}},                                                  // DT_EOP
    {"push", 0, {}, {}},                                                 // DT_PUSH
    {"pop", 0, {}, {}},                                                  // DT_POP
    {"right", 1, {AK_FAMILY}, {"b"}},                                    // DT_RIGHT    b[1..4]
    {"w0", 0, {}, {}},                                                   // DT_W0
    {"w", 1, {AK_FAMILY}, {"b"}},                                        // DT_W        b[1..4]
    {"x0", 0, {}, {}},                                                   // DT_X0
    {"x", 1, {AK_FAMILY}, {"b"}},                                        // DT_X        b[1..4]
    {"down", 1, {AK_FAMILY}, {"a"}},                                     // DT_DOWN     a[1..4]
    {"y0", 0, {}, {}},                                                   // DT_Y0
    {"y", 1, {AK_FAMILY}, {"a"}},                                        // DT_Y        a[1..4]
    {"z0", 0, {}, {}},                                                   // DT_Z0
    {"z", 1, {AK_FAMILY}, {"a"}},                                        // DT_Z        a[1..4]
    {"fnt_num_", 0, {}, {}},                                             // DT_FNTNUM
    {"fnt", 1, {AK_FAMILY}, {"k"}},                                      // DT_FNT      k[1..4]
    {"xxx", 1, {AK_FAMILY}, {"k"}},                                      // DT_XXX      k[1..4] x[k]
    {"fnt_def", 6, {AK_FAMILY, AK_S4, AK_S4, AK_S4, AK_U1, AK_U1},
     {"k", "c", "s", "d", "a", "l"}},                                    // DT_FNTDEF   k[1..4] c[4] s[4] d[4] a[1] l[1] n[a+l]
    {"pre", 5, {AK_U1, AK_S4, AK_S4, AK_S4, AK_U1}, {"i", "num", "den", "mag", "k"}},  // DT_PRE i[1] num[4] den[4] mag[4] k[1] x[k]
    {"post", 8, {AK_S4, AK_S4, AK_S4, AK_S4, AK_S4, AK_S4, AK_U2, AK_U2},
     {"p", "num", "den", "mag", "l", "u", "s", "t"}},                    // DT_POST p[4] num[4] den[4] mag[4] l[4] u[4] s[2] t[2]
    {"post_post", 2, {AK_S4, AK_U1}, {"q", "i"}},                        // DT_POSTPOST q[4] i[1] 223...
    {"dir", 1, {AK_U1}, {"d"}},                                          // DT_DIR      d[1]
    {"native_font_def", 4, {AK_S4, AK_S4, AK_U2, AK_U1}, {"k", "size", "flags", "l"}},
    // DT_NATIVEFONT k[4] size[4] flags[2] l[1] name[l] index[4] rgba[4]? extend[4]? slant[4]? embolden[4]?
    {"native_font_def", 6, {AK_S4, AK_S4, AK_U2, AK_U1, AK_U1, AK_U1}, {"k", "size", "flags", "lp", "lf", "ls"}},
    // DT_NATIVEFONT5 k[4] size[4] flags[2] lp[1] lf[1] ls[1] ps[lp] family[lf] style[ls]
    //                rgba[4]? (nv[2] axes[4nv] values[4nv])? extend[4]? slant[4]? embolden[4]?
    {"set_glyphs", 2, {AK_S4, AK_U2}, {"w", "n"}},                       // DT_GLYPHS w[4] n[2] (x[4] y[4])*n g[2]*n
    {"set_text_and_glyphs", 1, {AK_U2}, {"l"}},                          // DT_TEXTGLYPHS l[2] t[2l] w[4] n[2] (x[4] y[4])*n g[2]*n
    {"set_glyph_string", 2, {AK_S4, AK_U2}, {"w", "n"}},                 // DT_GLYPHSTRING w[4] n[2] x[4]*n g[2]*n
    {"pic_file", 9, {AK_U1, AK_S4, AK_S4, AK_S4, AK_S4, AK_S4, AK_S4, AK_U2, AK_U2},
     {"box", "a", "b", "c", "d", "tx", "ty", "p", "len"}},              // DT_PIC box[1] t[4]*6 p[2] len[2] path[len]
    {"undefined_", 0, {}, {}},                                           // DT_UNDEF
}};

// Classes whose commands end in a variable part, of a length their leading
// bytes give: xxx's k, fnt_def's a + l, pre's k (each the last parameter or
// the last two), and the XDV commands (dviformat.h's extents).
constexpr bool ClassHasVariablePart(int dviClass) {
  switch (dviClass) {
    case DT_XXX: case DT_FNTDEF: case DT_PRE:
    case DT_NATIVEFONT: case DT_NATIVEFONT5: case DT_GLYPHS: case DT_TEXTGLYPHS: case DT_GLYPHSTRING:
    case DT_PIC:
      return true;
    default:
      return false;
  }
}

// What the opcode table says of one opcode.
struct OpcodeInfo {
  uint8_t dviClass;  // DviClass
  uint8_t kind;      // DviArgKind of the first parameter
  uint8_t length;    // bytes of the fixed part, opcode included; 0: undefined opcode
  bool variable;     // a variable part follows (ClassHasVariablePart)
};

// The opcode table `t` with the opcodes of `rows` set from them (plain DVI's
// from kOpcodeRows; a variant's own over plain DVI's).
template <size_t N>
constexpr std::array<OpcodeInfo, 256> WithOpcodeRows(std::array<OpcodeInfo, 256> t, const OpcodeRow (&rows)[N]) {
  for (const OpcodeRow& row : rows) {
    const bool family = row.last - row.first == 3;
    const CommandLayout& layout = kCommandLayouts[row.dviClass];
    for (int op = row.first; op <= row.last; ++op) {
      OpcodeInfo& o = t[op];
      o.dviClass = row.dviClass;
      o.kind = family ? row.kinds[op - row.first] : row.kinds[0];
      int length = 1;
      for (int i = 0; i < layout.count; ++i)
        length += ArgKindWidth(layout.kinds[i] == AK_FAMILY ? o.kind : layout.kinds[i]);
      o.length = static_cast<uint8_t>(row.dviClass == DT_UNDEF ? 0 : length);
      o.variable = ClassHasVariablePart(row.dviClass);
    }
  }
  return t;
}

// The opcode table: class, first parameter's kind and fixed length of each of
// the 256 opcodes.
inline constexpr std::array<OpcodeInfo, 256> kOpcodes = WithOpcodeRows({}, kOpcodeRows);

// Class (DviClass) and argument kind (DviArgKind) of each of the 256 opcodes,
// as byte tables for the loops that index them.
template <uint8_t OpcodeInfo::*Field>
constexpr std::array<uint8_t, 256> OpcodeColumn() {
  std::array<uint8_t, 256> t{};
  for (int op = 0; op < 256; ++op) t[op] = kOpcodes[op].*Field;
  return t;
}
inline constexpr std::array<uint8_t, 256> DVI_DT = OpcodeColumn<&OpcodeInfo::dviClass>();
inline constexpr std::array<uint8_t, 256> DVI_ARGLEN = OpcodeColumn<&OpcodeInfo::kind>();

// ---------------------------------------------------------------------------
// Tables derived from the opcode table.
// ---------------------------------------------------------------------------

// A set of opcode classes: RunTable({DT_CHAR, DT_SET, DT_PUT}). 64 bits:
// room for the classes of the variants' own commands.
struct ClassSet {
  uint64_t bits = 0;
  constexpr ClassSet() = default;
  constexpr ClassSet(std::initializer_list<int> classes) {
    for (int c : classes) bits |= uint64_t{1} << c;
  }
  static constexpr ClassSet FromBits(uint64_t b) {
    ClassSet s;
    s.bits = b;
    return s;
  }
  constexpr bool Has(int dviClass) const { return (bits >> dviClass) & 1; }
  constexpr ClassSet operator|(ClassSet o) const { return FromBits(bits | o.bits); }
  constexpr ClassSet operator-(ClassSet o) const { return FromBits(bits & ~o.bits); }
  constexpr bool operator==(const ClassSet&) const = default;
};

// Room for at least eight classes more than plain DVI has.
static_assert(kClassCount + 8 <= 64, "a ClassSet holds 64 classes");

// The characters: set_char_0..127, set1..set4, put1..put4.
inline constexpr ClassSet kCharacterClasses = {DT_CHAR, DT_SET, DT_PUT};

// What a page holds besides characters, fonts, specials, bop and eop: rules,
// nop, push and pop, and the movements.
inline constexpr ClassSet kLayoutClasses = {DT_SETRULE, DT_PUTRULE, DT_NOP, DT_PUSH, DT_POP,
                                            DT_RIGHT,   DT_W0,      DT_W,   DT_X0,   DT_X,
                                            DT_DOWN,    DT_Y0,      DT_Y,   DT_Z0,   DT_Z};

// Every class.
inline constexpr ClassSet kAllClasses = ClassSet::FromBits((uint64_t{1} << kClassCount) - 1);

// Total length, opcode included, of every command a loop treats as plain;
// 0 for the opcodes that end a run.
using CommandLengths = std::array<uint8_t, 256>;

// The table of the commands of the given classes: each opcode of those
// classes has its fixed length, every other opcode 0. A class with a
// variable part, or without a length, cannot be in a run: asking for one
// does not compile (in a constant expression).
constexpr CommandLengths RunTable(ClassSet classes) {
  CommandLengths t{};
  for (int op = 0; op < 256; ++op) {
    const OpcodeInfo& o = kOpcodes[op];
    if (!classes.Has(o.dviClass)) continue;
    if (o.variable || o.length == 0) throw "RunTable: a class without a fixed length";
    t[op] = o.length;
  }
  return t;
}

// The classes of the commands that have a fixed length and nothing else.
constexpr ClassSet FixedLengthClasses() {
  ClassSet s;
  for (const OpcodeInfo& o : kOpcodes)
    if (!o.variable && o.length != 0) s = s | ClassSet{o.dviClass};
  return s;
}

// True when every class with a fixed length is either in `table` (with the
// length of each of its opcodes) or in `handled`: a copy loop with that
// table and those handled classes meets no command it cannot pass on.
constexpr bool CoversFixedLengthCommands(const CommandLengths& table, ClassSet handled) {
  for (int op = 0; op < 256; ++op) {
    const OpcodeInfo& o = kOpcodes[op];
    if (o.variable || o.length == 0 || handled.Has(o.dviClass)) continue;
    if (table[op] != o.length) return false;
  }
  return true;
}

}  // namespace dvitk
