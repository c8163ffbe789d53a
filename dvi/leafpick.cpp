// leafpick: copy the pages of a DVI file that the page specifications select
// into a new DVI file.
//
//   leafpick [-s] [-i infile] [-o outfile] pages [...] [infile [outfile]]
//
// The output is a DVI file of its own: its pages are chained by fresh
// back-pointers, it defines only the fonts the copied pages use (renumbered
// 0, 1, 2, ... in the order of their first use), and it ends with a rebuilt
// postamble and trailer. The input is read once, front to back, so it may be
// a pipe; from a regular file, the font selections of dropped pages are
// skipped unread, and the stretch is read again (RecoverFont) only when a
// copied page uses the font they leave current without selecting one. The
// numbers of the copied pages are echoed on standard error.

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "dviclass.h"
#include "dviint.h"
#include "dviout.h"
#include "dviscan.h"
#include "error.h"
#include "getopt.h"
#include "gripes0.h"
#include "gripes1.h"
#include "pagespec.h"
#include "search.h"
#include "stdfds.h"
#include "stream.h"
#include "version.h"

using namespace dvitk;

// The project version, kept in the program's bytes (no option shows it).
[[gnu::used]] constexpr const char* kIdent = kLeafIdent;

namespace {

// What leafpick keeps of one font definition of the input; the data of the
// font's entry in FontFinder, keyed by the input's font number.
struct FontRecord {
  int32_t outnum;       // number in the output, once used
  int16_t used;         // nonzero once defined in the output
  uint32_t checksum;    // c[4]
  int32_t scale;        // s[4]
  int32_t designsize;   // d[4]
  int16_t arealen;      // a[1]
  int16_t namelen;      // l[1]
  unsigned char* name;  // area then name, arealen + namelen bytes
};

// ===========================================================================
// Run state, one instance per process. ProgramName (the name leafpick was
// invoked by) and InputName (the input's name, "`stdin'" for standard input)
// are the library's globals.
// ===========================================================================
const char* OutputName = nullptr;    // -o or the second file name; null: standard output
int Silent = 0;                      // number of -s options: no page echo, no summary
ByteStream* Input = nullptr;
DviOutput Output = {nullptr, 0};     // the output stream and BytesWritten
int64_t& BytesWritten = Output.bytesWritten;  // bytes written so far; offsets are values of it
KeyedTable* FontFinder = nullptr;    // input font number -> FontRecord
PageList* PageLists = nullptr;       // stored specifications, most recent first
int32_t Count[10];                   // counters of the current input page
int64_t AbsolutePageNumber = 0;      // position of the current page in the input, from 1
bool UseThisPage = false;            // the current input page is being copied
bool FastDrop = false;               // the input can be read again (a regular file): dropped
                                     // stretches skip font selections unread
bool FontUnknown = false;            // font selections may have been skipped unread since
int64_t UnknownSince = 0;            // this input offset (see RecoverFont)
int64_t InputStart = 0;              // file offset of the input's first byte (standard
                                     // input may start anywhere in a file)
int32_t Numerator = 0;               // num, den, mag of the input preamble
int32_t Denominator = 0;
int32_t Magnification = 0;
int64_t PagesWritten = 0;            // pages copied; post's t holds it modulo 65536
int32_t PrevPage = -1;               // output offset of the last bop written, later of post
int32_t CurrentInputFont = 0;        // input font last selected, kept from page to page
int32_t CurrentOutputFont = -1;      // output font selected last on the current output page
int32_t NextFontNumber = 0;          // output number of the next newly used font
FontRecord* KnownFonts[64] = {};     // FontFinder's records of fonts 0..63 found so far
                                     // (records never move: FontFinder is never emptied)
// ===========================================================================

const char kStdinName[] = "`stdin'";
const char kStdoutName[] = "`stdout'";

// Total length, opcode included, of each command from 128 to 255 that is
// copied (or skipped) without being looked at; 0 for the opcodes handled
// by class and kind. set1..set4 and put1..put4 are handled like characters.
constexpr std::array<uint8_t, 128> PassThroughLen = [] {
  std::array<uint8_t, 128> t{};
  auto set = [&t](int op, int len) { t[op - 128] = static_cast<uint8_t>(len); };
  set(DVI_SETRULE, 9);
  set(DVI_PUTRULE, 9);
  for (int op : {DVI_NOP, DVI_PUSH, DVI_POP, DVI_W0, DVI_X0, DVI_Y0, DVI_Z0}) set(op, 1);
  for (int family : {DVI_RIGHT1, DVI_W1, DVI_X1, DVI_DOWN1, DVI_Y1, DVI_Z1})
    for (int width = 1; width <= 4; ++width) set(family + width - 1, width + 1);
  return t;
}();

// The commands a run (dviscan.h) may hold, by what the current page needs.
// On a copied page the pass-through commands are copied verbatim, and so are
// the characters (set_char_0..127, set1..set4, put1..put4) once UseFont has
// made the current font the output's; until then a character ends the run.
// On a dropped page all of them are dropped unread.
struct RunLengths {
  CommandLengths copy;           // copied page, font not ready
  CommandLengths copyFontReady;  // copied page, font ready
  CommandLengths drop;           // dropped page
  CommandLengths dropFast;       // dropped page, fnt_num_0..63 skipped too (FastDrop)
};

constexpr RunLengths kRunLengths = [] {
  RunLengths r{};
  for (int op = 128; op < 256; ++op) r.copy[op] = PassThroughLen[op - 128];
  r.copyFontReady = r.copy;
  for (int c = 0; c < 128; ++c) r.copyFontReady[c] = 1;
  for (int width = 1; width <= 4; ++width) {
    r.copyFontReady[DVI_SET1 + width - 1] = static_cast<uint8_t>(width + 1);
    r.copyFontReady[DVI_PUT1 + width - 1] = static_cast<uint8_t>(width + 1);
  }
  r.drop = r.copyFontReady;
  r.dropFast = r.drop;
  for (int op = DVI_FNTNUM0; op <= DVI_FNTNUM63; ++op) r.dropFast[op] = 1;
  return r;
}();

[[noreturn]] void Usage() {
  std::fprintf(stderr, "Usage: %s [-s] [-i infile] [-o outfile] pages [...] [infile [outfile]]\n",
               ProgramName);
  std::fflush(stderr);
  std::exit(1);
}

void CheckWrite() {
  if (StreamHasError(Output.stream)) ComplainWriteError(Output.stream);
}

// Every offset leafpick writes (bop back-pointers, post's p, post_post's q)
// is the offset of a bop or of the post, so checking those two before they
// are written keeps every pointer within the 4 bytes DVI gives it.
void CheckOffset() {
  if (!OffsetFits(Output)) ComplainOutputTooLarge();
}

// Parses a page word into PageLists; false when the word is rejected.
bool ParsePageWord(const char* word) {
  int r = ParsePages(&PageLists, word);
  if (r == PP_NO_MEMORY) ComplainOutOfMemory(static_cast<long>(sizeof(PageList)), "page list");
  return r == PP_OK;
}

// ---------------------------------------------------------------------------
// Fonts
// ---------------------------------------------------------------------------

// Reads the rest of a fnt_def whose font number k has been read, and keeps
// it. Nothing is written: a font reaches the output only when a copied page
// uses it. Every definition is kept, on dropped pages too.
void DefineFont(int32_t k) {
  int flags = KT_CREATE | KT_EXCLUSIVE;
  auto* r = static_cast<FontRecord*>(KeyedTableFind(FontFinder, k, flags));
  if (r == nullptr) {
    if (flags & KT_COLLISION) ReportFatal(1, 0, "font %ld already defined", static_cast<long>(k));
    ReportFatal(1, 0, "cannot stash font %ld (out of memory?)", static_cast<long>(k));
  }
  r->used = 0;
  r->checksum = static_cast<uint32_t>(ReadS32(Input));
  r->scale = ReadS32(Input);
  r->designsize = ReadS32(Input);
  r->arealen = static_cast<int16_t>(ReadU8(Input) & 0xFF);
  r->namelen = static_cast<int16_t>(ReadU8(Input) & 0xFF);
  int length = r->arealen + r->namelen;
  // At least one byte, so that an empty name never looks like a failure.
  r->name = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(length) + 1));
  if (r->name == nullptr) ComplainOutOfMemory(length, "font name");
  for (int j = 0; j < length; ++j) r->name[j] = static_cast<unsigned char>(ReadU8(Input));
}

