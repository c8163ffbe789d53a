// Test support: an independent DVI structure checker and page normalizer.
//
// It parses the bytes itself (it shares no code with the library) so that the
// tools' output can be judged by a second reading of the format.
//
// Normalized page commands (DviPage::ops), one token per command, in order.
// bop/eop are not tokens (they are the page itself, see counts/backPointer);
// font definitions and font selections (fnt_def*, fnt_num_*, fnt1..4) are left
// out, and every character command names the current font by its identity
// instead of its number, so pages can be compared "command for command apart
// from font numbers". Opcode widths stay visible:
//   "set_char 72 f=cmr10@655360/655360"   set_char_0..127
//   "set1 200 f=..."  "set4 -1 f=..."      set1..set4 (1..3 bytes unsigned, 4 signed)
//   "put2 40000 f=..."                     put1..put4
//   "set_rule 10 20"  "put_rule 10 20"     a b
//   "nop"  "push"  "pop"
//   "right3 -5"  "down1 7"                 right1..4, down1..4 (signed value)
//   "w0"  "w2 300"  "x0"  "x4 1"  "y0" "y1 -2"  "z0" "z3 9"
//   "xxx1 \"text\""                        xxx1..xxx4, text quoted by QuoteBytes()
// and the commands of the variants (pTeX's direction, XeTeX's glyphs):
//   "dir 1"                                pTeX/upTeX 255 (0 horizontal, 1 vertical, 3 down-to-up)
//   "set_glyphs 800000 51@0,0 72@400000,-1 f=..."   253: advance, then glyph@x,y each
//   "set_text_and_glyphs \"\\ufb01x\" 900000 41@0,0 f=..."  254 in XDV 7, with its UTF-16
//                                          text (printable ASCII as is, other units \uXXXX)
//   "set_glyph_string 800000 51@0 72@400000 f=..."  254 in XDV 5: glyph@x each
//   "pic_file 0 65536,0,0,65536,0,0 1 \"a.png\""  251 in XDV 5: box, matrix, page, path
// Native font definitions (252) are font definitions: not tokens either.
// The font identity is area + name + "@" + scale + "/" + design (FontId());
// "none" when no font is selected on the page yet (only in loose parsing),
// "#k" for a selected font number that was never defined (loose parsing).
//
// The variants. Which commands a file may hold follows from its preamble's
// identification byte: 2 is plain DVI, where pTeX and upTeX add `dir` (255,
// one byte: 0, 1 or 3) and then write 3 in post_post; 5, 6 and 7 are
// XeTeX's XDV, with post_post's byte the same, where 252 defines a native
// font (two layouts: 5, and 6 or 7), 253 sets a glyph array, 254 sets text
// and glyphs (7) or a glyph string (5), and 251 places a picture (5).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dvibuilder.h"

namespace dvitest {

struct DviFont {
  int32_t number = 0;
  uint32_t checksum = 0;
  int32_t scale = 0, design = 0;
  std::string area, name;
  // A native font (XDV's 252): `native` holds every byte of the definition
  // after k, which is its identity, and `layout` says how they read: 5 for
  // XDV 5's, 6 for that of 6 and 7. `scale` is its size and `name` its file
  // name (6, 7) or PostScript name (5); checksum, design and area stay 0 and
  // empty. Empty and 0 for a fnt_def.
  std::string native;
  int layout = 0;
  bool operator==(const DviFont&) const = default;
};

struct DviPage {
  std::array<int32_t, 10> counts{};
  int64_t offset = 0;       // of the bop
  int32_t backPointer = 0;  // bop's p
  int depth = 0;            // deepest push nesting on this page
  std::vector<std::string> ops;
};

struct DviFile {
  int id = 0;  // pre's identification byte
  int32_t num = 0, den = 0, mag = 0;
  std::string comment;
  std::vector<DviPage> pages;
  std::vector<DviFont> streamFonts;  // definitions met before post, in order (inside or between pages)
  std::vector<DviFont> postFonts;    // definitions of the postamble, in order
  int64_t postOffset = -1;           // -1 when no post was met
  int32_t postPointer = 0, l = 0, u = 0;
  int stack = 0, totalPages = 0;     // post's s and t (unsigned 16-bit)
  int32_t postPostPointer = 0;       // post_post's q
  int postPostId = 0;
  int fillerCount = 0;               // bytes 223 after post_post
};

// What CheckDvi calls valid: plain DVI only (identification 2 at both ends,
// what leafpick and leafjoin read and write), or any of the variants too
// (pTeX/upTeX's 2 and 3, XDV's 5, 6 and 7).
enum class DviAccept { kPlain, kVariants };

// Returns "" when `b` is a valid, complete DVI file, else a one-line
// description of the first fault, "byte N: ...". `out` (if given) receives
// everything parsed up to the fault, pages only when complete (eop met).
std::string CheckDvi(const Bytes& b, DviFile* out = nullptr, DviAccept accept = DviAccept::kPlain);

// Decodes as much as it can, for normalizing input fixtures, including
// truncated or otherwise faulty ones and the variants' commands: only
// undecodable bytes stop it (truncated command, undefined opcode, pre
// missing, bop/eop misnested, a command between pages). Pointers, font consistency, push/pop balance,
// post's values and the trailer are not checked. Returns "" when it reached
// post_post or the end of the data at a command boundary, else the fault that
// stopped it. Only complete pages are stored.
std::string ParseDviLoose(const Bytes& b, DviFile* out);

// area + name + "@" + scale + "/" + design, e.g. "cmr10@655360/655360"; for
// a native font every field of its definition, e.g.
// "native /fonts/DejaVuSans.ttf[0]@786432 colored=cc0000ff extend=78643".
std::string FontId(const DviFont& f);
// Printable ASCII (except " and \) as is, everything else as \xNN, in quotes.
std::string QuoteBytes(const std::string& s);
// The ops of a page on one line, separated by " | ", for failure messages.
std::string JoinOps(const std::vector<std::string>& ops);

}  // namespace dvitest
