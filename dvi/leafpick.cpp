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
// skipped unread, and the stretch is read again (UseFont, pagefonts.h) only
// when a copied page uses the font they leave current without selecting
// one. The numbers of the copied pages are echoed on standard error.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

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
#include "pagefonts.h"
#include "pagespec.h"
#include "stdfds.h"
#include "stream.h"
#include "version.h"

using namespace dvitk;

// The project version, kept in the program's bytes (no option shows it).
[[gnu::used]] constexpr const char* kIdent = kLeafIdent;

namespace {

// ===========================================================================
// Run state, one instance per process. ProgramName (the name leafpick was
// invoked by) and InputName (the input's name, "`stdin'" for standard input)
// are the library's globals.
// ===========================================================================
const char* OutputName = nullptr;    // -o or the second file name; null: standard output
int Silent = 0;                      // number of -s options: no page echo, no summary
ByteStream* Input = nullptr;
const DviFormat& Format = kPlainDvi;  // the input's variant, and the output's
int InputId = 0;                     // the identification byte of the input's preamble
DviOutput Output = {nullptr, 0};     // the output stream and BytesWritten
int64_t& BytesWritten = Output.bytesWritten;  // bytes written so far; offsets are values of it
PageFonts Fonts;                     // the input's fonts and the output's
PageList* PageLists = nullptr;       // stored specifications, most recent first
int32_t Count[10];                   // counters of the current input page
int64_t AbsolutePageNumber = 0;      // position of the current page in the input, from 1
bool UseThisPage = false;            // the current input page is being copied
bool FastDrop = false;               // the input can be read again (a regular file): dropped
                                     // stretches skip font selections unread
int32_t Numerator = 0;               // num, den, mag of the input preamble
int32_t Denominator = 0;
int32_t Magnification = 0;
int64_t PagesWritten = 0;            // pages copied; post's t holds it modulo 65536
int32_t PrevPage = -1;               // output offset of the last bop written, later of post
// ===========================================================================

const char kStdinName[] = "`stdin'";
const char kStdoutName[] = "`stdout'";

// PassThroughLen: the commands passed on whole, and nothing else: rules,
// nop, push, pop and the movements. It holds no characters: on a copied page
// a character waits until UseFont has made the current font the output's.
// The tables of a run (dviscan.h), by what the current page needs, add to
// it: on a copied page the characters (set_char_0..127, set1..set4,
// put1..put4) once the font is ready; on a dropped page the characters, and
// with FastDrop fnt_num_0..63 too, all dropped unread.
constexpr CommandLengths PassThroughLen = RunTable(kPassThroughClasses);
static_assert(CoversFixedLengthCommands(PassThroughLen, kWalkerDispatch));

struct RunLengths {
  CommandLengths copy;           // copied page, font not ready
  CommandLengths copyFontReady;  // copied page, font ready
  CommandLengths drop;           // dropped page
  CommandLengths dropFast;       // dropped page, fnt_num_0..63 skipped too (FastDrop)
};

constexpr RunLengths kRunLengths = {
    PassThroughLen,
    RunTable(kPassThroughClasses | kCharacterClasses),
    RunTable(kPassThroughClasses | kCharacterClasses),
    RunTable(kPassThroughClasses | kCharacterClasses | ClassSet{DT_FNTNUM}),
};

[[noreturn]] void Usage() {
  std::fprintf(stderr, "Usage: %s [-s] [-i infile] [-o outfile] pages [...] [infile [outfile]]\n",
               ProgramName);
  std::fflush(stderr);
  std::exit(1);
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

// fnt_def k, kept. Nothing is written: a font reaches the output only when
// a copied page uses it. Every definition is kept, on dropped pages too.
void DefineFont(const FontDef& d) {
  const int32_t k = d.number;
  int nameBytes = 0;
  switch (DefineInputFont(Fonts, d, nameBytes)) {
    case PF_ALREADY_DEFINED: ReportFatal(1, 0, "font %ld already defined", static_cast<long>(k));
    case PF_NO_MEMORY: ReportFatal(1, 0, "cannot stash font %ld (out of memory?)", static_cast<long>(k));
    case PF_GAVE_OUT: ComplainInputGaveOut(Input);
    case PF_NO_NAME_MEMORY: ComplainOutOfMemory(nameBytes, "font name");
  }
}

// Why UseFont failed, as the fatal report.
[[noreturn, gnu::cold, gnu::noinline]] void ComplainFontUse(int result, int errnum) {
  switch (result) {
    case PF_UNDEFINED:
      ReportFatal(1, 0, "DVI file requested font %ld without defining it",
                  static_cast<long>(Fonts.currentInput));
    case PF_CHANGED: ReportFatal(1, 0, "%s changed while it was read", InputName);
    default: ReportFatal(1, errnum, "error reading %s again", InputName);  // PF_REREAD_FAILED
  }
}

// Makes the current input font the current font of the output page, defining
// it in the output (inside this page) when it is used for the first time.
[[gnu::always_inline]] inline void UseFont() {
  int errnum = 0;
  if (int r = UseFont(Fonts, Output, StreamOffset(Input), errnum); r != PF_OK) ComplainFontUse(r, errnum);
}

// ---------------------------------------------------------------------------
// Copying
// ---------------------------------------------------------------------------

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

// pre i[1] num[4] den[4] mag[4] k[1] x[k], copied unchanged (a comment cut
// short by the end of the input padded with 255: the walk then meets the end).
void HandlePreamble() {
  Preamble pre;
  if (!ReadPreamble(Input, pre)) {
    if (pre.opcode == -1) ComplainInputGaveOut(Input);
    ComplainMissing("PRE");
  }
  if (!AcceptsPreId(Format, pre.id))
    ReportFatal(1, 0, "%s is not a DVI version %d file", InputName, NamedVersion(Format));
  InputId = pre.id;
  Numerator = pre.num;
  Denominator = pre.den;
  Magnification = pre.mag;
  OutPreamble(Output, Format, InputId, Numerator, Denominator, Magnification, pre, CutComment::kPadded);
}

// bop c0[4] .. c9[4] p[4]. A selected page gets a bop pointing to the
// previous copied page and is echoed; the input's back-pointer plays no part.
void BeginPage(const PageStart& p) {
  StartOutputPage(Fonts);
  ++AbsolutePageNumber;
  std::copy(p.count, p.count + 10, Count);
  UseThisPage = PageIsSelected(PageLists, Count, AbsolutePageNumber);
  if (!UseThisPage) return;

  CheckOffset(Output);
  int32_t offset = static_cast<int32_t>(BytesWritten);
  OutByte(Output, DVI_BOP);
  for (int32_t c : Count) OutS32(Output, c);
  OutS32(Output, PrevPage);
  CheckWrite(Output);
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
  CheckWrite(Output);
  ++PagesWritten;
}

// The walker's handler: pages copied or dropped as selected, characters on a
// copied page preceded by what makes their font the output's.
struct PickHandler {
  static constexpr bool kCheckWriteAfterSetPut = false;
  bool fontReady = false;  // UseFont has run since the last bop or font change

  static bool Copying() { return UseThisPage; }
  const CommandLengths& RunLengths() const {
    if (UseThisPage) return fontReady ? kRunLengths.copyFontReady : kRunLengths.copy;
    if (!FastDrop) return kRunLengths.drop;
    // Font selections go by unread from here on: UseFont finds the last of
    // them should a copied page need it.
    NoteFontsUnread(Fonts, StreamOffset(Input));
    return kRunLengths.dropFast;
  }
  [[gnu::always_inline]] void BeginCharacter(int64_t) {
    if (!fontReady) {
      UseFont();
      fontReady = true;
    }
  }
  [[gnu::always_inline]] void SelectFont(int32_t k, int64_t) {
    SelectInputFont(Fonts, k, UseThisPage);
    fontReady = false;
    // Most often a character follows at once: making the font the output's
    // now writes what that character would (nothing comes between), and the
    // run then goes on through the characters.
    if (UseThisPage && static_cast<unsigned>(PeekByte(Input)) < 128) BeginCharacter(StreamOffset(Input));
  }
  static void DefineFont(const FontDef& d) { ::DefineFont(d); }
  void BeginPage(const PageStart& p) {
    ::BeginPage(p);
    fontReady = false;
  }
  static void EndPage(int64_t) { ::EndPage(); }
  [[noreturn]] static void Fault(const WalkFault& f) { ComplainWalkFault(f, Input, Output.stream); }
};

// The pages, from the end of the preamble up to and including the post byte.
void HandleDVIFile() {
  PickHandler h;
  WalkPages(Format, Input, Output, h);
}

// post p[4] num[4] den[4] mag[4] l[4] u[4] s[2] t[2], the font definitions
// of the used fonts, post_post q[4] i[1] and the filler. The input's post
// byte has been read; the input ending inside p..s is malformed, and the rest
// of its postamble after s is never read.
void HandlePostamble() {
  Postamble in;
  ReadPostamble(Input, in, kPostThroughStack);
  // Each field must be there whole, checked in file order.
  auto need = [&in](int fields) {
    if (in.fieldsWhole < fields) ComplainInputGaveOut(Input);
  };
  need(2);  // p, num
  if (in.num != Numerator) ComplainMismatched("numerator");
  need(3);
  if (in.den != Denominator) ComplainMismatched("denominator");
  need(4);
  if (in.mag != Magnification) ComplainMismatched("\\magnification");
  need(kPostThroughStack);  // l, u, s

  CheckOffset(Output);
  Postamble out = in;
  out.pointer = PrevPage;
  out.pages = static_cast<int>(PagesWritten & 0xFFFF);
  PrevPage = static_cast<int32_t>(BytesWritten);
  OutPostamble(Output, Format, InputId, false, out, [] { WriteUsedFontDefs(Fonts, Output); });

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
  FileIdentity in;
  if (IdentifyDescriptor(Input->fd, in) && NamesFile(in, outputName, SameFileRule::kRegularFile))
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

  FileIdentity inputFile;
  FastDrop = IdentifyDescriptor(Input->fd, inputFile) && inputFile.regular;
  off_t inputStart = -1;  // file offset of the input's first byte (standard input may
                          // start anywhere in a file)
  if (FastDrop) {
    // Nothing has been read yet, so the file's position is the input's start.
    inputStart = ::lseek(Input->fd, 0, SEEK_CUR);
    FastDrop = inputStart >= 0;
  }

  if (!InitPageFonts(Fonts, Format, InputPlace{FastDrop ? Input->fd : -1, inputStart}))
    ReportFatal(1, 0, "cannot create font finder (out of memory?)");
  PrevPage = -1;

  HandlePreamble();
  HandleDVIFile();
  HandlePostamble();

  if (!Silent)
    std::fprintf(stderr, "\nWrote %lld page%s, %lld bytes\n", static_cast<long long>(PagesWritten),
                 PagesWritten == 1 ? "" : "s", static_cast<long long>(BytesWritten));
  return 0;
}
