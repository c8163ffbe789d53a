// leafjoin: concatenate DVI files, in command-line order, into one DVI file.
//
//   leafjoin [-m mag] [-o outfile] [files]
//
// The units and comment come from the first input whose preamble is accepted,
// the magnification from -m or from that input. Inputs that disagree are still
// copied, with warnings that make the exit status 2. Fonts that agree in
// scale, design size and name are merged into one output font, numbered 0, 1,
// 2, ... in order of first definition and defined once in the page stream,
// where it was first defined. The pages of all inputs form one back-pointer
// chain, and the postamble carries the run's maxima and every merged font.
//
// Every input is read once, front to back: preamble, pages up to post, and the
// leading fields of its postamble.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <unordered_map>

#include "dviclass.h"
#include "dviint.h"
#include "dviout.h"
#include "dvitool.h"
#include "dviwalk.h"
#include "error.h"
#include "fileid.h"
#include "frame.h"
#include "getopt.h"
#include "gripes0.h"
#include "gripes1.h"
#include "search.h"
#include "stdfds.h"
#include "stream.h"
#include "version.h"

using namespace dvitk;

// The project version, kept in the program's bytes (no option shows it).
[[gnu::used]] constexpr const char* kIdent = kLeafIdent;

namespace {

// One merged font of the run.
struct FontRecord {
  FontRecord* next;     // next older record in FontList
  int32_t outnum;       // number in the output
  FontDefinition def;   // its first definition; def.checksum: 0 while none is supplied
};

// ===================== Run state =====================
// The whole run's state, shared by the operations below.

DviOutput Output;              // the output stream and BytesWritten (Output.bytesWritten)
const char* OutputName;        // -o's argument
FileIdentity OutputFile;       // identity of the output file, to refuse it as an input

ByteStream* Input;             // the input being copied (InputName names it)
const DviFormat& Format = kPlainDvi;  // the variant of the inputs and of the output
int FirstId;                   // the identification byte of the first accepted input's preamble

int32_t DVIMag;                // output magnification: -m's, else the first accepted input's
int32_t FirstNum, FirstDen;    // units of the first accepted input
int32_t FileNum, FileDen, FileMag;  // the current input's preamble values
int32_t MaxHeight, MaxWidth;   // largest l and u of the inputs' postambles
int MaxStack;                  // largest s of the inputs' postambles (unsigned 16-bit)
int32_t PrevPage;              // offset of the last bop written, -1 before the first
int64_t PagesWritten;          // pages written; the postamble's t keeps it modulo 65536
long ErrorCount;               // problems met that did not stop the run
bool FirstFileDone;            // an input has been copied through its postamble

KeyedTable* FontFinder;        // the current input's font numbers -> FontRecord*
FontRecord* FontList;          // every merged font, newest first
int32_t NextFontNumber;        // output number of the next new font
FontNumberCache<FontRecord*> KnownFonts;  // FontFinder's fonts 0..63 selected so far in the
                                          // current input
// Every merged font by its identity (FontIdentity), so that finding a
// font's earlier definition does not depend on how many fonts the run has
// met.
std::unordered_map<std::string, FontRecord*> FontIndex;

// ======================================================

// PassThroughLen: the commands a run (dviscan.h) may hold, copied as they
// are: every command passed on whole (rules, nop, push, pop, movements) and
// the characters (set_char_0..127, set1..set4, put1..put4), whose fonts need
// no work here (the selections are rewritten as they come).
constexpr CommandLengths PassThroughLen = RunTable(kPassThroughClasses | kCharacterClasses);
static_assert(CoversFixedLengthCommands(PassThroughLen, kWalkerDispatch));

[[noreturn]] void Usage() {
  std::fprintf(stderr, "Usage: %s [-m mag] [-o outfile] [files]\n", ProgramName);
  std::fflush(stderr);
  std::exit(1);
}

// -m's argument: a magnification a DVI file can hold, written as a decimal
// integer from 0 to 2147483647, after optional blanks, tabs and a '+', with
// nothing after the digits. False for anything else.
bool ParseMagnification(const char* text, int32_t* mag) {
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p == '+') ++p;
  if (*p < '0' || *p > '9') return false;
  int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > INT32_MAX) return false;
  }
  if (*p != '\0') return false;
  *mag = static_cast<int32_t>(value);
  return true;
}

