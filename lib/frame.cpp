/*
 * Reads the preamble and the postamble's leading fields into records, and writes the preamble, a
 * page's bop, the postamble's head and the post_post trailer. The readers never stop on a short
 * input: they read on and record how many fields came whole, leaving the judgement to the caller.
 */
#include "frame.h"

#include "dviint.h"

namespace dvitk {

bool ReadPreamble(ByteStream* in, Preamble& p) {
  p = Preamble{};
  p.opcode = ReadU8(in);
  if (p.opcode != DVI_PRE) return false;
  p.id = ReadU8(in);
  p.num = ReadS32(in);
  p.den = ReadS32(in);
  p.mag = ReadS32(in);
  const int k = ReadU8(in);
  // Checked once, after k: an input that gave out earlier is still at its end or failed here, so
  // this one check covers i through k.
  p.fixedWhole = !StreamAtEnd(in) && !StreamHasError(in) && !StreamInputChanged(in);
  // A missing k reads as -1, which the mask turns into 255.
  p.commentLength = k & 0xFF;
  p.comment.reserve(static_cast<size_t>(p.commentLength));
  VisitBytes(in, k, [&p](const unsigned char* bytes, size_t n) {
    p.comment.append(reinterpret_cast<const char*>(bytes), n);
  });
  return true;
}

void OutPreamble(DviOutput& o, const DviFormat& format, int inputId, int32_t num, int32_t den,
                 int32_t mag, const Preamble& p, CutComment cut) {
  OutByte(o, DVI_PRE);
  OutByte(o, format.outputIds(inputId, false).pre);
  OutS32(o, num);
  OutS32(o, den);
  OutS32(o, mag);
  OutByte(o, p.commentLength);
  OutBytes(o, p.comment.data(), p.comment.size());
  if (cut == CutComment::kPadded)
    for (size_t i = p.comment.size(); i < static_cast<size_t>(p.commentLength); ++i) OutByte(o, 0xFF);
}

int32_t OutPageStart(DviOutput& o, const int32_t count[10], int32_t previous) {
  const auto here = static_cast<int32_t>(o.bytesWritten);
  OutByte(o, DVI_BOP);
  for (int i = 0; i < 10; ++i) OutS32(o, count[i]);
  OutS32(o, previous);
  return here;
}

void ReadPostamble(ByteStream* in, Postamble& p, int fields) {
  p = Postamble{};
  int32_t* words[] = {&p.pointer, &p.num, &p.den, &p.mag, &p.maxHeight, &p.maxWidth};
  // A field read from pages that replaced lost ones (an input that changed
  // under its map) is not there whole either.
  auto whole = [in] { return !StreamAtEnd(in) && !StreamHasError(in) && !StreamInputChanged(in); };
  for (int i = 0; i < fields; ++i) {
    if (i < 6)
      *words[i] = ReadS32(in);
    else
      (i == 6 ? p.maxStack : p.pages) = ReadU16(in);
    // Once the input has given out no later field counts, so fieldsWhole is the number of leading
    // fields read whole.
    if (whole()) p.fieldsWhole = i + 1;
  }
}

void OutPostambleHead(DviOutput& o, const Postamble& p) {
  OutByte(o, DVI_POST);
  OutS32(o, p.pointer);
  OutS32(o, p.num);
  OutS32(o, p.den);
  OutS32(o, p.mag);
  OutS32(o, p.maxHeight);
  OutS32(o, p.maxWidth);
  OutU16(o, p.maxStack);
  OutU16(o, p.pages);
}

void OutTrailer(DviOutput& o, int32_t postOffset, int id) {
  OutByte(o, DVI_POSTPOST);
  OutS32(o, postOffset);
  OutByte(o, id);
  for (int i = 0; i < 4; ++i) OutByte(o, DVI_FILLER);
  while (o.bytesWritten % 4 != 0) OutByte(o, DVI_FILLER);
}

}  // namespace dvitk
