// The frame of a DVI file, checked on its own: the preamble, pages that
// begin with bop and end with eop, each bop's pointer to the bop before, the
// postamble's pointer to the last bop and its page count, its font
// definitions, post_post's pointer to post, the identification byte and the
// trailer of 223s. What pages hold, and what stands between them (font
// definitions and nop, or characters that malformed input had there), is
// only split into whole commands, never judged: a pop on an empty stack, an
// undefined font or a character without a font pass.
#pragma once

#include <string>
#include <vector>

namespace fuzz {

// "" for a sound frame, else "byte N: " and what is wrong there.
std::string CheckFrame(const std::vector<unsigned char>& file);

}  // namespace fuzz