// fnt_num_n, fnt1..fnt4: the shortest selection of output font n.
void WriteFontSelect(int32_t n) { OutFontSelect(Output, n); }

// fnt_def1..4 k c[4] s[4] d[4] a[1] l[1] n[a+l], under the output number.
void WriteFontDef(const FontRecord* r) {
  OutFontDef(Output, r->outnum, r->checksum, r->scale, r->designsize, r->arealen, r->namelen,
             r->name);
}

void WriteUsedFontDef(void* data, int32_t /*key*/) {
  const auto* r = static_cast<const FontRecord*>(data);
  if (r->used) WriteFontDef(r);
}

// The record of input font k, null when k was never defined.
FontRecord* FindFont(int32_t k) {
  bool cacheable = k >= 0 && k < 64;
  if (cacheable && KnownFonts[k] != nullptr) return KnownFonts[k];
  int flags = 0;
  auto* r = static_cast<FontRecord*>(KeyedTableFind(FontFinder, k, flags));
  if (cacheable) KnownFonts[k] = r;
  return r;
}

// Reads the input again, from UnknownSince up to where it is read now, for
// the last font selected there; those bytes have been through the copy loop
// once, which skipped their fnt_num commands unread. CurrentInputFont is
// left as it is when there is none.
void RecoverFont() {
  FontUnknown = false;
  const int64_t to = StreamOffset(Input);
  unsigned char buf[1 << 16];
  int64_t bufAt = 0;
  size_t bufLen = 0;
  auto byteAt = [&](int64_t at) -> int {
    if (at < bufAt || at >= bufAt + static_cast<int64_t>(bufLen)) {
      ssize_t r;
      do r = ::pread(Input->fd, buf, sizeof buf, InputStart + at);
      while (r < 0 && errno == EINTR);
      if (r <= 0) ReportFatal(1, r < 0 ? -1 : 0, "error reading %s again", InputName);
      bufAt = at;
      bufLen = static_cast<size_t>(r);
    }
    return buf[at - bufAt];
  };
  // A parameter of argument kind `kind` at `at`.
  auto parameterAt = [&](int64_t at, int kind) -> int32_t {
    uint32_t v = 0;
    const int width = ArgKindWidth(kind);
    for (int k = 0; k < width; ++k) v = v << 8 | static_cast<uint32_t>(byteAt(at + k));
    if (kind >= AK_S1 && kind <= AK_S3 && (v & (1u << (8 * width - 1))))
      v |= ~0u << (8 * width);  // sign-extend
    return static_cast<int32_t>(v);
  };
  for (int64_t at = UnknownSince; at < to;) {
    const int c = byteAt(at);
    const int kind = DVI_ARGLEN[c];
    const int width = ArgKindWidth(kind);
    if (c < 128) {
      at += 1;
    } else if (c >= DVI_FNTNUM0 && c <= DVI_FNTNUM63) {
      CurrentInputFont = c - DVI_FNTNUM0;  // fnt_num_k
      at += 1;
    } else if (int n = PassThroughLen[c - 128]; n != 0) {
      at += n;
    } else if (DVI_DT[c] == DT_SET || DVI_DT[c] == DT_PUT) {
      at += 1 + width;  // set1..set4, put1..put4 c[1..4]
    } else if (DVI_DT[c] == DT_FNT) {
      CurrentInputFont = parameterAt(at + 1, kind);  // fnt1..fnt4 k[1..4]
      at += 1 + width;
    } else if (DVI_DT[c] == DT_XXX) {
      at += 1 + width + parameterAt(at + 1, kind);  // xxx1..xxx4 k[1..4] x[k]
    } else if (DVI_DT[c] == DT_FNTDEF) {
      // fnt_def1..fnt_def4 k[1..4] c[4] s[4] d[4] a[1] l[1] n[a+l]
      const int64_t names = at + 1 + width + 12;
      at = names + 2 + byteAt(names) + byteAt(names + 1);
    } else if (c == DVI_BOP) {
      at += 45;  // bop c0[4] .. c9[4] p[4]
    } else if (c == DVI_EOP) {
      at += 1;
    } else {
      // These bytes passed the copy loop once: the file changed since.
      ReportFatal(1, 0, "%s changed while it was read", InputName);
    }
  }
}

