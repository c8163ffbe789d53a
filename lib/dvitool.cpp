#include "dvitool.h"

#include <cstdlib>

#include "dviint.h"
#include "error.h"
#include "gripes1.h"

namespace dvitk {

void ComplainWalkFault(const WalkFault& fault, const ByteStream* input, const ByteStream* output) {
  // Whatever the walk met in the pages that replaced lost ones, the input
  // ended where it changed.
  if (StreamInputChanged(input)) ComplainInputGaveOut(input);
  switch (fault.what) {
    case WF_BOP_IN_PAGE: ComplainUnexpected("BOP (during page)");
    case WF_EOP_OUTSIDE_PAGE: ComplainUnexpected("EOP (outside page)");
    case WF_POST_IN_PAGE: ComplainUnexpected("POST (inside page)");
    case WF_PRE: ComplainUnexpected("PRE");
    case WF_POSTPOST: ComplainUnexpected("POSTPOST");
    case WF_UNDEFINED_OPCODE: ComplainUndefinedOpcode(static_cast<int>(fault.value));
    case WF_NEGATIVE_SPECIAL:
      ReportError(0, 0, "negative special length %ld in DVI file", static_cast<long>(fault.value));
      ComplainNotDVI();
    case WF_WRITE_ERROR: ComplainWriteError(output);
    case WF_INPUT_GAVE_OUT:
    default: ComplainInputGaveOut(input);
  }
}

void CheckWrite(const DviOutput& o) {
  if (StreamHasError(o.stream)) ComplainWriteError(o.stream);
}

void CheckOffset(const DviOutput& o) {
  if (!OffsetFits(o)) ComplainOutputTooLarge();
}

int32_t ReadPostamble32(ByteStream* in) {
  int32_t v = ReadS32(in);
  ComplainIfInputGaveOut(in);
  return v;
}

void* InsertFont(KeyedTable* fonts, int32_t k, int& why) {
  int flags = KT_CREATE | KT_EXCLUSIVE;
  void* entry = KeyedTableFind(fonts, k, flags);
  if (entry == nullptr) why = flags & KT_COLLISION ? FI_ALREADY_DEFINED : FI_NO_MEMORY;
  return entry;
}

int ReadFontDefinition(ByteStream* in, FontDefinition& def) {
  def.checksum = static_cast<uint32_t>(ReadS32(in));
  def.scale = ReadS32(in);
  def.designSize = ReadS32(in);
  def.areaLength = ReadU8(in);
  def.nameLength = ReadU8(in);
  def.name = nullptr;
  if (def.areaLength < 0 || def.nameLength < 0) return FD_GAVE_OUT;
  const int length = def.areaLength + def.nameLength;
  // At least one byte, so that an empty name never looks like a failure.
  def.name = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(length) + 1));
  if (def.name == nullptr) return FD_NO_MEMORY;
  unsigned char* to = def.name;
  VisitBytes(in, length, [&to](const unsigned char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) *to++ = p[i];
  });
  if (StreamAtEnd(in) || StreamHasError(in)) return FD_GAVE_OUT;
  return FD_OK;
}

}  // namespace dvitk
