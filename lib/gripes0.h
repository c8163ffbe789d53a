// Complaints about exhausted memory and about fonts.
#pragma once

#include <cstdint>

namespace dvitk {

// "ran out of memory allocating <count> bytes for <what>", with the text of
// errno; ends the process with exit status 1.
[[noreturn]] void ComplainOutOfMemory(long count, const char* what);

// "no font for <name>[ scaled N]" with the text of errno, then: with an
// example, "(wanted, e.g., "<example>")" and a return; else with an engine,
// "(there are no fonts for the <engine> engine!)" and exit 1; else "(I cannot
// find any fonts!)" and exit 1.
void ComplainNoFont(const char* name, int32_t scaled, int32_t design,
                    const char* engine, const char* example);

// A four-line warning; both checksums are printed in octal with a leading 0.
void ComplainChecksumMismatch(const char* name, uint32_t texChecksum, uint32_t myChecksum);

// "<count> missing font(s) prevent(s) output (sorry)"; exit status 1.
[[noreturn]] void ComplainMissingFonts(int count);

}  // namespace dvitk