// Makes CurrentInputFont the current font of the output page, defining it
// in the output (inside this page) when it is used for the first time.
void UseFont() {
  if (FontUnknown) RecoverFont();
  FontRecord* r = FindFont(CurrentInputFont);
  if (r == nullptr)
    ReportFatal(1, 0, "DVI file requested font %ld without defining it",
                static_cast<long>(CurrentInputFont));
  if (!r->used) {
    r->used = 1;
    r->outnum = NextFontNumber++;
    WriteFontDef(r);
  }
  if (r->outnum != CurrentOutputFont) {
    WriteFontSelect(r->outnum);
    CurrentOutputFont = r->outnum;
  }
}

// ---------------------------------------------------------------------------
// Copying
// ---------------------------------------------------------------------------

// Copies n bytes from the input. Should the input end first, each missing
// byte is written as 255, the value a byte read past the end stands for;
// the next opcode read then meets the end of the file.
void CopyOrPad(int64_t n) {
  for (int64_t copied = OutCopy(Output, Input, n); copied < n; ++copied) OutByte(Output, 0xFF);
}

// One piece of the page echo on standard error: wrap set puts a blank, or a
// line break when the line with the new text would reach 75 columns, before
// the text. The first piece of the run has nothing before it.
void EchoProgress(bool wrap, const char* text, int length) {
  static int column = 0;
  static bool called = false;
  if (!called) {
    wrap = false;
    called = true;
  }
  if (length == 0) length = static_cast<int>(std::strlen(text));
  column += length;
  if (wrap) {
    if (column >= 75) {
      std::fputc('\n', stderr);
      column = length;
    } else {
      std::fputc(' ', stderr);
      column += 1;
    }
  }
  std::fwrite(text, 1, static_cast<size_t>(length), stderr);
  std::fflush(stderr);
}

