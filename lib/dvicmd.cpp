#include "dvicmd.h"

#include <cstdio>

#include "dviint.h"

namespace dvitk {

int ReadCommand(const DviFormat& format, ByteStream* in, DviCommand& cmd) {
  int c = GetByte(in);
  if (c < 0) return RC_END;
  const OpcodeInfo& op = format.opcodes[c];
  cmd.opcode = c;
  cmd.dviClass = op.dviClass;
  const CommandLayout& layout = kCommandLayouts[cmd.dviClass];
  cmd.count = layout.count;
  // The fixed part again as bytes, for the format's extent.
  unsigned char lead[1 + 4 * kMaxParameters];
  int length = 1;
  lead[0] = static_cast<unsigned char>(c);
  for (int i = 0; i < layout.count; ++i) {
    const int kind = layout.kinds[i] == AK_FAMILY ? op.kind : layout.kinds[i];
    cmd.params[i] = ReadParameter(in, kind);
    for (int shift = 8 * (ArgKindWidth(kind) - 1); shift >= 0; shift -= 8)
      lead[length++] = static_cast<unsigned char>(static_cast<uint32_t>(cmd.params[i]) >> shift);
  }
  if (StreamAtEnd(in) || StreamHasError(in)) {
    cmd.payload = 0;
    return RC_TRUNCATED;
  }
  cmd.payload = op.variable ? format.extent(lead, static_cast<size_t>(length)) - op.length : 0;
  return RC_OK;
}

const char* CommandName(const DviFormat& format, int opcode, char* buf) {
  const OpcodeInfo& op = format.opcodes[opcode & 0xFF];
  int cls = op.dviClass;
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
        std::snprintf(buf, kCommandNameMax, "%s%d", name, ArgKindWidth(op.kind));
      } else {
        std::snprintf(buf, kCommandNameMax, "%s", name);
      }
  }
  return buf;
}

}  // namespace dvitk
