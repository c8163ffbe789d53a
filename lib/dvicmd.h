// Reading DVI commands one at a time: the opcode and every fixed parameter,
// decoded by the command's layout, with the variable part (a special's text,
// a font's name, the preamble's comment) left in the stream for the caller
// to read or skip, however long it claims to be.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "dviclass.h"
#include "dviformat.h"
#include "stream.h"

namespace dvitk {

// One command as read.
struct DviCommand {
  int opcode;                        // 0..255
  int dviClass;                      // the format's class of the opcode
  int count;                         // fixed parameters read
  int32_t params[kMaxParameters];    // in file order; unsigned 1..3-byte values are nonnegative,
                                     // 4-byte values signed (a checksum is the bits of its uint32)
  int64_t payload;                   // bytes of the variable part that follows in the stream:
                                     // xxx k (may be negative in a bad file), fnt_def a + l, pre k,
                                     // an XDV command's rest; 0 for the others; kPayloadUnknown
                                     // where the fixed part does not give it (ReadCommandRest)
};

// A payload whose length follows another variable part: XDV 7's text and
// glyphs, XDV 5's native font definition.
inline constexpr int64_t kPayloadUnknown = -(int64_t{1} << 62);

// Results of ReadCommand.
inline constexpr int RC_OK = 0;         // a whole command (its payload is still to come)
inline constexpr int RC_END = 1;        // the input ended (or failed) before an opcode
inline constexpr int RC_TRUNCATED = 2;  // the input ended (or failed) inside the fixed parameters

// Reads the next command of `format`: its opcode and fixed parameters; its
// payload is what the format's extent gives beyond them. post_post's filler
// is not part of the command: the caller reads it byte by byte.
int ReadCommand(const DviFormat& format, ByteStream* in, DviCommand& cmd);

// The bytes of the command just read by ReadCommand (its opcode and fixed
// parameters, rebuilt) and its variable part, read whole from the stream,
// into `bytes`; for the commands of XDV, whose parts are bounded (at most a
// few hundred kilobytes). False when the input ends first, or when the
// leading bytes give no length.
bool ReadCommandRest(const DviFormat& format, ByteStream* in, const DviCommand& cmd, std::string& bytes);

// The command's name: "set_char_72", "set2", "fnt_num_5", "bop", "xxx1",
// "undefined_250"... Returns buf, which must hold kCommandNameMax bytes.
inline constexpr size_t kCommandNameMax = 24;
const char* CommandName(const DviFormat& format, int opcode, char* buf);

}  // namespace dvitk
