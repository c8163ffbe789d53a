// The walker: one pass over a DVI file's pages, from the end of the preamble
// up to and including the post byte, that copies (or drops) the commands
// needing no look and hands every other command to a handler.
//
// WalkPages owns what every copying tool does the same way: the runs of
// plain commands (dviscan.h), copied while the page is copied and dropped
// otherwise; the dispatch on the opcode table; the fixed-length commands,
// passed on whole; the special's length rules; the order of bop, eop and
// post; and the end of the input inside a command. The handler supplies what
// differs from tool to tool: characters (their font), font selections and
// definitions, bop and eop. The handler is a template parameter, so its
// member functions are called directly and inline into the loop.
//
// Like the rest of the library the walker neither prints nor exits: a fault
// (what, and where) goes to the handler's Fault, which in the tools ends the
// run with the standard complaint (ComplainWalkFault, dvitool.h).
//
// The end of the input inside a command: each missing byte counts as 255 and
// is written as 255 where the command is copied, and the fault comes at the
// next opcode (the end of the input); a special cut short is a fault at once.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "dviclass.h"
#include "dviformat.h"
#include "dviint.h"
#include "dviout.h"
#include "dviscan.h"
#include "fontdef.h"
#include "stream.h"

namespace dvitk {

// What went wrong, WalkFault::what.
enum WalkFaultKind : int {
  WF_INPUT_GAVE_OUT,     // the input ended (or a read failed) where a command was due
  WF_BOP_IN_PAGE,        // bop before the eop of the page before
  WF_EOP_OUTSIDE_PAGE,   // eop without its bop
  WF_POST_IN_PAGE,       // post before the eop of the last page
  WF_PRE,                // pre after the preamble
  WF_POSTPOST,           // post_post before post
  WF_UNDEFINED_OPCODE,   // 250..255 (value: the opcode)
  WF_NEGATIVE_SPECIAL,   // xxx4 with a negative length (value: the length)
  WF_WRITE_ERROR,        // the output's error indicator is set
  WF_POST_IN_RANGE,      // post inside a range of pages (WalkRange)
  WF_BAD_LENGTH,         // a command whose leading bytes give no length (value: the opcode)
  WF_BAD_DIRECTION,      // pTeX's dir with a value other than 0, 1, 3 (value: the value)
};

struct WalkFault {
  int what;        // WalkFaultKind
  int64_t offset;  // input offset of the command at fault
  int64_t value;   // see WalkFaultKind
};

// The classes WalkPages hands to the handler (or deals with itself); every
// other class with a fixed length is a pass-through command, copied or
// dropped whole.
inline constexpr ClassSet kWalkerDispatch = {
    DT_CHAR, DT_SET, DT_PUT, DT_FNTNUM, DT_FNT, DT_XXX, DT_FNTDEF,
    DT_BOP,  DT_EOP, DT_PRE, DT_POST,   DT_POSTPOST, DT_UNDEF,
    // the variants': pTeX's direction, XDV's native fonts and glyphs
    DT_DIR, DT_NATIVEFONT, DT_NATIVEFONT5, DT_GLYPHS, DT_TEXTGLYPHS, DT_GLYPHSTRING};

// XDV's commands that draw glyphs of the current font, as characters do.
inline constexpr ClassSet kGlyphClasses = {DT_GLYPHS, DT_TEXTGLYPHS, DT_GLYPHSTRING};
inline constexpr ClassSet kPassThroughClasses = kAllClasses - kWalkerDispatch;

// No command can reach the walker without being either dispatched or passed
// through: a class added to the opcode table is a pass-through command
// unless the walker dispatches it.
static_assert(CoversFixedLengthCommands(RunTable(kPassThroughClasses), kWalkerDispatch));

// ---------------------------------------------------------------------------
// The events, decoded before a handler sees them. Each carries the offset of
// its command in the input.
// ---------------------------------------------------------------------------

// bop c0[4]..c9[4] p[4].
struct PageStart {
  int32_t count[10];      // c0..c9, read as dviint.h reads them
  int32_t previous;       // p
  int64_t offset;         // of the bop
  unsigned char bytes[44];  // c0..c9 p as the file has them, a missing byte as 255
};

// A missing byte (-1) in the arithmetic of dviint.h's ReadS32.
constexpr int32_t S32FromBytes(const int* b) {
  const int high = b[0] >= 128 ? b[0] - 256 : b[0];
  const int64_t h = static_cast<int16_t>(high * 256 + b[1]);
  const int64_t w = (b[2] * 256 + b[3]) & 0xFFFF;
  return static_cast<int32_t>(h * 65536 + w);
}

// ReadPageStart's path for parameters the buffer does not hold whole.
[[gnu::cold, gnu::noinline]] inline void ReadPageStartByBytes(ByteStream* in, PageStart& p) {
  int b[44];
  for (int& v : b) v = GetByte(in);
  for (int i = 0; i < 44; ++i) p.bytes[i] = static_cast<unsigned char>(b[i] < 0 ? 255 : b[i]);
  for (int i = 0; i < 10; ++i) p.count[i] = S32FromBytes(b + 4 * i);
  p.previous = S32FromBytes(b + 40);
}

// Reads bop's parameters after its opcode into `p`: from the buffer when it
// holds them all, else a byte at a time.
inline void ReadPageStart(ByteStream* in, int64_t offset, PageStart& p) {
  p.offset = offset;
  if (StreamAvailable(in) >= sizeof p.bytes) [[likely]] {
    std::memcpy(p.bytes, StreamCursor(in), sizeof p.bytes);
    StreamAdvance(in, sizeof p.bytes);
    auto word = [&p](int i) {
      const unsigned char* b = p.bytes + 4 * i;
      return static_cast<int32_t>(uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3]);
    };
    for (int i = 0; i < 10; ++i) p.count[i] = word(i);
    p.previous = word(10);
    return;
  }
  ReadPageStartByBytes(in, p);
}

