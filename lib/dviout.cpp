/*
 * Writes font selections and definitions to a DviOutput through its counting helpers, each in the
 * shortest form whose width holds the font number.
 */
#include "dviout.h"

namespace dvitk {

void OutFontSelect(DviOutput& o, int32_t n) {
  // Fonts 0 to 63 need no parameter: font 5 is the single byte fnt_num_0 + 5.
  if (n >= 0 && n < 64) {
    OutByte(o, DVI_FNTNUM0 + n);
  } else if (n >= 0 && n < 256) {
    OutByte(o, DVI_FNT1);
    OutByte(o, n);
  } else if (n >= 0 && n < 65536) {
    OutByte(o, DVI_FNT1 + 1);
    OutU16(o, n);
  } else if (n >= 0 && n < 16777216) {
    OutByte(o, DVI_FNT1 + 2);
    OutU24(o, n);
  } else {
    // Negative numbers and those of 2^24 or more take the 4-byte signed form.
    OutByte(o, DVI_FNT1 + 3);
    OutS32(o, n);
  }
}

void OutFontDef(DviOutput& o, int32_t n, uint32_t checksum, int32_t scale, int32_t designSize,
                int areaLength, int nameLength, const unsigned char* name) {
  if (n >= 0 && n < 256) {
    OutByte(o, DVI_FNTDEF1);
    OutByte(o, n);
  } else if (n >= 0 && n < 65536) {
    OutByte(o, DVI_FNTDEF1 + 1);
    OutU16(o, n);
  } else if (n >= 0 && n < 16777216) {
    OutByte(o, DVI_FNTDEF1 + 2);
    OutU24(o, n);
  } else {
    OutByte(o, DVI_FNTDEF1 + 3);
    OutS32(o, n);
  }
  OutS32(o, static_cast<int32_t>(checksum));
  OutS32(o, scale);
  OutS32(o, designSize);
  OutByte(o, areaLength);
  OutByte(o, nameLength);
  // The area and the name are written back to back, areaLength + nameLength bytes in all.
  OutBytes(o, name, static_cast<size_t>(areaLength + nameLength));
}

void OutNativeFontDef(DviOutput& o, int32_t n, const unsigned char* bytes, int length) {
  OutByte(o, XDV_NATIVE_FONT_DEF);
  OutS32(o, n);
  OutBytes(o, bytes, static_cast<size_t>(length));
}

}  // namespace dvitk
