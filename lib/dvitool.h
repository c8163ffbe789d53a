// What the copying tools share around the walker: the checks they make on
// the way, each ending the run with the standard complaint (gripes1.h) when
// it fails, and the reading of a font definition.
#pragma once

#include <cstdint>

#include "dviout.h"
#include "fileid.h"
#include "dviwalk.h"
#include "search.h"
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

// Enters font number k in `fonts` (a table of the input's font numbers),
// whose entry's data is returned, all zero. Null when k is already there or
// memory ran out; `why` tells which.
enum FontInsertFailure { FI_ALREADY_DEFINED = 1, FI_NO_MEMORY = 2 };
void* InsertFont(KeyedTable* fonts, int32_t k, int& why);

// The rest of a fnt_def after its k: c[4] s[4] d[4] a[1] l[1] n[a+l].
struct FontDefinition {
  uint32_t checksum;
  int32_t scale;
  int32_t designSize;
  int areaLength;
  int nameLength;
  unsigned char* name;  // area then name, malloc'd (at least one byte), not terminated
};

// Results of ReadFontDefinition.
enum FontDefinitionResult { FD_OK = 0, FD_GAVE_OUT = 1, FD_NO_MEMORY = 2 };

// Reads the rest of a fnt_def. FD_GAVE_OUT when the input ends (or a read
// fails) inside it; FD_NO_MEMORY when the name's a + l bytes cannot be had.
int ReadFontDefinition(ByteStream* in, FontDefinition& def);

}  // namespace dvitk
