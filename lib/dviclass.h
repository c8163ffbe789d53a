// DVI opcodes and the two opcode tables that drive the tools' copy loops.
#pragma once

#include <array>
#include <cstdint>

namespace dvitk {

inline constexpr int DVI_VERSION = 2;   // identification byte of pre and post_post
inline constexpr int DVI_FILLER = 223;  // trailer filler byte
// pTeX's dir d[1] (the writing direction), in pTeX's extension of the
// format; an undefined opcode in DVI version 2, as in these tools.
inline constexpr int DVI_PTEX_DIR = 255;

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
  DT_PRE = 24, DT_POST = 25, DT_POSTPOST = 26, DT_UNDEF = 27,
};

// Argument kinds, the values of DVI_ARGLEN: the width and signedness of an
// opcode's first parameter. 0 means none (or not described by the table).
enum DviArgKind : uint8_t {
  AK_NONE = 0,
  AK_S1 = 1, AK_S2 = 2, AK_S3 = 3, AK_S4 = 4,
  AK_U1 = 5, AK_U2 = 6, AK_U3 = 7,
};

// Class (DviClass) and argument kind (DviArgKind) of each of the 256 opcodes.
extern const std::array<uint8_t, 256> DVI_DT;
extern const std::array<uint8_t, 256> DVI_ARGLEN;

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

}  // namespace dvitk