// Reads a fnt_def's parameters and name after its opcode, whose first
// parameter is of argument kind `kind`, into `d`, the name into `name`.
// Out of the walker's loop: definitions are few.
[[gnu::noinline]] inline void ReadFontDef(ByteStream* in, int kind, int64_t offset, unsigned char (&name)[kMaxFontNameBytes],
                        FontDef& d) {
  d.kind = FK_FNTDEF;
  d.offset = offset;
  d.number = ReadParameter(in, kind);
  d.checksum = static_cast<uint32_t>(ReadS32(in));
  d.scale = ReadS32(in);
  d.designSize = ReadS32(in);
  d.areaLength = ReadU8(in);
  d.nameLength = ReadU8(in);
  d.name = name;
  if (d.areaLength < 0 || d.nameLength < 0) {
    d.whole = false;
    return;
  }
  unsigned char* to = name;
  VisitBytes(in, d.areaLength + d.nameLength, [&to](const unsigned char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) *to++ = p[i];
  });
  d.whole = !StreamAtEnd(in) && !StreamHasError(in);
}

// The bytes of a special kept for a look: the first kSpecialHead of them,
// or all of a shorter one.
inline constexpr size_t kSpecialHead = 256;

// xxx1..xxx4 k[1..4] x[k].
struct SpecialEvent {
  int opcode;
  int64_t offset;               // of the xxx
  int64_t length;               // k
  const unsigned char* head;    // its first headLength bytes
  size_t headLength;            // min(k, kSpecialHead)
};

// The rest of a special, after its head: read, copied or skipped a chunk
// at a time, never held whole.
struct SpecialBody {
  ByteStream* in;
  int64_t remaining;  // bytes of the special not yet taken
  bool cut;           // the input ended (or failed) before its end
};

// Hands up to n bytes of the rest to visit(const unsigned char*, size_t) a
// chunk at a time; returns the number handed over.
template <class Visit>
int64_t VisitSpecialBody(SpecialBody& b, int64_t n, Visit&& visit) {
  if (n > b.remaining) n = b.remaining;
  const int64_t done = VisitBytes(b.in, n, visit);
  b.remaining -= done;
  if (done < n) b.cut = true;
  return done;
}

// Copies up to n bytes of the rest to `out`; returns the number copied.
inline int64_t CopySpecialBody(SpecialBody& b, DviOutput& out, int64_t n) {
  if (n > b.remaining) n = b.remaining;
  const int64_t done = OutCopy(out, b.in, n);
  b.remaining -= done;
  if (done < n) b.cut = true;
  return done;
}

// Skips up to n bytes of the rest; returns the number skipped.
inline int64_t SkipSpecialBody(SpecialBody& b, int64_t n) {
  if (n > b.remaining) n = b.remaining;
  const int64_t done = SkipBytes(b.in, n);
  b.remaining -= done;
  if (done < n) b.cut = true;
  return done;
}