// pre i[1] num[4] den[4] mag[4] k[1] x[k], copied unchanged.
void HandlePreamble() {
  int c = ReadU8(Input);
  if (c == -1) ComplainInputGaveOut(Input);
  if (c != DVI_PRE) ComplainMissing("PRE");
  if (ReadU8(Input) != DVI_VERSION)
    ReportFatal(1, 0, "%s is not a DVI version %d file", InputName, DVI_VERSION);
  Numerator = ReadS32(Input);
  Denominator = ReadS32(Input);
  Magnification = ReadS32(Input);
  OutByte(Output, DVI_PRE);
  OutByte(Output, DVI_VERSION);
  OutS32(Output, Numerator);
  OutS32(Output, Denominator);
  OutS32(Output, Magnification);
  int k = ReadU8(Input) & 0xFF;
  OutByte(Output, k);
  CopyOrPad(k);
}

// bop c0[4] .. c9[4] p[4]; the opcode has been read. A selected page gets a
// bop pointing to the previous copied page and is echoed.
void BeginPage() {
  CurrentOutputFont = -1;
  ++AbsolutePageNumber;
  for (int32_t& c : Count) c = ReadS32(Input);
  (void)ReadS32(Input);  // the input's back-pointer: the output builds its own
  UseThisPage = PageIsSelected(PageLists, Count, AbsolutePageNumber);
  if (!UseThisPage) return;

  CheckOffset();
  int32_t offset = static_cast<int32_t>(BytesWritten);
  OutByte(Output, DVI_BOP);
  for (int32_t c : Count) OutS32(Output, c);
  OutS32(Output, PrevPage);
  CheckWrite();
  PrevPage = offset;
  if (Silent) return;

  char text[kCounterTextMax];
  int length = FormatCounters(text, Count);
  EchoProgress(true, text, length);
}