// -o: open the output at once, creating it when it does not exist. A file
// that exists keeps its contents until the first byte is written to it
// (OpenOutputStream), so a run that stops before writing leaves it whole.
void OpenOutput(const char* name) {
  Output.stream = OpenOutputStream(name);
  if (Output.stream == nullptr) ReportFatal(1, -1, "cannot write %s", name);
  if (!IdentifyDescriptor(Output.stream->fd, OutputFile)) ReportFatal(1, -1, "cannot write %s", name);
  OutputName = name;
}

// True when name is the output file, under whatever name or link.
bool IsOutputFile(const char* name) { return NamesFile(OutputFile, name, SameFileRule::kAnyFile); }

// Stops before anything is written when an operand is "-" (standard input is
// refused) or an input is the output file (the first write would empty it).
void CheckOperands(int count, char* const names[]) {
  for (int i = 0; i < count; ++i) {
    if (std::strcmp(names[i], "-") == 0)
      ReportFatal(1, 0, "Reading from stdin not allowed in DOS -- use -o");
    if (IsOutputFile(names[i]))
      ReportFatal(1, 0, "output %s is the same file as input %s", OutputName, names[i]);
  }
}

// fnt_def k c[4] s[4] d[4] a[1] l[1] n[a+l], under the record's output number.
void WriteFontDef(const FontRecord* f) { OutFontDef(Output, f->outnum, f->def); }

// bop c0[4]..c9[4] p[4]: the counters unchanged (a byte the input lacks as
// 255), p rechained over all inputs.
void BeginPage(const PageStart& p) {
  CheckOffset(Output);
  int64_t here = Output.bytesWritten;
  OutByte(Output, DVI_BOP);
  OutBytes(Output, p.bytes, 40);  // c0..c9
  OutS32(Output, PrevPage);
  CheckWrite(Output);
  PrevPage = static_cast<int32_t>(here);
}

// eop
void EndPage() {
  OutByte(Output, DVI_EOP);
  CheckWrite(Output);
  ++PagesWritten;
}

// fnt_def1..fnt_def4 k[1..4] c[4] s[4] d[4] a[1] l[1] n[a+l]: binds k to the
// merged font, which is defined in the output only when it is new to the run.
void DefineFont(const FontDef& d) {
  const int32_t k = d.number;
  int flags = KT_CREATE | KT_EXCLUSIVE;
  void* entry = KeyedTableFind(FontFinder, k, flags);
  if (entry == nullptr) {
    if (flags & KT_COLLISION) ReportFatal(1, 0, "font %ld already defined", static_cast<long>(k));
    ReportFatal(1, 0, "cannot stash font %ld (out of memory?)", static_cast<long>(k));
  }
  if (!d.whole) ComplainInputGaveOut(Input);
  FontDefinition def;
  if (!KeepFontDefinition(d, def)) ComplainOutOfMemory(d.areaLength + d.nameLength, "font name");

  // One look-up finds the font or makes its slot.
  std::pair<std::unordered_map<std::string, FontRecord*>::iterator, bool> slot;
  try {
    slot = FontIndex.try_emplace(FontIdentity(def), nullptr);
  } catch (const std::bad_alloc&) {
    ComplainOutOfMemory(sizeof(FontRecord), "font information");
  }
  FontRecord* f;
  if (!slot.second) {
    f = slot.first->second;
    if (!MergeChecksum(&f->def.checksum, def.checksum)) {
      ReportError(0, 0, "%s: Warning: font checksum mismatch for %.*s detected", InputName,
                  def.areaLength + def.nameLength, reinterpret_cast<const char*>(def.name));
      ++ErrorCount;
    }
    FreeFontDefinition(def);
  } else {
    f = static_cast<FontRecord*>(std::malloc(sizeof(FontRecord)));
    if (f == nullptr) ComplainOutOfMemory(sizeof(FontRecord), "font information");
    *f = FontRecord{FontList, NextFontNumber++, def};
    slot.first->second = f;
    FontList = f;
    WriteFontDef(f);
  }
  std::memcpy(entry, &f, sizeof f);
}