// The whole special copied to `out` as it stands: xxx, k, the head, the rest.
inline void CopySpecial(const SpecialEvent& e, SpecialBody& b, DviOutput& out) {
  OutByte(out, e.opcode);
  OutParameter(out, kOpcodes[e.opcode].kind, static_cast<int32_t>(e.length));
  OutBytes(out, e.head, e.headLength);
  CopySpecialBody(b, out, b.remaining);
}

// Output check after a copied command: a write failure ends the walk at the
// first command that meets it.
inline bool WalkWriteFailed(const DviOutput& o) { return StreamHasError(o.stream); }

// xxx1..xxx4 k[1..4] x[k] after its opcode: the length k of argument kind
// `kind` read, then the text copied whole behind the opcode and k (copy) or
// dropped. False, with `fault` set, for a negative length, a text cut short by
// the end of the input (when copying; a dropped one meets the end at the next
// opcode), or a write failure.
inline bool WalkSpecial(ByteStream* in, DviOutput& out, bool copy, int opcode, int kind, int64_t offset,
                        WalkFault& fault) {
  int32_t k = ReadParameter(in, kind);
  if (k < 0) {  // only xxx4 can say so, or a length cut short by the end of the input
    if (StreamAtEnd(in) || StreamHasError(in))
      fault = {WF_INPUT_GAVE_OUT, offset, 0};
    else
      fault = {WF_NEGATIVE_SPECIAL, offset, k};
    return false;
  }
  if (!copy) {
    SkipBytes(in, k);
    return true;
  }
  OutByte(out, opcode);
  OutParameter(out, kind, k);
  if (OutCopy(out, in, k) < k || StreamAtEnd(in)) {
    fault = {WF_INPUT_GAVE_OUT, offset, 0};
    return false;
  }
  if (WalkWriteFailed(out)) {
    fault = {WF_WRITE_ERROR, offset, 0};
    return false;
  }
  return true;
}

// A special handed to the handler's Special: k read, the head kept, the
// event and the rest handed over; whatever the handler leaves of the rest is
// skipped. False, with `fault` set, as WalkSpecial, or for a write failure
// of what the handler copied.
template <class Handler>
bool WalkSpecialEvent(ByteStream* in, DviOutput& out, Handler& h, int opcode, int kind, int64_t offset,
                      WalkFault& fault) {
  int32_t k = ReadParameter(in, kind);
  if (k < 0) {
    if (StreamAtEnd(in) || StreamHasError(in))
      fault = {WF_INPUT_GAVE_OUT, offset, 0};
    else
      fault = {WF_NEGATIVE_SPECIAL, offset, k};
    return false;
  }
  unsigned char head[kSpecialHead];
  const size_t headLength = k < static_cast<int32_t>(kSpecialHead) ? static_cast<size_t>(k) : kSpecialHead;
  size_t got = 0;
  VisitBytes(in, static_cast<int64_t>(headLength), [&](const unsigned char* p, size_t n) {
    std::memcpy(head + got, p, n);
    got += n;
  });
  if (got < headLength) {
    fault = {WF_INPUT_GAVE_OUT, offset, 0};
    return false;
  }
  SpecialBody body{in, k - static_cast<int64_t>(headLength), false};
  h.Special(SpecialEvent{opcode, offset, k, head, headLength}, body);
  if (body.remaining > 0) SkipSpecialBody(body, body.remaining);
  if (body.cut) {
    fault = {WF_INPUT_GAVE_OUT, offset, 0};
    return false;
  }
  if (out.stream != nullptr && WalkWriteFailed(out)) {
    fault = {WF_WRITE_ERROR, offset, 0};
    return false;
  }
  return true;
}

// The leading bytes of a command of a variant, after its opcode: its fixed
// part, and as much more as the format's extent needs (CommandLead). Most
// fit `small`; a longer lead goes to `large`. Null when the input ends (or
// fails) first; *length is the lead's length.
struct CommandLeadBuffer {
  unsigned char small[512];
  std::vector<unsigned char> large;
};
inline const unsigned char* ReadCommandLead(const DviFormat& format, ByteStream* in, int opcode,
                                            CommandLeadBuffer& b, size_t* length) {
  const OpcodeInfo& op = format.opcodes[opcode];
  unsigned char* lead = b.small;
  lead[0] = static_cast<unsigned char>(opcode);
  for (int i = 1; i < op.length; ++i) lead[i] = static_cast<unsigned char>(GetByte(in));
  if (StreamAtEnd(in) || StreamHasError(in)) return nullptr;
  const size_t n = format.lead(lead, op.length);
  if (n > sizeof b.small) {
    b.large.assign(lead, lead + op.length);
    b.large.resize(n);
    lead = b.large.data();
  }
  size_t got = op.length;
  VisitBytes(in, static_cast<int64_t>(n - op.length), [&](const unsigned char* p, size_t k) {
    std::memcpy(lead + got, p, k);
    got += k;
  });
  if (got < n || StreamAtEnd(in) || StreamHasError(in)) return nullptr;
  *length = n;
  return lead;
}