// eop; the eop of a dropped page is dropped.
void EndPage() {
  if (!UseThisPage) return;
  if (!Silent) EchoProgress(false, "]", 1);
  OutByte(Output, DVI_EOP);
  CheckWrite();
  ++PagesWritten;
}

// xxx1..xxx4 k[1..4] x[k]; the opcode c and the length n (of argument kind
// `kind`) have been read. Copied unchanged on a copied page, else skipped.
void HandleSpecial(int c, int kind, int32_t n) {
  if (n < 0) {
    if (StreamAtEnd(Input) || StreamHasError(Input)) ComplainInputGaveOut(Input);  // the length itself was cut short
    ReportError(0, 0, "negative special length %ld in DVI file", static_cast<long>(n));
    ComplainNotDVI();
  }
  if (!UseThisPage) {
    SkipBytes(Input, n);
    return;
  }
  OutByte(Output, c);
  if (!OutParameter(Output, kind, n)) Panic("HandleSpecial l=%d", kind);
  if (OutCopy(Output, Input, n) < n || StreamAtEnd(Input)) ComplainInputGaveOut(Input);
  CheckWrite();
}

// A command of `n` bytes, opcode c included, that needs no looking at:
// copied on a copied page, skipped on a dropped one.
void PassThrough(int c, int n) {
  if (!UseThisPage) {
    SkipBytes(Input, n - 1);
    return;
  }
  OutByte(Output, c);
  CopyOrPad(n - 1);
  CheckWrite();
}

// The characters and pass-through commands waiting whole in the input's
// buffer, up to the first command that needs looking at: copied on a copied
// page (the characters only once the font is ready), skipped on a dropped
// one. The result is the same as handling them one at a time.
void PassThroughRun(bool fontReady) {
  if (!UseThisPage) {
    if (!FastDrop) {
      SkipPlainRun(Input, kRunLengths.drop);
      return;
    }
    // Font selections go by unread from here on: RecoverFont finds the
    // last of them should a copied page need it.
    if (!FontUnknown) {
      FontUnknown = true;
      UnknownSince = StreamOffset(Input);
    }
    SkipPlainRun(Input, kRunLengths.dropFast);
  } else
    OutPlainRun(Output, Input, fontReady ? kRunLengths.copyFontReady : kRunLengths.copy);
}

// set_char_c, or set1..set4 / put1..put4 (opcode c, argument kind `kind`,
// character code `code`) on a copied page. The first character after a bop
// or a font change first makes the current input font the output's.
void CopyCharacter(int c, int kind, int32_t code, bool& fontReady) {
  if (!fontReady) {
    UseFont();
    fontReady = true;
  }
  OutByte(Output, c);
  if (kind != AK_NONE) OutParameter(Output, kind, code);
}

