#include "dvicmd.h"

#include <cstdio>

#include "dviint.h"

namespace dvitk {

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
