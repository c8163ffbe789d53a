// The reader: the one pass over the input, front to back (dviread.h).
//
// Inside a page the commands that change nothing the check follows
// (movements, rules, nop, and characters once their font is known to be
// defined) are skipped as runs while they sit in the input's buffer, with
// push and pop counted on the way; everything else is read one command at a
// time.

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <string>
#include <utility>

#include "dviclass.h"
#include "dvicmd.h"
#include "dviread.h"
#include "dviscan.h"
#include "fontdef.h"
#include "frame.h"
#include "stream.h"
#include "xdv.h"

namespace dvitk {
namespace {

// The current font of the page being read, as far as the check goes.
enum FontState {
  kNoFont,        // none selected since the bop
  kFontReady,     // selected and defined: characters need no look
  kFontReported,  // its problem has been reported (undefined, or no font at a character)
};

// Lengths of the commands a run may hold (dviscan.h): movements, rules, nop,
// and, once the font is ready, the characters; push and pop (length 0 here)
// are counted by ScanCommandsWithStack.
struct RunTables {
  CommandLengths plain;
  CommandLengths withChars;
};

constexpr ClassSet kPlainClasses = kLayoutClasses - ClassSet{DT_PUSH, DT_POP};
constexpr RunTables kRunTables = {RunTable(kPlainClasses), RunTable(kPlainClasses | kCharacterClasses)};

static_assert(kRunTables.plain[DVI_RIGHT1 + 3] == 5 && kRunTables.plain[DVI_BOP] == 0);
static_assert(kRunTables.withChars[0] == 1 && kRunTables.plain[0] == 0);

// A record's definition, as the one definition type (its name the record's).
FontDefinition DefinitionOf(const FontRecord& f) {
  if (f.kind != FK_FNTDEF)
    return {f.kind, 0, f.scale, 0, 0, static_cast<int>(f.native.size()),
            reinterpret_cast<unsigned char*>(const_cast<char*>(f.native.data()))};
  const int nameLength = static_cast<int>(f.name.size()) - f.areaLength;
  return {FK_FNTDEF, f.checksum, f.scale, f.design, f.areaLength, nameLength,
          reinterpret_cast<unsigned char*>(const_cast<char*>(f.name.data()))};
}

// Two definitions of a font agree when they are one font (FontIdentity) and
// their checksums merge (equal, or either 0: TeX's "no checksum").
bool FontsAgree(const FontRecord& a, const FontRecord& b) {
  uint32_t checksum = a.checksum;
  return FontIdentity(DefinitionOf(a)) == FontIdentity(DefinitionOf(b)) && MergeChecksum(&checksum, b.checksum);
}

// The state of one pass, and its steps.
struct Pass {
  Pass(const DviFormat* format, ByteStream* in, FileInfo* info, const ReadHooks* hooks)
      : Format(format != nullptr ? format : &kPlainDvi), ByPreamble(format == nullptr), In(in), Info(info),
        Hooks(hooks) {}

  const DviFormat* Format;
  bool ByPreamble;               // the preamble's identification picks the format
  ByteStream* In;
  FileInfo* Info;
  const ReadHooks* Hooks;        // null: no dump
  bool InPage = false;           // a bop has been read and the page not yet ended
  PageRecord Page;               // the page being read
  int64_t PageNumber = 0;        // bops read; the position of the current page
  StackDepth Stack = {0, 0};     // the current page's stack
  int64_t LastBop = -1;          // offset of the last bop read
  FontState FontStatus = kNoFont;
  bool Fast = true;              // skip runs of plain commands (not while dumping)
  int32_t SmallFonts[256];       // index in Info->fonts of fonts 0..255, -1 when not defined
  std::string Body;              // an XDV command, read whole

