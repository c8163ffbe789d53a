// Big-endian DVI integers, read and written a byte at a time on a ByteStream.
//
// The readers never test for end of file: a missing byte enters the
// arithmetic as -1, so a read wholly past the end yields ReadU8 -1, ReadS8 -1,
// ReadU16 65279, ReadS16 -257, ReadU24 16711423, ReadS32 -16777473. Callers
// that must notice the end test the byte they read with ReadU8, or the
// stream's end-of-file indicator. The writers report nothing; the stream's
// error indicator keeps a failure.
#pragma once

#include <cstdint>

#include "dviclass.h"
#include "stream.h"

namespace dvitk {

inline int ReadU8(ByteStream* s) { return GetByte(s); }

inline int ReadS8(ByteStream* s) {
  int b = GetByte(s);
  return b >= 128 ? b - 256 : b;
}

inline int ReadU16(ByteStream* s) {
  int b1 = ReadU8(s);
  int b2 = ReadU8(s);
  return (b1 * 256 + b2) & 0xFFFF;
}

inline int ReadS16(ByteStream* s) {
  int s1 = ReadS8(s);
  int b2 = ReadU8(s);
  return static_cast<int16_t>(s1 * 256 + b2);
}

inline int32_t ReadU24(ByteStream* s) {
  int32_t w = ReadU16(s);
  int b3 = ReadU8(s);
  return w * 256 + b3;
}

inline int32_t ReadS24(ByteStream* s) {
  int32_t w = ReadU24(s);
  return w >= 0x800000 ? w - 0x1000000 : w;
}

inline int32_t ReadS32(ByteStream* s) {
  int64_t h = ReadS16(s);
  int64_t w = ReadU16(s);
  return static_cast<int32_t>(h * 65536 + w);  // modulo 2^32
}

// An opcode's first parameter by its argument kind (dviclass.h): 4 with
// ReadS32, 5 with ReadU8, 6 with ReadU16, 7 with ReadU24. False, reading
// nothing, for any other kind; the copy loops never read kinds 1 to 3 this
// way, since every opcode of those kinds is passed through whole.
inline bool ReadArgument(ByteStream* s, int kind, int32_t& value) {
  switch (kind) {
    case AK_S4: value = ReadS32(s); return true;
    case AK_U1: value = ReadU8(s); return true;
    case AK_U2: value = ReadU16(s); return true;
    case AK_U3: value = ReadU24(s); return true;
    default: return false;
  }
}

// A parameter of any argument kind, signed or unsigned, 1 to 4 bytes; 0,
// reading nothing, for AK_NONE.
inline int32_t ReadParameter(ByteStream* s, int kind) {
  switch (kind) {
    case AK_S1: return ReadS8(s);
    case AK_S2: return ReadS16(s);
    case AK_S3: return ReadS24(s);
    case AK_S4: return ReadS32(s);
    case AK_U1: return ReadU8(s);
    case AK_U2: return ReadU16(s);
    case AK_U3: return ReadU24(s);
    default: return 0;
  }
}

inline void WriteU16(ByteStream* s, int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  PutByte(s, (v >> 8) & 0xFF);
  PutByte(s, v & 0xFF);
}

inline void WriteU24(ByteStream* s, int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  PutByte(s, (v >> 16) & 0xFF);
  WriteU16(s, static_cast<int32_t>(v & 0xFFFF));
}

inline void WriteS32(ByteStream* s, int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  WriteU16(s, static_cast<int32_t>(v >> 16));
  WriteU16(s, static_cast<int32_t>(v & 0xFFFF));
}

}  // namespace dvitk