// fnt_num_k, fnt1..fnt4 k: the shortest selection of k's merged font.
void SelectFont(int32_t k) {
  if (FontRecord* known = KnownFonts.Find(k)) {
    OutFontSelect(Output, known->outnum);
    return;
  }
  int flags = 0;
  void* entry = KeyedTableFind(FontFinder, k, flags);
  if (entry == nullptr)
    ReportFatal(1, 0, "%s requested font %ld without defining it", InputName, static_cast<long>(k));
  FontRecord* f;
  std::memcpy(&f, entry, sizeof f);
  if (f == nullptr) Panic("null entry in FontFinder for %ld", static_cast<long>(k));
  KnownFonts.Keep(k, f);
  OutFontSelect(Output, f->outnum);
}

// The walker's handler: every page is copied, characters need no font work
// (the selections are rewritten as they come), and fonts are merged.
struct JoinHandler {
  static constexpr bool kCheckWriteAfterSetPut = true;
  static constexpr bool Copying() { return true; }
  static const CommandLengths& RunLengths() { return PassThroughLen; }
  static void BeginCharacter(int64_t) {}
  static void SelectFont(int32_t k, int64_t) { ::SelectFont(k); }
  static void DefineFont(const FontDef& d) { ::DefineFont(d); }
  static void BeginPage(const PageStart& p) { ::BeginPage(p); }
  static void EndPage(int64_t) { ::EndPage(); }
  [[noreturn]] static void Fault(const WalkFault& f) { ComplainWalkFault(f, Input, Output.stream); }
};

// Copies the input's commands after its preamble up to its post, which it
// consumes.
void HandleDVIFile() {
  JoinHandler h;
  WalkPages(Format, Input, Output, h);
}

// pre i[1] num[4] den[4] mag[4] k[1] x[k]: checked against the first accepted
// input; the first one writes the output preamble. Returns 0 when the input
// is accepted, 1 when it is skipped.
int ReadPreamble(bool first) {
  Preamble pre;
  if (!dvitk::ReadPreamble(Input, pre)) {
    ReportError(0, 0, "%s does not begin with a preamble", InputName);
    ReportError(0, 0, "(are you sure it is a DVI file?)");
    ++ErrorCount;
    return 1;
  }
  if (!AcceptsPreId(Format, pre.id)) {
    ReportError(0, 0, "%s is not a DVI version %d file", InputName, NamedVersion(Format));
    ++ErrorCount;
    return 1;
  }
  if (first) {
    FirstId = pre.id;
    FileNum = FirstNum = pre.num;
    FileDen = FirstDen = pre.den;
  } else {
    struct {
      int32_t* file;
      int32_t value;
      int32_t first;
      const char* what;
    } units[] = {{&FileNum, pre.num, FirstNum, "numerator"}, {&FileDen, pre.den, FirstDen, "denominator"}};
    for (auto& u : units) {
      *u.file = u.value;
      if (*u.file != u.first) {
        ReportError(0, 0, "%s: Warning: preamble %s of %ld", InputName, u.what,
                    static_cast<long>(*u.file));
        ReportError(0, 0, "does not match first file's value of %ld", static_cast<long>(u.first));
        ++ErrorCount;
      }
    }
  }
  FileMag = pre.mag;
  // Until the output's preamble is written, a magnification not set by -m
  // comes from this input; from then on the preamble's value is the run's,
  // 0 included.
  if (first && DVIMag == 0) {
    DVIMag = FileMag;
  } else if (FileMag != DVIMag) {
    ReportError(0, 0, "%s: Warning: magnification of %ld changed to %ld", InputName,
                static_cast<long>(FileMag), static_cast<long>(DVIMag));
    ++ErrorCount;
  }
  if (first) OutPreamble(Output, Format, FirstId, FileNum, FileDen, DVIMag, pre, CutComment::kAsRead);
  return 0;
}

