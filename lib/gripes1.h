// Complaints about malformed DVI input. Each writes its own line and then the
// hint "(are you sure <input> is a DVI file?)", which ends the process with
// exit status 1.
#pragma once

#include <cstdint>

#include "stream.h"

namespace dvitk {

// The DVI input being read, named in the hint; null until a tool sets it.
extern const char* InputName;

// InputName, or "the input" when it is null.
const char* CurrentInputName();

// Writes the hint and ends the process with exit status 1. For tools that
// word a complaint of their own about malformed input.
[[noreturn]] void ComplainNotDVI();

[[noreturn]] void ComplainUndefinedFont(int32_t font);
[[noreturn]] void ComplainFontRedefined(int32_t font);
[[noreturn]] void ComplainEndOfFile();
// The input gave out where more was needed: after a read error, fatal
// "error reading <input>" with the system's text; else (the end of the
// input, or an input that changed under its map) ComplainEndOfFile.
[[noreturn]] void ComplainInputGaveOut(const ByteStream* input);
// ComplainInputGaveOut when the input has met its end or a read error, or
// changed under its map, for a caller that has just read a field which must
// be there whole.
void ComplainIfInputGaveOut(const ByteStream* input);
[[noreturn]] void ComplainUnexpected(const char* what);
[[noreturn]] void ComplainMissing(const char* what);
[[noreturn]] void ComplainNoPostamble();
[[noreturn]] void ComplainMismatched(const char* what);
[[noreturn]] void ComplainUndefinedOpcode(int opcode);

// Complaints about the DVI output; both end the process with exit status 1.
// "error writing DVI file" with the system's text for the stream's first
// failure; ComplainEndOfFile when what failed is an input that changed under
// its map (the bytes to write were lost from it).
[[noreturn]] void ComplainWriteError(const ByteStream* output);
// Writes out what the output holds and closes it (a descriptor it does not
// own stays open). A failure at any point of the output's life is "error
// writing DVI file" with the first failure's text, so that a full disk is
// reported rather than lost at exit. A mapped input found shorter than what
// was read from it, before the last write or after it, is ComplainEndOfFile.
void FinishDVIOutput(ByteStream* output);
// "output DVI file would exceed 2147483647 bytes": an offset past what a DVI
// pointer holds.
[[noreturn]] void ComplainOutputTooLarge();

// What ComplainMissingChar needs to know of the font in use.
struct FontDescription {
  const char* name;  // null: no font has been selected
};

// A character in a font that lacks it: a warning that returns. Without a
// font (no name): fatal, "(try checking <input> with dvitype)".
void ComplainMissingChar(int32_t code, const FontDescription* font);

}  // namespace dvitk
