// Opcode tables: the class and argument kind of every DVI opcode.
#include "dviclass.h"

#include <gtest/gtest.h>

namespace dvitk {
namespace {

// The class of each opcode range of the DVI opcode table, written with plain
// numbers so that a wrong named constant cannot hide a wrong table entry.
struct ClassRange {
  int first, last, dviClass;
};
constexpr ClassRange kClassRanges[] = {
    {0, 127, 0},    {128, 131, 1},  {132, 132, 2},  {133, 136, 3},  {137, 137, 4},
    {138, 138, 5},  {139, 139, 6},  {140, 140, 7},  {141, 141, 8},  {142, 142, 9},
    {143, 146, 10}, {147, 147, 11}, {148, 151, 12}, {152, 152, 13}, {153, 156, 14},
    {157, 160, 15}, {161, 161, 16}, {162, 165, 17}, {166, 166, 18}, {167, 170, 19},
    {171, 234, 20}, {235, 238, 21}, {239, 242, 22}, {243, 246, 23}, {247, 247, 24},
    {248, 248, 25}, {249, 249, 26}, {250, 255, 34},  // undefined: after the variants' classes 27..33
};

TEST(DviClass, EveryOpcodeHasTheClassOfItsRange) {
  int covered[256] = {};
  for (const ClassRange& r : kClassRanges)
    for (int op = r.first; op <= r.last; ++op) {
      ++covered[op];
      EXPECT_EQ(DVI_DT[op], r.dviClass) << "opcode " << op;
    }
  for (int op = 0; op < 256; ++op) EXPECT_EQ(covered[op], 1) << "opcode " << op;
}

// The families of four whose first parameter the kind table describes, with
// the kind of each member; every other opcode has kind 0.
struct KindFamily {
  int first;
  int kinds[4];
};
constexpr KindFamily kKindFamilies[] = {
    {128, {5, 6, 7, 4}},  // set1..set4: unsigned below four bytes
    {133, {5, 6, 7, 4}},  // put1..put4
    {143, {1, 2, 3, 4}},  // right1..right4: signed movements
    {148, {1, 2, 3, 4}},  // w1..w4
    {153, {1, 2, 3, 4}},  // x1..x4
    {157, {1, 2, 3, 4}},  // down1..down4
    {162, {1, 2, 3, 4}},  // y1..y4
    {167, {1, 2, 3, 4}},  // z1..z4
    {235, {5, 6, 7, 4}},  // fnt1..fnt4
    {239, {5, 6, 7, 4}},  // xxx1..xxx4
    {243, {5, 6, 7, 4}},  // fnt_def1..fnt_def4
};

TEST(DviClass, EveryOpcodeHasTheArgumentKindOfItsFamily) {
  int expected[256] = {};
  for (const KindFamily& f : kKindFamilies)
    for (int i = 0; i < 4; ++i) expected[f.first + i] = f.kinds[i];
  for (int op = 0; op < 256; ++op) EXPECT_EQ(DVI_ARGLEN[op], expected[op]) << "opcode " << op;
}

// Named constants against the opcode numbers of the format, with the class
// and kind that the copy loops dispatch on.
struct PinnedOpcode {
  const char* name;
  int constant, opcode, dviClass, kind;
};
constexpr PinnedOpcode kPinned[] = {
    {"set_char_0", DVI_SETCHAR0, 0, DT_CHAR, AK_NONE},
    {"set1", DVI_SET1, 128, DT_SET, AK_U1},
    {"set4", DVI_SET1 + 3, 131, DT_SET, AK_S4},
    {"set_rule", DVI_SETRULE, 132, DT_SETRULE, AK_NONE},
    {"put2", DVI_PUT1 + 1, 134, DT_PUT, AK_U2},
    {"put_rule", DVI_PUTRULE, 137, DT_PUTRULE, AK_NONE},
    {"nop", DVI_NOP, 138, DT_NOP, AK_NONE},
    {"bop", DVI_BOP, 139, DT_BOP, AK_NONE},
    {"eop", DVI_EOP, 140, DT_EOP, AK_NONE},
    {"push", DVI_PUSH, 141, DT_PUSH, AK_NONE},
    {"pop", DVI_POP, 142, DT_POP, AK_NONE},
    {"right3", DVI_RIGHT1 + 2, 145, DT_RIGHT, AK_S3},
    {"w0", DVI_W0, 147, DT_W0, AK_NONE},
    {"w1", DVI_W1, 148, DT_W, AK_S1},
    {"x0", DVI_X0, 152, DT_X0, AK_NONE},
    {"x4", DVI_X1 + 3, 156, DT_X, AK_S4},
    {"down2", DVI_DOWN1 + 1, 158, DT_DOWN, AK_S2},
    {"y0", DVI_Y0, 161, DT_Y0, AK_NONE},
    {"y1", DVI_Y1, 162, DT_Y, AK_S1},
    {"z0", DVI_Z0, 166, DT_Z0, AK_NONE},
    {"z3", DVI_Z1 + 2, 169, DT_Z, AK_S3},
    {"fnt_num_0", DVI_FNTNUM0, 171, DT_FNTNUM, AK_NONE},
    {"fnt_num_63", DVI_FNTNUM63, 234, DT_FNTNUM, AK_NONE},
    {"fnt1", DVI_FNT1, 235, DT_FNT, AK_U1},
    {"fnt4", DVI_FNT1 + 3, 238, DT_FNT, AK_S4},
    {"xxx3", DVI_XXX1 + 2, 241, DT_XXX, AK_U3},
    {"xxx4", DVI_XXX1 + 3, 242, DT_XXX, AK_S4},
    {"fnt_def1", DVI_FNTDEF1, 243, DT_FNTDEF, AK_U1},
    {"fnt_def4", DVI_FNTDEF1 + 3, 246, DT_FNTDEF, AK_S4},
    {"pre", DVI_PRE, 247, DT_PRE, AK_NONE},
    {"post", DVI_POST, 248, DT_POST, AK_NONE},
    {"post_post", DVI_POSTPOST, 249, DT_POSTPOST, AK_NONE},
    {"250", 250, 250, DT_UNDEF, AK_NONE},
    {"255", 255, 255, DT_UNDEF, AK_NONE},
};

TEST(DviClass, PinnedOpcodesMatchTheirConstantsClassesAndKinds) {
  for (const PinnedOpcode& p : kPinned) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(p.constant, p.opcode);
    EXPECT_EQ(DVI_DT[p.opcode], p.dviClass);
    EXPECT_EQ(DVI_ARGLEN[p.opcode], p.kind);
  }
  EXPECT_EQ(DVI_FILLER, 223);
}

TEST(DviClass, ArgKindWidthGivesTheParameterBytes) {
  const int widths[] = {0, 1, 2, 3, 4, 1, 2, 3};
  for (int kind = 0; kind < 8; ++kind) EXPECT_EQ(ArgKindWidth(kind), widths[kind]) << "kind " << kind;
  EXPECT_EQ(ArgKindWidth(8), 0);
  EXPECT_EQ(ArgKindWidth(-1), 0);
}

}  // namespace
}  // namespace dvitk