// The opcode loop, from the end of the preamble up to and including the
// post byte.
void HandleDVIFile() {
  bool inPage = false;     // a bop has been read and its eop not yet
  bool fontReady = false;  // UseFont has run since the last bop or font change

  for (;;) {
    // characters and pass-through commands already buffered, as one run;
    // the command that ends it is read below
    PassThroughRun(fontReady);

    int c = ReadU8(Input);

    if (c >= 0 && c < 128) {
      // set_char_c
      if (UseThisPage) CopyCharacter(c, AK_NONE, c, fontReady);
      continue;
    }
    if (c >= DVI_FNTNUM0 && c <= DVI_FNTNUM63) {
      // fnt_num_k
      CurrentInputFont = c - DVI_FNTNUM0;
      fontReady = false;
      if (UseThisPage) FontUnknown = false;
      // Most often a character follows at once: making the font the
      // output's now writes what that character would (nothing comes
      // between), and the run then goes on through the characters.
      if (UseThisPage && Input->pos < Input->end && Input->buf[Input->pos] < 128) {
        UseFont();
        fontReady = true;
      }
      continue;
    }
    if (c == -1) ComplainInputGaveOut(Input);

    if (int n = PassThroughLen[c - 128]; n != 0) {
      // set_rule/put_rule a[4] b[4], nop, push, pop, w0, x0, y0, z0, and
      // right/w/x/down/y/z with b[1..4] or a[1..4]
      PassThrough(c, n);
      continue;
    }

    if (int kind = DVI_ARGLEN[c]; kind != AK_NONE) {
      int32_t arg;
      if (!ReadArgument(Input, kind, arg)) Panic("HandleDVIFile l=%d", kind);
      switch (DVI_DT[c]) {
        case DT_SET:  // set1..set4 c[1..4]
        case DT_PUT:  // put1..put4 c[1..4]
          if (UseThisPage) CopyCharacter(c, kind, arg, fontReady);
          break;
        case DT_FNT:  // fnt1..fnt4 k[1..4]
          CurrentInputFont = arg;
          fontReady = false;
          if (UseThisPage) FontUnknown = false;
          break;
        case DT_XXX:  // xxx1..xxx4 k[1..4] x[k]
          HandleSpecial(c, kind, arg);
          break;
        case DT_FNTDEF:  // fnt_def1..fnt_def4 k[1..4] c[4] s[4] d[4] a[1] l[1] n[a+l]
          DefineFont(arg);
          break;
        default:
          Panic("HandleDVIFile DVI_DT(%d)=%d", c, DVI_DT[c]);
      }
      continue;
    }

    switch (c) {
      case DVI_BOP:  // bop c0[4] .. c9[4] p[4]
        if (inPage) ComplainUnexpected("BOP (during page)");
        BeginPage();
        inPage = true;
        fontReady = false;
        break;
      case DVI_EOP:  // eop
        if (!inPage) ComplainUnexpected("EOP (outside page)");
        EndPage();
        inPage = false;
        break;
      case DVI_PRE:  // pre i[1] num[4] den[4] mag[4] k[1] x[k]
        ComplainUnexpected("PRE");
      case DVI_POST:  // post p[4] num[4] den[4] mag[4] l[4] u[4] s[2] t[2]
        if (inPage) ComplainUnexpected("POST (inside page)");
        return;
      case DVI_POSTPOST:  // post_post q[4] i[1] 223...
        ComplainUnexpected("POSTPOST");
      default:  // 250..255
        ComplainUndefinedOpcode(c);
    }
  }
}

// A field of the input's postamble, which must be there whole.
int32_t ReadPostamble32() {
  int32_t v = ReadS32(Input);
  ComplainIfInputGaveOut(Input);
  return v;
}

// post p[4] num[4] den[4] mag[4] l[4] u[4] s[2] t[2], the font definitions
// of the used fonts, post_post q[4] i[1] and the filler. The input's post
// byte has been read; the input ending inside p..s is malformed, and the rest
// of its postamble after s is never read.
void HandlePostamble() {
  (void)ReadPostamble32();  // p
  if (ReadPostamble32() != Numerator) ComplainMismatched("numerator");
  if (ReadPostamble32() != Denominator) ComplainMismatched("denominator");
  if (ReadPostamble32() != Magnification) ComplainMismatched("\\magnification");
  int32_t maxHeight = ReadPostamble32();  // l
  int32_t maxWidth = ReadPostamble32();   // u
  int maxStack = ReadU16(Input);          // s
  ComplainIfInputGaveOut(Input);

  CheckOffset();
  int32_t postOffset = static_cast<int32_t>(BytesWritten);
  OutByte(Output, DVI_POST);
  OutS32(Output, PrevPage);
  OutS32(Output, Numerator);
  OutS32(Output, Denominator);
  OutS32(Output, Magnification);
  OutS32(Output, maxHeight);
  OutS32(Output, maxWidth);
  OutU16(Output, maxStack);
  OutU16(Output, static_cast<int32_t>(PagesWritten & 0xFFFF));  // t
  PrevPage = postOffset;

  KeyedTableForEach(FontFinder, WriteUsedFontDef);
  OutTrailer(Output, PrevPage);

  FinishDVIOutput(Output.stream);
  Output.stream = nullptr;
}

