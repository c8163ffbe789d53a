// The fonts of an output made of pages of one or more inputs, copied in any
// order: numbered 0, 1, 2, ... in order of first use by a character on an
// output page, each defined right before that use and again in the
// postamble, selected on a page only where the page's current font differs.
// Definitions of different inputs (or of different numbers of one input)
// are one output font when their identity agrees (FontIdentity: scale,
// design size and name), and their checksums merge by MergeChecksum (a
// checksum of 0 takes the other's; two different nonzero checksums keep the
// first, and UseOutputFont says so, for the tool to warn).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "dviout.h"
#include "fontdef.h"
#include "pagefonts.h"

namespace dvitk {

struct OutputFont {
  const FontDefinition* def;  // the first definition merged into it (its input's)
  uint32_t checksum;          // the first nonzero checksum merged into it
  int input;                  // the input and input font number of that definition
  int32_t inputNumber;
};

struct OutputFonts {
  std::vector<OutputFont> fonts;                 // by output number
  std::unordered_map<std::string, int32_t> byIdentity;  // FontIdentity -> number
  std::unordered_map<uint64_t, int32_t> byInput;  // (input, input font) -> number
  int32_t current = -1;                           // the output page's font; -1: none yet
  int inputCached = -1;                           // the input `small` holds fonts 0..63 of
  FontNumberCache<int32_t> small;                 // their output numbers plus one; 0: not yet
};

enum OutputFontResult {
  OF_OK = 0,
  OF_UNDEFINED,          // the input never defined the font
  OF_CHECKSUM_DIFFERS,   // merged, although its nonzero checksum differs (the first is kept)
};

// A new output page: no font is selected on it yet.
inline void StartOutputFontPage(OutputFonts& f) { f.current = -1; }

// Makes font k of input number `input` (whose definitions are `fonts`) the
// output page's current font, defining it first when no output character
// has used it yet. On OF_CHECKSUM_DIFFERS *kept is the checksum kept and
// *dropped the input's; the font is in use all the same.
int UseOutputFont(OutputFonts& f, int input, PageFonts& fonts, int32_t k, DviOutput& o,
                  uint32_t* kept, uint32_t* dropped);

// The definitions of every output font (the postamble's), in order of
// input, then of input font number: with one input, leafpick's order.
void WriteOutputFontDefs(const OutputFonts& f, DviOutput& o);

}  // namespace dvitk