// A command of a variant whose length its leading bytes give, after its
// opcode: the lead read, the format's extent applied, the whole command
// copied (copy) or dropped. False, with `fault` set, for leading bytes that
// give no length, a command cut short by the end of the input, or a write
// failure.
[[gnu::cold, gnu::noinline]] inline bool WalkVariableCommand(const DviFormat& format, ByteStream* in, DviOutput& out, bool copy,
                                int opcode, int64_t offset, WalkFault& fault) {
  CommandLeadBuffer buffer;
  size_t n = 0;
  const unsigned char* lead = ReadCommandLead(format, in, opcode, buffer, &n);
  if (lead == nullptr) {
    fault = {WF_INPUT_GAVE_OUT, offset, 0};
    return false;
  }
  const int64_t extent = format.extent(lead, n);
  if (extent < static_cast<int64_t>(n)) {
    fault = {WF_BAD_LENGTH, offset, opcode};
    return false;
  }
  const int64_t rest = extent - static_cast<int64_t>(n);
  if (!copy) {
    SkipBytes(in, rest);
    return true;
  }
  OutBytes(out, lead, n);
  if (OutCopy(out, in, rest) < rest || StreamAtEnd(in)) {
    fault = {WF_INPUT_GAVE_OUT, offset, 0};
    return false;
  }
  if (WalkWriteFailed(out)) {
    fault = {WF_WRITE_ERROR, offset, 0};
    return false;
  }
  return true;
}

// XDV's native font definition after its opcode, read whole into `bytes`
// and decoded into `d` (fontdef.h: its bytes after k stand as its name).
// Out of the walker's loop: definitions are few.
[[gnu::cold, gnu::noinline]] inline void ReadNativeFontDef(const DviFormat& format, ByteStream* in, int opcode,
                                                           int64_t offset, std::vector<unsigned char>& bytes,
                                                           FontDef& d) {
  d = FontDef{};
  d.kind = format.opcodes[opcode].dviClass == DT_NATIVEFONT5 ? FK_NATIVE5 : FK_NATIVE;
  d.offset = offset;
  CommandLeadBuffer buffer;
  size_t n = 0;
  const unsigned char* lead = ReadCommandLead(format, in, opcode, buffer, &n);
  d.whole = lead != nullptr;
  if (!d.whole) {  // k as far as it was read, a missing byte as 255
    bytes.assign(buffer.small, buffer.small + 5);
    d.number = ParameterAt(bytes.data() + 1, AK_S4);
    d.name = bytes.data() + 5;
    return;
  }
  const int64_t extent = format.extent(lead, n);
  bytes.assign(lead, lead + n);
  bytes.resize(static_cast<size_t>(extent));
  size_t got = n;
  VisitBytes(in, extent - static_cast<int64_t>(n), [&](const unsigned char* p, size_t k) {
    std::memcpy(bytes.data() + got, p, k);
    got += k;
  });
  d.whole = got == bytes.size() && !StreamAtEnd(in) && !StreamHasError(in);
  d.number = ParameterAt(bytes.data() + 1, AK_S4);
  d.scale = ParameterAt(bytes.data() + 5, AK_S4);
  d.nameLength = static_cast<int>(bytes.size() - 5);
  d.name = bytes.data() + 5;
}

// pTeX's dir d[1] after its opcode: d read, checked, copied (copy). False,
// with `fault` set, for a value pTeX never writes, a command cut short, or
// a write failure.
inline bool WalkDirection(ByteStream* in, DviOutput& out, bool copy, int64_t offset, int* value,
                          WalkFault& fault) {
  const int d = GetByte(in);
  *value = d;
  if (d < 0) {
    fault = {WF_INPUT_GAVE_OUT, offset, 0};
    return false;
  }
  if (!IsPtexDirection(d)) {
    fault = {WF_BAD_DIRECTION, offset, d};
    return false;
  }
  if (copy) {
    OutByte(out, DVI_PTEX_DIR);
    OutByte(out, d);
    if (WalkWriteFailed(out)) {
      fault = {WF_WRITE_ERROR, offset, 0};
      return false;
    }
  }
  return true;
}

