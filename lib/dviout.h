// Writing a DVI output: every helper writes and adds its length to the
// output's byte count in the same call, so the offsets the tools write into
// the file (bop back-pointers, the post pointer, post_post's q) are right by
// construction.
#pragma once

#include <cstdint>
#include <limits>

#include "dviclass.h"
#include "dviint.h"
#include "fontdef.h"
#include "stream.h"

namespace dvitk {

struct DviOutput {
  ByteStream* stream;
  // Bytes written so far. Wider than the file's 32-bit offsets so that an
  // output growing past them is noticed instead of wrapping (see
  // OffsetFits).
  int64_t bytesWritten;
};

// The largest offset a DVI file can hold in its 4-byte pointers.
inline constexpr int64_t DVI_MAX_OFFSET = std::numeric_limits<int32_t>::max();

// True when the current byte count can still be written as a DVI pointer.
inline bool OffsetFits(const DviOutput& o) { return o.bytesWritten <= DVI_MAX_OFFSET; }

inline void OutByte(DviOutput& o, int b) {
  PutByte(o.stream, b);
  o.bytesWritten += 1;
}
inline void OutU16(DviOutput& o, int32_t v) {
  WriteU16(o.stream, v);
  o.bytesWritten += 2;
}
inline void OutU24(DviOutput& o, int32_t v) {
  WriteU24(o.stream, v);
  o.bytesWritten += 3;
}
inline void OutS32(DviOutput& o, int32_t v) {
  WriteS32(o.stream, v);
  o.bytesWritten += 4;
}

// A parameter of the width that argument kind `kind` gives (1 to 4 bytes);
// returns false, writing nothing, for a kind without a width.
inline bool OutParameter(DviOutput& o, int kind, int32_t v) {
  switch (ArgKindWidth(kind)) {
    case 1: OutByte(o, v & 0xFF); return true;
    case 2: OutU16(o, v); return true;
    case 3: OutU24(o, v); return true;
    case 4: OutS32(o, v); return true;
    default: return false;
  }
}

inline void OutBytes(DviOutput& o, const void* data, size_t n) {
  PutBytes(o.stream, data, n);
  o.bytesWritten += static_cast<int64_t>(n);
}

// Copies n bytes from in; returns the number copied (fewer only at the end of
// the input), which is also what the byte count grows by.
inline int64_t OutCopy(DviOutput& o, ByteStream* in, int64_t n) {
  int64_t copied = CopyBytes(in, o.stream, n);
  o.bytesWritten += copied;
  return copied;
}

// Copies n bytes from in; should the input end first, each missing byte is
// written as 255, the value a byte read past the end stands for (the next
// opcode read then meets the end of the input).
inline void OutCopyOrPad(DviOutput& o, ByteStream* in, int64_t n) {
  for (int64_t copied = OutCopy(o, in, n); copied < n; ++copied) OutByte(o, 0xFF);
}

// fnt_num_n, fnt1, fnt2, fnt3 or fnt4: the shortest selection of font n.
void OutFontSelect(DviOutput& o, int32_t n);

// fnt_def1..fnt_def4 k c[4] s[4] d[4] a[1] l[1] n[a+l], in the shortest form
// that holds font number n.
void OutFontDef(DviOutput& o, int32_t n, uint32_t checksum, int32_t scale, int32_t designSize,
                int areaLength, int nameLength, const unsigned char* name);
// XDV's native font definition: 252 k[4], then its bytes after k as read.
void OutNativeFontDef(DviOutput& o, int32_t n, const unsigned char* bytes, int length);
// A kept definition of either sort, with the checksum given.
inline void OutFontDef(DviOutput& o, int32_t n, const FontDefinition& d, uint32_t checksum) {
  if (d.kind != FK_FNTDEF)
    OutNativeFontDef(o, n, d.name, d.nameLength);
  else
    OutFontDef(o, n, checksum, d.scale, d.designSize, d.areaLength, d.nameLength, d.name);
}
// The same with its own checksum.
inline void OutFontDef(DviOutput& o, int32_t n, const FontDefinition& d) { OutFontDef(o, n, d, d.checksum); }

}  // namespace dvitk