  void Record(int64_t offset, bool note, const char* format, va_list args);
  [[gnu::format(printf, 3, 4)]] void Fault(int64_t offset, const char* format, ...);
  [[gnu::format(printf, 3, 4)]] void Note(int64_t offset, const char* format, ...);
  // The file stops making sense here: nothing after it is read as DVI.
  void GiveUp() { Info->gaveUp = true; }
  bool InputFailed() { return StreamHasError(In); }
  void EndedEarly(int64_t offset, const char* what);
  bool ReadPayload(int64_t n, std::string* into);
  FontRecord* FindFont(int32_t k);
  void AddFont(FontRecord&& f);
  void DefineFont(int64_t offset, const DviCommand& cmd, bool inPostamble);
  void KeepFont(FontRecord&& f, bool inPostamble);
  bool ReadBody(int64_t offset, const DviCommand& cmd);
  void DefineNativeFont(int64_t offset, const DviCommand& cmd, bool inPostamble);
  void DrawGlyphs(int64_t offset, const DviCommand& cmd);
  void Direction(int64_t offset, const DviCommand& cmd);
  void Picture(int64_t offset, const DviCommand& cmd);
  void CountFontUse(FontRecord& f);
  void SelectFont(int64_t offset, int opcode, int32_t k);
  void CheckCharacter(int64_t offset, int opcode);
  void ClosePage(int64_t end);
  void BeginPage(int64_t offset, const DviCommand& cmd);
  void EndPage(int64_t offset);
  void PlainCommand(int64_t offset, const DviCommand& cmd);
  void Special(int64_t offset, const DviCommand& cmd);
  void ReadPreamble();
  void ReadTrailer(int64_t offset, const DviCommand& cmd);
  void ReadPostamble(int64_t offset, const DviCommand& cmd);
  void ReadPages();
  void Read();

  std::string Name(int opcode) const {
    char text[kCommandNameMax];
    return CommandName(*Format, opcode, text);
  }