// ---------------------------------------------------------------------------
// Command line
// ---------------------------------------------------------------------------

// A word is a file name when it begins with an ASCII letter, '/', or a byte
// outside 7-bit ASCII (no page specification can hold one), unless it is
// "even" or "odd" standing alone.
bool IsFileName(const char* word) {
  int c = static_cast<unsigned char>(word[0]);
  if (IsEvenOdd(word)) return false;
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '/' || c >= 0x80;
}

// Refuses to write over the input: a regular file that is both would be
// emptied before it is read.
void CheckNotSameFile(const char* outputName) {
  struct stat in, out;
  if (fstat(Input->fd, &in) != 0 || !S_ISREG(in.st_mode)) return;
  int r = outputName != nullptr ? stat(outputName, &out) : fstat(STDOUT_FILENO, &out);
  if (r != 0 || !S_ISREG(out.st_mode)) return;
  if (in.st_dev == out.st_dev && in.st_ino == out.st_ino)
    ReportFatal(1, 0, "output %s is the same file as input %s",
                outputName != nullptr ? outputName : kStdoutName, InputName);
}

}  // namespace

int main(int argc, char** argv) {
  ProgramName = argv[0];
  // Before anything is opened, so that no file takes a standard number.
  if (OpenClosedStandardDescriptors() != 0) ReportFatal(1, -1, "cannot open /dev/null");
  static char stderrBuffer[512];
  std::setvbuf(stderr, stderrBuffer, _IOFBF, sizeof stderrBuffer);

  errno = 0;
  for (int c; (c = dvitk::getopt(argc, argv, "i:o:s")) != -1;) {
    switch (c) {
      case 'i':
        if (InputName != nullptr) Usage();
        InputName = dvitk::optarg;
        break;
      case 'o':
        if (OutputName != nullptr) Usage();
        OutputName = dvitk::optarg;
        break;
      case 's':
        ++Silent;
        break;
      default:
        Usage();
    }
  }
  for (int k = dvitk::optind; k < argc; ++k) {
    const char* word = argv[k];
    if (IsFileName(word)) {
      if (InputName == nullptr)
        InputName = word;
      else if (OutputName == nullptr)
        OutputName = word;
      else
        Usage();
    } else if (!ParsePageWord(word)) {
      Usage();
    }
  }
  if (PageLists == nullptr) Usage();

  if (InputName == nullptr) {
    InputName = kStdinName;
    Input = StreamFromDescriptor(STDIN_FILENO, false, false);
  } else {
    Input = OpenInputStream(InputName);
  }
  if (Input == nullptr) ReportFatal(1, -1, "cannot read %s", InputName);

  CheckNotSameFile(OutputName);
  Output.stream = OutputName != nullptr ? OpenOutputStream(OutputName)
                                        : StreamFromDescriptor(STDOUT_FILENO, true, false);
  if (Output.stream == nullptr)
    ReportFatal(1, -1, "cannot write %s", OutputName != nullptr ? OutputName : kStdoutName);

  struct stat inputStat;
  FastDrop = fstat(Input->fd, &inputStat) == 0 && S_ISREG(inputStat.st_mode);
  if (FastDrop) {
    // Nothing has been read yet, so the file's position is the input's start.
    off_t start = ::lseek(Input->fd, 0, SEEK_CUR);
    FastDrop = start >= 0;
    InputStart = start;
  }

  FontFinder = KeyedTableCreate(sizeof(FontRecord));
  if (FontFinder == nullptr) ReportFatal(1, 0, "cannot create font finder (out of memory?)");
  PrevPage = -1;

  HandlePreamble();
  HandleDVIFile();
  HandlePostamble();

  if (!Silent)
    std::fprintf(stderr, "\nWrote %lld page%s, %lld bytes\n", static_cast<long long>(PagesWritten),
                 PagesWritten == 1 ? "" : "s", static_cast<long long>(BytesWritten));
  return 0;
}
