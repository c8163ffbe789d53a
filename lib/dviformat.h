// The DVI variant a file is in, as a value: the identification bytes its
// preamble and post_post may carry and how an output's are chosen, its
// opcode table (which opcodes exist, each one's class and fixed length), and
// the one function that gives any command's full length from its leading
// bytes. Plain DVI (identification 2) is kPlainDvi.
//
// The walker, the command reader, the read-back of fonts and leafinfo's
// reader take a format. The run tables of the copy loops (RunTable,
// dviclass.h) stay compile-time tables of the opcodes every variant shares
// with plain DVI: 0..249, with the same classes and lengths.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "dviclass.h"

namespace dvitk {

// The identification bytes of a file: pre's i and post_post's i.
struct IdPair {
  uint8_t pre;
  uint8_t postPost;
};

// The most id pairs a variant accepts.
inline constexpr int kMaxIdPairs = 4;

// The full length of the command whose leading bytes are lead[0..n), opcode
// included, n being at least its fixed length (OpcodeInfo::length): the
// fixed length for a command without a variable part; the fixed length plus
// the variable part's for the others; less than the fixed length when the
// leading bytes give a negative length (xxx4); 0 for an undefined opcode.
using CommandExtent = int64_t (*)(const unsigned char* lead, size_t n);

struct DviFormat {
  const char* name;
  // The id pairs a file of the variant may carry; the first is the one
  // named in messages ("not a DVI version 2 file").
  IdPair accepted[kMaxIdPairs];
  int acceptedCount;
  // The ids of an output made from an input whose pre carries `inputId`;
  // `ownCommands` says whether the output holds commands only this variant
  // has (known when the postamble is written, not yet at the preamble).
  IdPair (*outputIds)(int inputId, bool ownCommands);
  std::array<OpcodeInfo, 256> opcodes;
  CommandExtent extent;
};

// A parameter of argument kind `kind` (1 to 4 bytes) from memory, as the
// readers of dviint.h read it from a stream.
constexpr int32_t ParameterAt(const unsigned char* p, int kind) {
  const int width = ArgKindWidth(kind);
  uint32_t v = 0;
  for (int i = 0; i < width; ++i) v = v << 8 | p[i];
  if (kind >= AK_S1 && kind <= AK_S3 && (v & (1u << (8 * width - 1)))) v |= ~0u << (8 * width);
  return static_cast<int32_t>(v);
}

// Plain DVI's commands: xxx's k, fnt_def's a + l and pre's k give the
// length of their variable part.
constexpr int64_t PlainDviExtent(const unsigned char* lead, size_t /*n*/) {
  const OpcodeInfo& o = kOpcodes[lead[0]];
  switch (o.dviClass) {
    case DT_XXX: return o.length + static_cast<int64_t>(ParameterAt(lead + 1, o.kind));
    case DT_FNTDEF: return o.length + lead[o.length - 2] + lead[o.length - 1];
    case DT_PRE: return o.length + lead[o.length - 1];
    default: return o.length;
  }
}

constexpr IdPair PlainDviOutputIds(int, bool) { return {2, 2}; }

inline constexpr DviFormat kPlainDvi = {
    "DVI", {{2, 2}}, 1, PlainDviOutputIds, kOpcodes, PlainDviExtent,
};

// True when the format accepts `pre` as pre's identification byte.
constexpr bool AcceptsPreId(const DviFormat& f, int pre) {
  for (int i = 0; i < f.acceptedCount; ++i)
    if (f.accepted[i].pre == pre) return true;
  return false;
}

// True when the format accepts `postPost` as post_post's identification byte.
constexpr bool AcceptsPostPostId(const DviFormat& f, int postPost) {
  for (int i = 0; i < f.acceptedCount; ++i)
    if (f.accepted[i].postPost == postPost) return true;
  return false;
}

// The identification the format's messages name (2: "DVI version 2").
constexpr int NamedVersion(const DviFormat& f) { return f.accepted[0].pre; }

}  // namespace dvitk