  // The dump, when there are hooks.
  void DumpCommand(int64_t offset, const DviCommand& cmd) {
    if (Hooks != nullptr) Hooks->command(Hooks->context, offset, cmd);
  }
  void DumpEnd() {
    if (Hooks != nullptr) Hooks->end(Hooks->context);
  }
};

void Pass::Record(int64_t offset, bool note, const char* format, va_list args) {
  ++Info->problemCount;
  if (!note) ++Info->errorCount;
  if (Info->problems.size() >= kMaxProblems) return;
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  Info->problems.push_back({offset, note, text});
}

// An error: the file is not valid.
void Pass::Fault(int64_t offset, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Record(offset, false, format, args);
  va_end(args);
}

// A note: worth knowing, not a fault.
void Pass::Note(int64_t offset, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Record(offset, true, format, args);
  va_end(args);
}

// The input ended (or failed) where more was needed.
void Pass::EndedEarly(int64_t offset, const char* what) {
  if (InputFailed()) {
    Info->readError = true;
    Info->readErrno = In->errnum;
  } else {
    Fault(offset, "unexpected end of file %s", what);
  }
  GiveUp();
}

// Reads (into `into`, when not null) or skips the n-byte variable part of a
// command, handing it to the dump on the way. False when the input ends
// first.
bool Pass::ReadPayload(int64_t n, std::string* into) {
  return VisitBytes(In, n, [this, into](const unsigned char* p, size_t chunk) {
           if (Hooks != nullptr) Hooks->payload(Hooks->context, p, chunk);
           if (into != nullptr) into->append(reinterpret_cast<const char*>(p), chunk);
         }) == n;
}

// ---------------------------------------------------------------------------
// Fonts
// ---------------------------------------------------------------------------

FontRecord* Pass::FindFont(int32_t k) {
  if (k >= 0 && k < 256) return SmallFonts[k] < 0 ? nullptr : &Info->fonts[SmallFonts[k]];
  auto it = Info->fontIndex.find(k);
  return it == Info->fontIndex.end() ? nullptr : &Info->fonts[it->second];
}

// fnt_def1..fnt_def4 k[1..4] c[4] s[4] d[4] a[1] l[1] n[a+l]; the fixed
// parameters have been read.
void Pass::AddFont(FontRecord&& f) {
  if (f.number >= 0 && f.number < 256) SmallFonts[f.number] = static_cast<int32_t>(Info->fonts.size());
  Info->fontIndex.emplace(f.number, Info->fonts.size());
  Info->fonts.push_back(std::move(f));
}

void Pass::DefineFont(int64_t offset, const DviCommand& cmd, bool inPostamble) {
  FontRecord f{};
  f.number = cmd.params[0];
  f.checksum = static_cast<uint32_t>(cmd.params[1]);
  f.scale = cmd.params[2];
  f.design = cmd.params[3];
  f.areaLength = cmd.params[4];
  f.offset = offset;
  if (!ReadPayload(cmd.payload, &f.name)) {
    EndedEarly(offset, "in the font name of a fnt_def");
    return;
  }
  KeepFont(std::move(f), inPostamble);
}

// A definition read, of either sort: the first of its number in the pages,
// or the postamble's, which must agree with it.
void Pass::KeepFont(FontRecord&& f, bool inPostamble) {
  const int64_t offset = f.offset;
  FontRecord* known = FindFont(f.number);
  if (!inPostamble) {
    if (known == nullptr) {
      f.inPages = true;
      AddFont(std::move(f));
    } else {
      // each font is defined once in the pages, as the tools require
      Fault(offset, "font %" PRId32 " defined again%s (first defined at %" PRId64 ")", f.number,
            FontsAgree(*known, f) ? "" : " with other parameters", known->offset);
    }
    return;
  }
  if (known == nullptr) {
    Fault(offset, "the postamble defines font %" PRId32 ", which no page defines", f.number);
    f.inPostamble = true;
    AddFont(std::move(f));
  } else if (known->inPostamble) {
    Fault(offset, "font %" PRId32 " defined twice in the postamble", f.number);
  } else {
    known->inPostamble = true;
    if (!FontsAgree(*known, f))
      Fault(offset, "the postamble's definition of font %" PRId32 " differs from the one at %" PRId64,
            f.number, known->offset);
  }
}

// An XDV command whose length its leading bytes give, read whole into Body
// and handed to the dump (every byte after the fixed part). False, the
// file given up, when the input ends first or no length comes of it.
bool Pass::ReadBody(int64_t offset, const DviCommand& cmd) {
  if (!ReadCommandRest(*Format, In, cmd, Body)) {
    if (StreamAtEnd(In) || InputFailed())
      EndedEarly(offset, ("in " + Name(cmd.opcode)).c_str());
    else {
      Fault(offset, "%s of no length", Name(cmd.opcode).c_str());
      GiveUp();
    }
    return false;
  }
  const size_t fixed = Format->opcodes[cmd.opcode].length;
  if (Hooks != nullptr && Body.size() > fixed)
    Hooks->payload(Hooks->context, reinterpret_cast<const unsigned char*>(Body.data()) + fixed, Body.size() - fixed);
  return true;
}

// XDV's native font definition: 252 k[4] and the bytes XDV 5's layout, or
// that of 6 and 7, gives.
void Pass::DefineNativeFont(int64_t offset, const DviCommand& cmd, bool inPostamble) {
  if (!ReadBody(offset, cmd)) return;
  FontRecord f{};
  f.kind = cmd.dviClass == DT_NATIVEFONT5 ? FK_NATIVE5 : FK_NATIVE;
  f.number = cmd.params[0];
  f.scale = cmd.params[1];
  f.offset = offset;
  f.native = Body.substr(5);
  NativeFont decoded;
  DecodeNativeFont(f.kind == FK_NATIVE5, reinterpret_cast<const unsigned char*>(f.native.data()), f.native.size(),
                   decoded);
  f.name = decoded.name;
  KeepFont(std::move(f), inPostamble);
}

// XDV's glyph array, text and glyphs, glyph string: drawn with the page's
// font, as characters are.
void Pass::DrawGlyphs(int64_t offset, const DviCommand& cmd) {
  CheckCharacter(offset, cmd.opcode);
  if (!ReadBody(offset, cmd)) return;
  GlyphRun g;
  DecodeGlyphRun(cmd.dviClass, reinterpret_cast<const unsigned char*>(Body.data()), Body.size(), g);
  ++Info->glyphRuns;
  if (!InPage) return;
  ++Page.glyphRuns;
  Page.glyphs += g.count;
}

// XDV 5's picture.
void Pass::Picture(int64_t offset, const DviCommand& cmd) {
  if (!InPage) Fault(offset, "%s between pages", Name(cmd.opcode).c_str());
  ReadBody(offset, cmd);
}

// pTeX's dir d[1]: 0, 1 or 3, on a page; post_post must then say 3
// (ReadTrailer).
void Pass::Direction(int64_t offset, const DviCommand& cmd) {
  if (!InPage) {
    Fault(offset, "dir between pages");
    return;
  }
  if (!IsPtexDirection(cmd.params[0]))
    Fault(offset, "dir %" PRId32 " (pTeX writes 0, 1 or 3)", cmd.params[0]);
  if (Info->firstDirection < 0) Info->firstDirection = offset;
  if (Page.directions++ == 0) ++Info->directionPages;
}

// Counts the current page among the pages that use font f.
void Pass::CountFontUse(FontRecord& f) {
  if (f.lastPage == PageNumber) return;
  f.lastPage = PageNumber;
  if (f.firstPage == 0) f.firstPage = PageNumber;
  ++f.pageCount;
  Page.fonts.push_back(f.number);
}

// fnt_num_k, fnt1..fnt4 k.
void Pass::SelectFont(int64_t offset, int opcode, int32_t k) {
  if (!InPage) {
    Fault(offset, "%s between pages", Name(opcode).c_str());
    return;
  }
  if (FontRecord* f = FindFont(k)) {
    CountFontUse(*f);
    FontStatus = kFontReady;
  } else {
    // a font is defined before it is selected
    Fault(offset, "%s selects font %" PRId32 ", which is not defined", Name(opcode).c_str(), k);
    FontStatus = kFontReported;
  }
}

// A character (set_char_c, set1..set4, put1..put4) met one at a time: the
// page must have a font selected (SelectFont checks that it is defined).
void Pass::CheckCharacter(int64_t offset, int opcode) {
  if (!InPage) {
    Fault(offset, "%s between pages", Name(opcode).c_str());
    return;
  }
  switch (FontStatus) {
    case kFontReady:
    case kFontReported:
      return;
    case kNoFont:
      Fault(offset, "%s on page %" PRId64 " with no font selected", Name(opcode).c_str(), PageNumber);
      FontStatus = kFontReported;
      return;
  }
}

// ---------------------------------------------------------------------------
// Pages
// ---------------------------------------------------------------------------

// Ends the current page just before `end` (one past its eop, or where a bop
// or post cut it short).
void Pass::ClosePage(int64_t end) {
  Page.length = end - Page.offset;
  Page.deepest = Stack.deepest;
  Info->deepest = std::max(Info->deepest, Stack.deepest);
  Info->pages.push_back(std::move(Page));
  Page = PageRecord{};
  InPage = false;
}

// bop c0[4]..c9[4] p[4].
void Pass::BeginPage(int64_t offset, const DviCommand& cmd) {
  if (InPage) {
    Fault(offset, "bop inside page %" PRId64 " (begun at %" PRId64 ", no eop)", PageNumber, Page.offset);
    ClosePage(offset);
  }
  ++PageNumber;
  int32_t p = cmd.params[10];
  if (p != LastBop) {
    if (LastBop < 0)
      Fault(offset, "back-pointer of page 1 is %" PRId32 ", not -1", p);
    else
      Fault(offset, "back-pointer of page %" PRId64 " is %" PRId32 ", not %" PRId64
                    " (the previous bop)", PageNumber, p, LastBop);
  }
  LastBop = offset;
  Page = PageRecord{};
  std::copy(cmd.params, cmd.params + 10, Page.count);
  Page.offset = offset;
  Stack = {0, 0};
  FontStatus = kNoFont;
  InPage = true;
}

// eop.
void Pass::EndPage(int64_t offset) {
  if (!InPage) {
    Fault(offset, "eop between pages");
    return;
  }
  if (Stack.depth != 0)
    Fault(offset, "eop of page %" PRId64 " with %" PRId64 " push%s not popped", PageNumber,
          Stack.depth, Stack.depth == 1 ? "" : "es");
  ClosePage(offset + 1);
}

// The commands a page may hold that change neither pages nor fonts.
void Pass::PlainCommand(int64_t offset, const DviCommand& cmd) {
  if (cmd.dviClass == DT_NOP) return;
  if (!InPage) {
    Fault(offset, "%s between pages", Name(cmd.opcode).c_str());
    return;
  }
  if (cmd.dviClass == DT_PUSH) {
    if (++Stack.depth > Stack.deepest) Stack.deepest = Stack.depth;
  } else if (cmd.dviClass == DT_POP) {
    if (Stack.depth == 0)
      Fault(offset, "pop on an empty stack on page %" PRId64, PageNumber);
    else
      --Stack.depth;
  }
}

// xxx1..xxx4 k[1..4] x[k].
void Pass::Special(int64_t offset, const DviCommand& cmd) {
  if (cmd.payload < 0) {
    Fault(offset, "%s with negative length %" PRId64, Name(cmd.opcode).c_str(), cmd.payload);
    GiveUp();
    return;
  }
  if (!InPage)
    Fault(offset, "%s between pages", Name(cmd.opcode).c_str());
  else
    ++Page.specials;
  if (!ReadPayload(cmd.payload, nullptr)) EndedEarly(offset, "in the text of a special");
}

// ---------------------------------------------------------------------------
// Preamble, postamble, trailer
// ---------------------------------------------------------------------------

// pre i[1] num[4] den[4] mag[4] k[1] x[k].
void Pass::ReadPreamble() {
  Preamble pre;
  if (!dvitk::ReadPreamble(In, pre)) {
    if (pre.opcode < 0) {
      if (InputFailed())
        EndedEarly(0, "");
      else
        Fault(0, "empty file");
    } else {
      Fault(0, "the file begins with byte %d, not pre (247)", pre.opcode);
    }
    GiveUp();
    return;
  }
  if (!pre.fixedWhole) {
    EndedEarly(0, "in the preamble");
    return;
  }
  DviCommand cmd{DVI_PRE, DT_PRE, 5, {pre.id, pre.num, pre.den, pre.mag, pre.commentLength}, pre.commentLength};
  DumpCommand(0, cmd);
  Info->preambleRead = true;
  Info->id = pre.id;
  Info->num = pre.num;
  Info->den = pre.den;
  Info->mag = pre.mag;
  Info->comment = std::move(pre.comment);
  if (Hooks != nullptr && !Info->comment.empty())
    Hooks->payload(Hooks->context, reinterpret_cast<const unsigned char*>(Info->comment.data()),
                   Info->comment.size());
  const bool whole = static_cast<int>(Info->comment.size()) == pre.commentLength;
  DumpEnd();
  if (ByPreamble) {
    if (const DviFormat* f = FormatOfPreambleId(Info->id))
      Format = f;
    else
      Fault(1, "DVI id %d, not 2, 5, 6 or 7", Info->id);
    Info->format = Format;
  } else if (!AcceptsPreId(*Format, Info->id)) {
    Fault(1, "DVI id %d, not %d", Info->id, NamedVersion(*Format));
  }
  if (Info->num <= 0) Fault(2, "numerator %" PRId32 " is not positive", Info->num);
  if (Info->den <= 0) Fault(6, "denominator %" PRId32 " is not positive", Info->den);
  if (Info->mag <= 0) Fault(10, "magnification %" PRId32 " is not positive", Info->mag);
  if (!whole) EndedEarly(15, "in the preamble's comment");
}

// After post_post q[4] i[1]: the filler, 223 to the end of the file.
void Pass::ReadTrailer(int64_t offset, const DviCommand& cmd) {
  Info->postPostRead = true;
  Info->postPostOffset = offset;
  Info->postPostPointer = cmd.params[0];
  Info->postPostId = cmd.params[1];
  if (Info->postPostPointer != Info->postOffset)
    Fault(offset, "post_post points to %" PRId32 ", not to the post at %" PRId64,
          Info->postPostPointer, Info->postOffset);
  if (!AcceptsIds(*Format, Info->id, Info->postPostId) && AcceptsPreId(*Format, Info->id)) {
    std::string ids;
    for (int i = 0; i < Format->acceptedCount; ++i)
      ids += (i == 0 ? "" : " or ") + std::to_string(Format->accepted[i].postPost);
    Fault(offset + 5, "post_post's DVI id %d, not %s", Info->postPostId, ids.c_str());
  } else if (!AcceptsPostPostId(*Format, Info->postPostId)) {
    Fault(offset + 5, "post_post's DVI id %d, not %d", Info->postPostId, NamedVersion(*Format));
  }
  if (Info->firstDirection >= 0 && Info->postPostId != 3)
    Fault(Info->firstDirection, "dir in a file whose post_post's DVI id is %d, not 3", Info->postPostId);
  int64_t at = StreamOffset(In);
  for (int c; (c = GetByte(In)) >= 0; ++at) {
    if (c != DVI_FILLER) {
      Fault(at, "byte %d after the trailer's filler (only 223 may end the file)", c);
      GiveUp();
      return;
    }
    ++Info->filler;
  }
  if (InputFailed()) {
    EndedEarly(at, "");
    return;
  }
  if (Hooks != nullptr) Hooks->filler(Hooks->context, offset + 6, Info->filler);
  if (Info->filler < 4 || Info->filler > 7)
    Fault(offset + 6, "%" PRId64 " bytes 223 after post_post, not 4 to 7", Info->filler);
  if (at % 4 != 0) Fault(at, "file length %" PRId64 " is not a multiple of 4", at);
}

// post p[4] num[4] den[4] mag[4] l[4] u[4] s[2] t[2], then the font
// definitions up to post_post.
void Pass::ReadPostamble(int64_t offset, const DviCommand& cmd) {
  Info->postRead = true;
  Info->postOffset = offset;
  Info->postPointer = cmd.params[0];
  Info->maxHeight = cmd.params[4];
  Info->maxWidth = cmd.params[5];
  Info->maxStack = cmd.params[6];
  Info->totalPages = cmd.params[7];
  if (cmd.params[0] != LastBop)
    Fault(offset, "post points to %" PRId32 ", not to the last bop at %" PRId64, cmd.params[0], LastBop);
  const char* names[] = {"numerator", "denominator", "magnification"};
  const int32_t pre[] = {Info->num, Info->den, Info->mag};
  for (int i = 0; i < 3; ++i)
    if (cmd.params[1 + i] != pre[i])
      Fault(offset, "post's %s %" PRId32 " differs from the preamble's %" PRId32, names[i],
            cmd.params[1 + i], pre[i]);
  const int64_t pages = static_cast<int64_t>(Info->pages.size());
  if (Info->totalPages != pages % 65536)
    Fault(offset, "post counts %d pages, the file has %" PRId64, Info->totalPages, pages);
  else if (pages > 65535)
    Note(offset, "%" PRId64 " pages: post's 2-byte count holds %d, the count modulo 65536", pages,
         Info->totalPages);
  if (Info->maxStack < Info->deepest)
    Fault(offset, "post's stack depth %d is less than the deepest push nesting, %" PRId64,
          Info->maxStack, Info->deepest);

  for (;;) {
    int64_t at = StreamOffset(In);
    DviCommand c;
    int r = ReadCommand(*Format, In, c);
    if (r == RC_END) {
      EndedEarly(at, "in the postamble (no post_post)");
      return;
    }
    if (r == RC_TRUNCATED) {
      EndedEarly(at, ("in " + Name(c.opcode)).c_str());
      return;
    }
    DumpCommand(at, c);
    if (c.dviClass == DT_FNTDEF) {
      DefineFont(at, c, true);
      DumpEnd();
      if (Info->gaveUp) return;
    } else if (c.dviClass == DT_NATIVEFONT || c.dviClass == DT_NATIVEFONT5) {
      DefineNativeFont(at, c, true);
      DumpEnd();
      if (Info->gaveUp) return;
    } else if (c.dviClass == DT_NOP) {
      DumpEnd();
    } else if (c.dviClass == DT_POSTPOST) {
      DumpEnd();
      for (const FontRecord& f : Info->fonts)
        if (f.inPages && !f.inPostamble)
          Fault(offset, "the postamble does not define font %" PRId32 " (defined at %" PRId64 ")",
                f.number, f.offset);
      ReadTrailer(at, c);
      return;
    } else {
      DumpEnd();
      Fault(at, "%s in the postamble", Name(c.opcode).c_str());
      GiveUp();
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// The opcode loop, from the end of the preamble up to the post.
// ---------------------------------------------------------------------------

void Pass::ReadPages() {
  DviCommand cmd;
  for (;;) {
    if (Fast && InPage) {
      // the run of plain commands waiting in the buffer
      const CommandLengths& t = FontStatus == kFontReady ? kRunTables.withChars : kRunTables.plain;
      StreamAdvance(In, ScanCommandsWithStack(StreamCursor(In), StreamAvailable(In), t, Stack));
      // fnt_num_k, the most common command a run stops at, without the
      // general reader
      if (const int op = PeekByte(In); op >= DVI_FNTNUM0 && op <= DVI_FNTNUM63) {
        SelectFont(StreamOffset(In), op, op - DVI_FNTNUM0);
        StreamAdvance(In, 1);
        continue;
      }
    }
    const int64_t offset = StreamOffset(In);
    int r = ReadCommand(*Format, In, cmd);
    if (r == RC_END) {
      if (InPage)
        EndedEarly(offset, "inside a page");
      else
        EndedEarly(offset, "before the postamble");
      return;
    }
    if (r == RC_TRUNCATED) {
      EndedEarly(offset, ("in " + Name(cmd.opcode)).c_str());
      return;
    }
    DumpCommand(offset, cmd);

    switch (cmd.dviClass) {
      case DT_CHAR:  // set_char_0..set_char_127
      case DT_SET:   // set1..set4 c[1..4]
      case DT_PUT:   // put1..put4 c[1..4]
        CheckCharacter(offset, cmd.opcode);
        break;
      case DT_FNTNUM:  // fnt_num_0..fnt_num_63
        SelectFont(offset, cmd.opcode, cmd.opcode - DVI_FNTNUM0);
        break;
      case DT_FNT:  // fnt1..fnt4 k[1..4]
        SelectFont(offset, cmd.opcode, cmd.params[0]);
        break;
      case DT_XXX:  // xxx1..xxx4 k[1..4] x[k]
        Special(offset, cmd);
        break;
      case DT_FNTDEF:  // fnt_def1..fnt_def4 k[1..4] c[4] s[4] d[4] a[1] l[1] n[a+l]
        DefineFont(offset, cmd, false);
        break;
      case DT_BOP:  // bop c0[4]..c9[4] p[4]
        BeginPage(offset, cmd);
        break;
      case DT_EOP:  // eop
        EndPage(offset);
        break;
      case DT_PRE:  // pre i[1] num[4] den[4] mag[4] k[1] x[k]
        Fault(offset, "pre after the preamble");
        if (!ReadPayload(cmd.payload, nullptr)) EndedEarly(offset, "in the comment of a pre");
        break;
      case DT_POST:  // post p[4] num[4] den[4] mag[4] l[4] u[4] s[2] t[2]
        DumpEnd();
        if (InPage) {
          Fault(offset, "post inside page %" PRId64 " (begun at %" PRId64 ", no eop)", PageNumber,
                Page.offset);
          ClosePage(offset);
        }
        ReadPostamble(offset, cmd);
        return;
      case DT_POSTPOST:  // post_post q[4] i[1] 223...
        Fault(offset, "post_post without a post");
        GiveUp();
        break;
      case DT_UNDEF:  // 250..255, but for the variant's own
        Fault(offset, "undefined opcode %d", cmd.opcode);
        GiveUp();
        break;
      case DT_DIR:  // pTeX's dir d[1]
        Direction(offset, cmd);
        break;
      case DT_NATIVEFONT:  // XDV's native font definition
      case DT_NATIVEFONT5:
        DefineNativeFont(offset, cmd, false);
        break;
      case DT_GLYPHS:  // XDV's glyphs
      case DT_TEXTGLYPHS:
      case DT_GLYPHSTRING:
        DrawGlyphs(offset, cmd);
        break;
      case DT_PIC:  // XDV 5's picture
        Picture(offset, cmd);
        break;
      default:  // rules, movements, nop, push, pop
        PlainCommand(offset, cmd);
    }
    DumpEnd();
    if (Info->gaveUp) return;
  }
}

void Pass::Read() {
  FileInfo& info = *Info;
  Fast = Hooks == nullptr;
  std::fill(std::begin(SmallFonts), std::end(SmallFonts), -1);
  ReadPreamble();
  if (!info.gaveUp) ReadPages();
  // A page cut short where reading stopped is still shown, as far as it went.
  if (InPage) ClosePage(StreamOffset(In));
  // The size of the whole input, read to its end when the pass stopped early.
  if (info.gaveUp && !info.readError) SkipBytes(In, INT64_MAX);
  if (InputFailed() && !info.readError) {
    info.readError = true;
    info.readErrno = In->errnum;
  }
  info.size = StreamOffset(In);
}

}  // namespace

void ReadDviFile(const DviFormat& format, ByteStream* in, FileInfo& info, const ReadHooks* hooks) {
  info.format = &format;
  Pass pass(&format, in, &info, hooks);
  pass.Read();
}

void ReadDviFileOfAnyVariant(ByteStream* in, FileInfo& info, const ReadHooks* hooks) {
  Pass pass(nullptr, in, &info, hooks);
  pass.Read();
}

}  // namespace dvitk
