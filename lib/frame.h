// The frame of a DVI file around its pages: the preamble, read into a record
// and written; the postamble's leading fields, read into a record; and the
// postamble written with its fonts, post_post and the filler. The
// identification bytes written are the format's (dviformat.h).
//
// The readers read as dviint.h does (a missing byte enters the arithmetic as
// -1) and say how far the input went, so that each tool applies its own
// checks in its own order. The unit neither prints nor exits.
#pragma once

#include <cstdint>
#include <string>

#include "dviformat.h"
#include "dviout.h"
#include "stream.h"

namespace dvitk {

// pre i[1] num[4] den[4] mag[4] k[1] x[k].
struct Preamble {
  int opcode = -1;         // the file's first byte; -1: the input ended (or failed) before it
  int id = 0;              // i
  int32_t num = 0, den = 0, mag = 0;
  int commentLength = 0;   // k, 0..255 (255 where the input ended before it)
  std::string comment;     // the comment's bytes the input holds: k of them, or fewer where it ended
  bool fixedWhole = false; // i..k were there whole
};

// Reads the first byte and, when it is pre, the rest of the preamble:
// false when it is not (p.opcode says what it is).
bool ReadPreamble(ByteStream* in, Preamble& p);

// True when the input ended (or failed) before the preamble's last byte.
inline bool PreambleCut(const Preamble& p) {
  return !p.fixedWhole || static_cast<int>(p.comment.size()) < p.commentLength;
}

// How a comment cut short by the end of the input is written.
enum class CutComment : uint8_t {
  kAsRead,    // the bytes there are, after k
  kPadded,    // up to k, each missing byte as 255
};

// pre with the format's output identification for an input whose pre
// carries `inputId`, the units, the magnification and p's comment (k is
// p.commentLength).
void OutPreamble(DviOutput& o, const DviFormat& format, int inputId, int32_t num, int32_t den,
                 int32_t mag, const Preamble& p, CutComment cut);

// bop c0[4] .. c9[4] p[4]: a page's start, `previous` being the offset of
// the bop written last (-1: none). Returns the offset of this one (the
// output's byte count must still fit a pointer: CheckOffset).
int32_t OutPageStart(DviOutput& o, const int32_t count[10], int32_t previous);

// post p[4] num[4] den[4] mag[4] l[4] u[4] s[2] t[2].
struct Postamble {
  int32_t pointer = 0;     // p
  int32_t num = 0, den = 0, mag = 0;
  int32_t maxHeight = 0;   // l
  int32_t maxWidth = 0;    // u
  int maxStack = 0;        // s
  int pages = 0;           // t
  int fieldsWhole = 0;     // fields read whole before the input ended (failed, changed), 0..8
};

// How many of post's fields a tool reads: through s, or through t.
inline constexpr int kPostThroughStack = 7;
inline constexpr int kPostThroughPages = 8;

// Reads the first `fields` fields of post after its opcode.
void ReadPostamble(ByteStream* in, Postamble& p, int fields);

// post with p's fields (p.pointer: the last bop), the definitions
// writeFonts() writes, then post_post pointing to the post, the format's
// post_post identification for an input whose pre carries `inputId` (and
// for an output that holds the variant's own commands or not), and the
// filler. The output's byte count must still fit a pointer (CheckOffset)
// when it is called.
void OutPostambleHead(DviOutput& o, const Postamble& p);
// post_post q[4] i[1] and four bytes 223, then 223 until the byte count is a
// multiple of 4.
void OutTrailer(DviOutput& o, int32_t postOffset, int id);
template <class WriteFonts>
void OutPostamble(DviOutput& o, const DviFormat& format, int inputId, bool ownCommands,
                  const Postamble& p, WriteFonts&& writeFonts) {
  const int32_t post = static_cast<int32_t>(o.bytesWritten);
  OutPostambleHead(o, p);
  writeFonts();
  OutTrailer(o, post, format.outputIds(inputId, ownCommands).postPost);
}

}  // namespace dvitk
