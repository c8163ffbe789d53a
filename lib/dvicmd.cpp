#include "dvicmd.h"

#include <cstdio>

#include "dviint.h"

namespace dvitk {
namespace {

constexpr uint8_t F = AK_FAMILY;

}  // namespace

// One line per opcode class.
constexpr std::array<CommandLayout, DT_UNDEF + 1> kCommandLayouts = {{
    {"set_char_", 0, {}, {}},                                            // DT_CHAR
    {"set", 1, {F}, {"c"}},                                              // DT_SET      c[1..4]
    {"set_rule", 2, {AK_S4, AK_S4}, {"a", "b"}},                         // DT_SETRULE  a[4] b[4]
    {"put", 1, {F}, {"c"}},                                              // DT_PUT      c[1..4]
    {"put_rule", 2, {AK_S4, AK_S4}, {"a", "b"}},                         // DT_PUTRULE  a[4] b[4]
    {"nop", 0, {}, {}},                                                  // DT_NOP
    {"bop", 11, {AK_S4, AK_S4, AK_S4, AK_S4, AK_S4, AK_S4, AK_S4, AK_S4, AK_S4, AK_S4, AK_S4},
     {"c0", "c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9", "p"}},  // DT_BOP c0[4]..c9[4] p[4]
    {"eop", 0, {}, {}},                                                  // DT_EOP
    {"push", 0, {}, {}},                                                 // DT_PUSH
    {"pop", 0, {}, {}},                                                  // DT_POP
    {"right", 1, {F}, {"b"}},                                            // DT_RIGHT    b[1..4]
    {"w0", 0, {}, {}},                                                   // DT_W0
    {"w", 1, {F}, {"b"}},                                                // DT_W        b[1..4]
    {"x0", 0, {}, {}},                                                   // DT_X0
    {"x", 1, {F}, {"b"}},                                                // DT_X        b[1..4]
    {"down", 1, {F}, {"a"}},                                             // DT_DOWN     a[1..4]
    {"y0", 0, {}, {}},                                                   // DT_Y0
    {"y", 1, {F}, {"a"}},                                                // DT_Y        a[1..4]
    {"z0", 0, {}, {}},                                                   // DT_Z0
    {"z", 1, {F}, {"a"}},                                                // DT_Z        a[1..4]
    {"fnt_num_", 0, {}, {}},                                             // DT_FNTNUM
    {"fnt", 1, {F}, {"k"}},                                              // DT_FNT      k[1..4]
    {"xxx", 1, {F}, {"k"}},                                              // DT_XXX      k[1..4] x[k]
    {"fnt_def", 6, {F, AK_S4, AK_S4, AK_S4, AK_U1, AK_U1},
     {"k", "c", "s", "d", "a", "l"}},                                    // DT_FNTDEF   k[1..4] c[4] s[4] d[4] a[1] l[1] n[a+l]
    {"pre", 5, {AK_U1, AK_S4, AK_S4, AK_S4, AK_U1}, {"i", "num", "den", "mag", "k"}},  // DT_PRE i[1] num[4] den[4] mag[4] k[1] x[k]
    {"post", 8, {AK_S4, AK_S4, AK_S4, AK_S4, AK_S4, AK_S4, AK_U2, AK_U2},
     {"p", "num", "den", "mag", "l", "u", "s", "t"}},                    // DT_POST p[4] num[4] den[4] mag[4] l[4] u[4] s[2] t[2]
    {"post_post", 2, {AK_S4, AK_U1}, {"q", "i"}},                        // DT_POSTPOST q[4] i[1] 223...
    {"undefined_", 0, {}, {}},                                           // DT_UNDEF
}};

static_assert(kCommandLayouts[DT_BOP].count == 11);
static_assert(kCommandLayouts[DT_FNTDEF].kinds[5] == AK_U1);
static_assert(kCommandLayouts[DT_POST].kinds[7] == AK_U2);
static_assert(kCommandLayouts[DT_UNDEF].count == 0);

int ReadCommand(ByteStream* in, DviCommand& cmd) {
  int c = GetByte(in);
  if (c < 0) return RC_END;
  cmd.opcode = c;
  cmd.dviClass = DVI_DT[c];
  const CommandLayout& layout = kCommandLayouts[cmd.dviClass];
  cmd.count = layout.count;
  for (int i = 0; i < layout.count; ++i) {
    int kind = layout.kinds[i] == AK_FAMILY ? DVI_ARGLEN[c] : layout.kinds[i];
    cmd.params[i] = ReadParameter(in, kind);
  }
  switch (cmd.dviClass) {
    case DT_XXX: cmd.payload = cmd.params[0]; break;
    case DT_FNTDEF: cmd.payload = cmd.params[4] + cmd.params[5]; break;
    case DT_PRE: cmd.payload = cmd.params[4]; break;
    default: cmd.payload = 0;
  }
  if (StreamAtEnd(in) || StreamHasError(in)) return RC_TRUNCATED;
  return RC_OK;
}

const char* CommandName(int opcode, char* buf) {
  int cls = DVI_DT[opcode & 0xFF];
  const char* name = kCommandLayouts[cls].name;
  switch (cls) {
    case DT_CHAR:
    case DT_UNDEF:
      std::snprintf(buf, kCommandNameMax, "%s%d", name, opcode);
      break;
    case DT_FNTNUM:
      std::snprintf(buf, kCommandNameMax, "%s%d", name, opcode - DVI_FNTNUM0);
      break;
    default:
      if (kCommandLayouts[cls].count > 0 && kCommandLayouts[cls].kinds[0] == AK_FAMILY) {
        // families of four: the member's width, 1..4
        std::snprintf(buf, kCommandNameMax, "%s%d", name, ArgKindWidth(DVI_ARGLEN[opcode]));
      } else {
        std::snprintf(buf, kCommandNameMax, "%s", name);
      }
  }
  return buf;
}

}  // namespace dvitk
