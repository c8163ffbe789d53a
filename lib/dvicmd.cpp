/*
 * Reads commands one at a time through a format's opcode table and kCommandLayouts. ReadCommand
 * decodes the opcode and fixed parameters, then asks the format how long the variable part is and
 * leaves that part in the stream. ReadCommandRest, called right after it on the same stream,
 * rebuilds the fixed bytes and reads the rest whole. CommandName formats a command's name.
 */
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
    // Writes the parameter back big-endian, so width 2 and 0x1234 give 0x12 then 0x34; the uint32
    // cast keeps a negative value's low bytes as the file had them.
    for (int shift = 8 * (ArgKindWidth(kind) - 1); shift >= 0; shift -= 8)
      lead[length++] = static_cast<unsigned char>(static_cast<uint32_t>(cmd.params[i]) >> shift);
  }
  if (StreamAtEnd(in) || StreamHasError(in)) {
    cmd.payload = 0;
    return RC_TRUNCATED;
  }
  if (!op.variable)
    cmd.payload = 0;
  else if (format.lead(lead, static_cast<size_t>(length)) > static_cast<size_t>(length))
    cmd.payload = kPayloadUnknown;
  else
    cmd.payload = format.extent(lead, static_cast<size_t>(length)) - op.length;
  return RC_OK;
}

bool ReadCommandRest(const DviFormat& format, ByteStream* in, const DviCommand& cmd, std::string& bytes) {
  const OpcodeInfo& op = format.opcodes[cmd.opcode];
  const CommandLayout& layout = kCommandLayouts[cmd.dviClass];
  bytes.assign(1, static_cast<char>(cmd.opcode));
  for (int i = 0; i < layout.count; ++i) {
    const int kind = layout.kinds[i] == AK_FAMILY ? op.kind : layout.kinds[i];
    for (int shift = 8 * (ArgKindWidth(kind) - 1); shift >= 0; shift -= 8)
      bytes += static_cast<char>(static_cast<uint32_t>(cmd.params[i]) >> shift);
  }
  auto more = [&](size_t n) {
    const size_t had = bytes.size();
    VisitBytes(in, static_cast<int64_t>(n - had), [&bytes](const unsigned char* p, size_t k) {
      bytes.append(reinterpret_cast<const char*>(p), k);
    });
    return bytes.size() == n;
  };
  auto data = [&bytes] { return reinterpret_cast<const unsigned char*>(bytes.data()); };
  // For most commands the lead equals the rebuilt fixed part, so the first read adds nothing.
  const size_t lead = format.lead(data(), bytes.size());
  if (!more(lead)) return false;
  const int64_t extent = format.extent(data(), lead);
  // A negative xxx4 length puts the extent below the lead, so this fails rather than reading
  // toward it.
  if (extent < static_cast<int64_t>(lead)) return false;
  return more(static_cast<size_t>(extent));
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
      // fnt_num_ counts from opcode 171, so opcode 176 gives fnt_num_5.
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
