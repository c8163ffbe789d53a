#include "dviclass.h"


namespace dvitk {
namespace {

struct OpcodeRow {
  int first, last;      // opcode range covered by the row
  uint8_t dvi_class;
  uint8_t kinds[4];     // kind of each member, for families of four; kinds[0] otherwise
};

// One row per row of the DVI opcode table.
constexpr OpcodeRow kOpcodeRows[] = {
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

struct Tables {
  std::array<uint8_t, 256> dt{};
  std::array<uint8_t, 256> arglen{};
};

constexpr Tables BuildTables() {
  Tables t;
  for (const OpcodeRow& row : kOpcodeRows) {
    const bool family = row.last - row.first == 3;
    for (int op = row.first; op <= row.last; ++op) {
      t.dt[op] = row.dvi_class;
      t.arglen[op] = family ? row.kinds[op - row.first] : row.kinds[0];
    }
  }
  return t;
}

constexpr Tables kTables = BuildTables();

static_assert(kTables.dt[0] == DT_CHAR && kTables.dt[127] == DT_CHAR);
static_assert(kTables.dt[DVI_BOP] == DT_BOP && kTables.arglen[DVI_BOP] == AK_NONE);
static_assert(kTables.arglen[DVI_SET1 + 3] == AK_S4);
static_assert(kTables.arglen[DVI_RIGHT1 + 2] == AK_S3);
static_assert(kTables.arglen[DVI_XXX1 + 1] == AK_U2);
static_assert(kTables.dt[DVI_FNTNUM63] == DT_FNTNUM);
static_assert(kTables.dt[250] == DT_UNDEF && kTables.dt[255] == DT_UNDEF);

}  // namespace

const std::array<uint8_t, 256> DVI_DT = kTables.dt;
const std::array<uint8_t, 256> DVI_ARGLEN = kTables.arglen;

}  // namespace dvitk
