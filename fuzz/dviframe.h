// The frame of a DVI file, checked on its own: the preamble, pages that
// begin with bop and end with eop, each bop's pointer to the bop before, the
// postamble's pointer to the last bop and its page count, its font
// definitions, post_post's pointer to post, the identification byte and the
// trailer of 223s. What pages hold, and what stands between them (font
// definitions and nop, or characters that malformed input had there), is
// only split into whole commands, never judged: a pop on an empty stack, an
// undefined font or a character without a font pass.
//
// With `variants`, the variants' frames pass too: pTeX's (preamble 2,
// pages that may hold dir, 255 d[1]) and XeTeX's XDV (5, 6 or 7 at both
// ends; native font definitions between and inside pages and in the
// postamble, glyph arrays, text and glyphs in 7, glyph strings and
// pictures in 5). post_post's identification must then be what a writer of
// pages writes: the preamble's in XDV; in a file of preamble 2, 3 exactly
// when some page holds a dir.
#pragma once

#include <string>
#include <vector>

namespace fuzz {

// "" for a sound frame, else "byte N: " and what is wrong there.
std::string CheckFrame(const std::vector<unsigned char>& file, bool variants = false);

}  // namespace fuzz