// post p[4] num[4] den[4] mag[4] l[4] u[4] s[2]: the units checked against
// this input's preamble, the maxima folded into the run's. The input ending
// inside these fields is malformed; the rest of the postamble is not read.
void ReadPostamble() {
  Postamble post;
  dvitk::ReadPostamble(Input, post, kPostThroughStack);
  // Each field must be there whole, checked in file order.
  auto need = [&post](int fields) {
    if (post.fieldsWhole < fields) ComplainInputGaveOut(Input);
  };
  need(1);  // p
  struct {
    int32_t postamble;
    int32_t preamble;
    const char* message;
  } units[] = {
      {post.num, FileNum, "%s: postamble's numerator does not match preamble's"},
      {post.den, FileDen, "%s: postamble's denominator does not match preamble's"},
      {post.mag, FileMag, "%s: postamble's magnification does not match preamble's"},
  };
  int fields = 1;
  for (auto& u : units) {
    need(++fields);
    if (u.postamble != u.preamble) {
      ReportError(0, 0, u.message, InputName);
      ++ErrorCount;
    }
  }
  need(5);
  if (post.maxHeight > MaxHeight) MaxHeight = post.maxHeight;
  need(6);
  if (post.maxWidth > MaxWidth) MaxWidth = post.maxWidth;
  need(kPostThroughStack);
  if (post.maxStack > MaxStack) MaxStack = post.maxStack;
}

// One input, from its preamble through the leading fields of its postamble.
void ConcatenateFile(const char* name, ByteStream* stream) {
  InputName = name;
  Input = stream;
  if (ReadPreamble(!FirstFileDone) != 0) return;
  KeyedTableClear(FontFinder);  // the font numbers are the input's own
  KnownFonts.Clear();
  HandleDVIFile();
  ReadPostamble();
  FirstFileDone = true;
}

// post p[4] num[4] den[4] mag[4] l[4] u[4] s[2] t[2], every merged font newest
// first, then post_post q[4] i[1] and the filler.
void WritePostamble() {
  CheckOffset(Output);
  Postamble post;
  post.pointer = PrevPage;
  post.num = FirstNum;
  post.den = FirstDen;
  post.mag = DVIMag;
  post.maxHeight = MaxHeight;
  post.maxWidth = MaxWidth;
  post.maxStack = MaxStack;
  post.pages = static_cast<int>(PagesWritten & 0xFFFF);
  OutPostamble(Output, Format, FirstId, false, post, [] {
    for (const FontRecord* f = FontList; f != nullptr; f = f->next) WriteFontDef(f);
  });
}

}  // namespace

int main(int argc, char* argv[]) {
  ProgramName = argv[0];
  // Before anything is opened, so that no file takes a standard number.
  if (OpenClosedStandardDescriptors() != 0) ReportFatal(1, -1, "cannot open /dev/null");

  errno = 0;  // the scanner's complaint names errno: "Error 0"
  for (int c; (c = dvitk::getopt(argc, argv, "m:o:")) != -1;) {
    switch (c) {
      case 'm':
        if (DVIMag != 0 || !ParseMagnification(dvitk::optarg, &DVIMag)) Usage();
        break;
      case 'o':
        if (Output.stream != nullptr) Usage();
        OpenOutput(dvitk::optarg);
        break;
      default:
        Usage();
    }
  }
  if (Output.stream == nullptr) ReportFatal(1, 0, "Writing to stdout not allowed in DOS -- use -o");
  CheckOperands(argc - dvitk::optind, argv + dvitk::optind);

  FontFinder = KeyedTableCreate(sizeof(FontRecord*));
  if (FontFinder == nullptr) ReportFatal(1, 0, "cannot create font finder (out of memory?)");
  PrevPage = -1;

  if (dvitk::optind >= argc) ReportFatal(1, 0, "Reading from stdin not allowed in DOS -- use -o");
  for (int i = dvitk::optind; i < argc; ++i) {
    const char* name = argv[i];
    ByteStream* in = OpenInputStream(name);
    if (in == nullptr) {
      ReportError(0, -1, "cannot read %s", name);
      ++ErrorCount;
      continue;
    }
    ConcatenateFile(name, in);
    CloseStream(in);
  }

  if (Output.bytesWritten != 0) WritePostamble();
  FinishDVIOutput(Output.stream);
  std::fprintf(stderr, "Wrote %lld page%s, %lld bytes\n", static_cast<long long>(PagesWritten),
               PagesWritten == 1 ? "" : "s", static_cast<long long>(Output.bytesWritten));
  return ErrorCount != 0 ? 2 : 0;
}
