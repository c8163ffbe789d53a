// Names of the parts a split writes: a pattern holding exactly one
// conversion, %d or %0Nd (N from 1 to 9), and perhaps %% for a percent sign.
// The pattern is checked here and the names are made here; it is never
// handed to printf.
#pragma once

#include <cstdint>
#include <string>

namespace dvitk {

// A checked pattern: the literal text around the number (%% already made
// one %) and the number's width (0: as many digits as it needs; N: at least
// N, zeros in front).
struct PartPattern {
  std::string before;
  std::string after;
  int width = 0;
};

// What is wrong with a pattern: the character (from 1) and what.
struct PartPatternError {
  size_t character = 0;
  std::string what;
};

// Checks a pattern; false with *error filled when it is not one.
bool ParsePartPattern(const char* pattern, PartPattern* out, PartPatternError* error);

// "bad output pattern 'PATTERN': WHAT (character N)", of a long PATTERN at
// most 60 characters around the fault (shown.h).
std::string FormatPartPatternError(const char* pattern, const PartPatternError& error);

// The default pattern for input name `input` split into `parts` parts:
// BASE-NN.EXT in the current directory, BASE being the name without its
// directory and a final ".dvi" or ".xdv" (in any case; a name that is only
// the extension keeps it), EXT that extension as written (".dvi" for a name
// without one), and NN the part's number padded with zeros to the width of
// `parts`, at least two digits, so that the names sort in part order.
PartPattern DefaultPartPattern(const char* input, int64_t parts);

// The name of part `part` (from 1).
std::string PartName(const PartPattern& pattern, int64_t part);

}  // namespace dvitk
