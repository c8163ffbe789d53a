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
// The font identity is area + name + "@" + scale + "/" + design (FontId());
// "none" when no font is selected on the page yet (only in loose parsing),
// "#k" for a selected font number that was never defined (loose parsing).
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

// Returns "" when `b` is a valid, complete DVI file, else a one-line
// description of the first fault, "byte N: ...". `out` (if given) receives
// everything parsed up to the fault, pages only when complete (eop met).
std::string CheckDvi(const Bytes& b, DviFile* out = nullptr);

// Decodes as much as it can, for normalizing input fixtures, including
// truncated or otherwise faulty ones: only undecodable bytes stop it
// (truncated command, undefined opcode, pre missing, bop/eop misnested,
// a command between pages). Pointers, font consistency, push/pop balance,
// post's values and the trailer are not checked. Returns "" when it reached
// post_post or the end of the data at a command boundary, else the fault that
// stopped it. Only complete pages are stored.
std::string ParseDviLoose(const Bytes& b, DviFile* out);

// area + name + "@" + scale + "/" + design, e.g. "cmr10@655360/655360".
std::string FontId(const DviFont& f);
// Printable ASCII (except " and \) as is, everything else as \xNN, in quotes.
std::string QuoteBytes(const std::string& s);
// The ops of a page on one line, separated by " | ", for failure messages.
std::string JoinOps(const std::vector<std::string>& ops);

}  // namespace dvitest
