// What the copying tools share around the walker: the checks they make on
// the way, each ending the run with the standard complaint (gripes1.h) when
// it fails.
#pragma once

#include <cstdint>

#include "dviout.h"
#include "dviwalk.h"
#include "stream.h"

namespace dvitk {

// The standard complaint for a fault of the walk over `input`.
[[noreturn]] void ComplainWalkFault(const WalkFault& fault, const ByteStream* input,
                                    const ByteStream* output);

// "error writing DVI file" once the output's error indicator is set.
void CheckWrite(const DviOutput& o);

// Every offset a tool writes (bop back-pointers, post's p, post_post's q) is
// the offset of a bop or of the post: checking the byte count before either
// is written keeps every pointer within the 4 bytes DVI gives it ("output DVI
// file would exceed ...").
void CheckOffset(const DviOutput& o);

}  // namespace dvitk