// The handler's interface (every member is called, none is virtual):
//
//   bool Copying() const;              the current page goes to the output
//   const CommandLengths& RunLengths();
//                                      the table of the run about to be
//                                      scanned (a constant table: see
//                                      ScanCommands); called once before each
//                                      run, so it may note where a run begins
//   void BeginCharacter(int64_t at);   a character (at: its offset) is about
//                                      to be copied, or an XDV command that
//                                      draws glyphs of the current font
//   void SelectFont(int32_t k, int64_t at);
//                                      fnt_num_k, fnt1..fnt4 k
//   void DefineFont(const FontDef&);   fnt_def1..4 or XDV's native font
//                                      definition, decoded (its kind says
//                                      which sort; one cut short by the end
//                                      of the input is not whole, and the
//                                      walk meets the end next)
//   void Direction(int d, int64_t at); optional: pTeX's dir, read (and
//                                      copied on a copied page)
//   void BeginPage(const PageStart&);  bop, decoded
//   void EndPage(int64_t at);          eop read
//   void Special(const SpecialEvent&, SpecialBody&);
//                                      optional: a special, its head and the
//                                      rest to copy or skip in chunks (the
//                                      walker skips what is left); without
//                                      it, a special is copied (on a copied
//                                      page) or dropped whole
//   void Fault(const WalkFault&);      a fault: the walk stops after it
//   void PassThrough(int opcode, int64_t at);
//                                      optional: a pass-through command read
//                                      outside a run (the run table decides
//                                      which: a table without push and pop
//                                      shows every push and pop here)
//   static constexpr bool kCheckWriteAfterSetPut;
//                                      set1..4 and put1..4 are followed by the
//                                      write check of a pass-through command
//
// The walk itself: to the post byte, or (kRange) to the end of a stream
// that holds a range of whole pages.
template <bool kRange, class Handler>
bool WalkCommands(const DviFormat& format, ByteStream* in, DviOutput& out, Handler& h) {
  bool inPage = false;  // a bop has been read and its eop not yet
  WalkFault fault;
  for (;;) {
    // The run of plain commands already buffered; the command that ends it
    // is read below.
    if (h.Copying())
      OutPlainRun(out, in, h.RunLengths());
    else
      SkipPlainRun(in, h.RunLengths());
    // A range ends with its bytes, between two pages.
    if constexpr (kRange)
      if (StreamAvailable(in) == 0 && !StreamAtEnd(in) && !inPage) return true;

    const int c = GetByte(in);
    if (c < 0) {
      h.Fault({WF_INPUT_GAVE_OUT, StreamOffset(in), 0});
      return false;
    }
    const OpcodeInfo op = format.opcodes[c];
    switch (op.dviClass) {
      case DT_CHAR:  // set_char_c
        if (h.Copying()) {
          h.BeginCharacter(StreamOffset(in) - 1);
          OutByte(out, c);
        }
        continue;
      case DT_FNTNUM:  // fnt_num_k
        h.SelectFont(c - DVI_FNTNUM0, StreamOffset(in) - 1);
        continue;
      case DT_SET:  // set1..set4 c[1..4]
      case DT_PUT:  // put1..put4 c[1..4]
        if (!h.Copying()) {
          SkipBytes(in, op.length - 1);
          continue;
        }
        h.BeginCharacter(StreamOffset(in) - 1);
        OutByte(out, c);
        OutCopyOrPad(out, in, op.length - 1);
        if (Handler::kCheckWriteAfterSetPut && WalkWriteFailed(out)) {
          h.Fault({WF_WRITE_ERROR, StreamOffset(in) - op.length, 0});
          return false;
        }
        continue;
      case DT_FNT: {  // fnt1..fnt4 k[1..4]
        const int64_t at = StreamOffset(in) - 1;
        h.SelectFont(ReadParameter(in, op.kind), at);
        continue;
      }
      case DT_XXX: {  // xxx1..xxx4 k[1..4] x[k]
        bool walked;
        if constexpr (requires(const SpecialEvent& e, SpecialBody& b) { h.Special(e, b); })
          walked = WalkSpecialEvent(in, out, h, c, op.kind, StreamOffset(in) - 1, fault);
        else
          walked = WalkSpecial(in, out, h.Copying(), c, op.kind, StreamOffset(in) - 1, fault);
        if (!walked) {
          h.Fault(fault);
          return false;
        }
        continue;
      }
      case DT_FNTDEF: {  // fnt_def1..fnt_def4 k[1..4] c[4] s[4] d[4] a[1] l[1] n[a+l]
        unsigned char name[kMaxFontNameBytes];
        FontDef d;
        ReadFontDef(in, op.kind, StreamOffset(in) - 1, name, d);
        h.DefineFont(d);
        continue;
      }
      case DT_NATIVEFONT:   // XDV's native font definition
      case DT_NATIVEFONT5: {
        std::vector<unsigned char> bytes;
        FontDef d;
        ReadNativeFontDef(format, in, c, StreamOffset(in) - 1, bytes, d);
        h.DefineFont(d);
        continue;
      }
      case DT_GLYPHS:  // XDV's glyphs, drawn with the current font
      case DT_TEXTGLYPHS:
      case DT_GLYPHSTRING: {
        const int64_t at = StreamOffset(in) - 1;
        if (h.Copying()) h.BeginCharacter(at);
        if (!WalkVariableCommand(format, in, out, h.Copying(), c, at, fault)) {
          h.Fault(fault);
          return false;
        }
        continue;
      }
      case DT_DIR: {  // pTeX's dir d[1]
        const int64_t at = StreamOffset(in) - 1;
        int d = 0;
        if (!WalkDirection(in, out, h.Copying(), at, &d, fault)) {
          h.Fault(fault);
          return false;
        }
        if constexpr (requires { h.Direction(0, int64_t{0}); }) h.Direction(d, at);
        continue;
      }
      case DT_BOP: {  // bop c0[4] .. c9[4] p[4]
        if (inPage) {
          h.Fault({WF_BOP_IN_PAGE, StreamOffset(in) - 1, 0});
          return false;
        }
        PageStart p;
        ReadPageStart(in, StreamOffset(in) - 1, p);
        h.BeginPage(p);
        inPage = true;
        continue;
      }
      case DT_EOP:  // eop
        if (!inPage) {
          h.Fault({WF_EOP_OUTSIDE_PAGE, StreamOffset(in) - 1, 0});
          return false;
        }
        h.EndPage(StreamOffset(in) - 1);
        inPage = false;
        continue;
      case DT_PRE:  // pre: only at the start of the file
        h.Fault({WF_PRE, StreamOffset(in) - 1, 0});
        return false;
      case DT_POST:  // post: the pages end here
        if (inPage) {
          h.Fault({WF_POST_IN_PAGE, StreamOffset(in) - 1, 0});
          return false;
        }
        if constexpr (kRange) {
          h.Fault({WF_POST_IN_RANGE, StreamOffset(in) - 1, 0});
          return false;
        }
        return true;
      case DT_POSTPOST:  // post_post: only after post
        h.Fault({WF_POSTPOST, StreamOffset(in) - 1, 0});
        return false;
      case DT_UNDEF:
        h.Fault({WF_UNDEFINED_OPCODE, StreamOffset(in) - 1, c});
        return false;
      default:  // pass-through: rules, nop, push, pop, movements
        // A handler that follows the stack sees the pass-through commands
        // its run table leaves out (push and pop).
        if constexpr (requires { h.PassThrough(c, int64_t{0}); }) h.PassThrough(c, StreamOffset(in) - 1);
        if (op.variable) [[unlikely]] {
          if (!WalkVariableCommand(format, in, out, h.Copying(), c, StreamOffset(in) - 1, fault)) {
            h.Fault(fault);
            return false;
          }
          continue;
        }
        if (!h.Copying()) {
          SkipBytes(in, op.length - 1);
          continue;
        }
        OutByte(out, c);
        OutCopyOrPad(out, in, op.length - 1);
        if (WalkWriteFailed(out)) {
          h.Fault({WF_WRITE_ERROR, StreamOffset(in) - op.length, 0});
          return false;
        }
        continue;
    }
  }
}

// Returns true once the post byte has been read, false after a fault.
template <class Handler>
bool WalkPages(const DviFormat& format, ByteStream* in, DviOutput& out, Handler& h) {
  return WalkCommands<false>(format, in, out, h);
}

// A walk over a range of whole pages: `in` holds the range's bytes and
// nothing else (a stream over memory, MemoryInputStream). Returns true at
// the end of the bytes, between two pages; false after a fault, a post
// among them included (WF_POST_IN_RANGE). Nothing is written into the bytes.
template <class Handler>
bool WalkRange(const DviFormat& format, ByteStream* in, DviOutput& out, Handler& h) {
  return WalkCommands<true>(format, in, out, h);
}

}  // namespace dvitk
