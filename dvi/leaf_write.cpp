// leaf: outputs, and the copy pass that writes a DVI file of pages taken from
// indexed inputs in any order.
//
// The pages are read with pread, a window of input bytes at a time, and each
// is walked from memory: its commands are copied, its font definitions
// dropped, and its characters preceded by what makes their font the output
// page's current font (outfonts.h). A page that draws before it selects a font draws with the
// font current at its bop in its input (FontAtPageStart, pageindex.h), which
// the output page then selects: reordering never changes what is drawn.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "dviclass.h"
#include "dviint.h"
#include "dviwalk.h"
#include "error.h"
#include "frame.h"
#include "gripes1.h"
#include "leaf.h"
#include "outfonts.h"
#include "pagesummary.h"
#include "stream.h"

using namespace dvitk;

namespace leaf {
namespace {

// The run tables of a copied page: until the current font is the output's,
// a character ends the run.
constexpr CommandLengths kCopyRun = RunTable(kPassThroughClasses);
constexpr CommandLengths kCopyRunFontReady = RunTable(kPassThroughClasses | kCharacterClasses);

struct Writer {
  DviOutput& o;
  const std::string& shown;  // the output, in messages
  std::span<Input* const> inputs;
  OutputFonts fonts;
  int32_t previous = -1;  // offset of the last bop written
  int64_t pagesWritten = 0;
  int64_t deepest = 0;
  // Input bytes read ahead, of `input`. Pages in file order, or backwards,
  // then cost one pread a window rather than one each.
  const Input* input = nullptr;
  int64_t lastOffset = 0;  // of the page read last: a page before it reads backwards
  InputWindow window;
};

// Bytes read ahead at a time (a longer page is read whole).
constexpr size_t kWindowBytes = 1 << 20;

// The checks of dvitool.h, with leaf's messages: a write error names the
// output.
[[noreturn]] void WriteFailed(const DviOutput& o, const std::string& shown) {
  Fail("error writing %s: %s", shown.c_str(), std::strerror(o.stream->errnum));
}
void Written(const DviOutput& o, const std::string& shown) {
  if (StreamHasError(o.stream)) WriteFailed(o, shown);
}
void OffsetFitsOrStop(const DviOutput& o) {
  if (!OffsetFits(o)) Fail("the output would pass 2147483647 bytes");
}

[[noreturn]] void Changed(const Input& in) { Fail("%s changed while it was read", in.shown.c_str()); }

[[noreturn]] void ReadFailed(const Input& in, int errnum) {
  if (errnum == 0) Changed(in);  // the file ended before a page it had
  Fail("error reading %s: %s", in.shown.c_str(), std::strerror(errnum));
}

struct CopyHandler {
  static constexpr bool kCheckWriteAfterSetPut = false;
  Writer& w;
  ByteStream* in;  // the page in memory
  Input& input;
  int inputNumber;
  int32_t position;
  const IndexedPage& page;
  int32_t current = 0;
  bool hasFont = false;  // a font is selected on the page, or current is the one at its bop
  bool fontReady = false;

  static bool Copying() { return true; }
  const CommandLengths& RunLengths() const { return fontReady ? kCopyRunFontReady : kCopyRun; }
  void UseFont() {
    const long long at = static_cast<long long>(page.offset + StreamOffset(in));
    if (!hasFont) {
      int errnum = 0;
      switch (FontAtPageStart(input.index, InputPlace{InputDescriptor(input), input.start}, position, &errnum)) {
        case FS_READ_FAILED: ReadFailed(input, errnum);
        case FS_CHANGED: Changed(input);
      }
      if (page.fontAtBop != kFontKnown)
        Fail("%s: a character with no font selected at byte %lld", input.shown.c_str(), at);
      current = page.font;
      hasFont = true;
    }
    uint32_t kept = 0, dropped = 0;
    switch (UseOutputFont(w.fonts, inputNumber, input.index.fonts, current,
                          w.o, &kept, &dropped)) {
      case OF_UNDEFINED:
        Fail("%s: font %ld used but never defined, at byte %lld", input.shown.c_str(),
             static_cast<long>(current), at);
      case OF_CHECKSUM_DIFFERS: {
        const PageFont* f = FindInputFont(input.index.fonts, current);
        Warn("%s: font %.*s has checksum %08X, an earlier one %08X; keeping %08X", input.shown.c_str(),
             f->def.areaLength + f->def.nameLength, reinterpret_cast<const char*>(f->def.name), dropped, kept,
             kept);
        break;
      }
      default: break;
    }
  }
  void BeginCharacter(int64_t) {
    if (!fontReady) {
      UseFont();
      fontReady = true;
    }
  }
  void SelectFont(int32_t k, int64_t) {
    current = k;
    hasFont = true;
    fontReady = false;
    // Most often a character follows at once: the run then goes on through it.
    if (static_cast<unsigned>(PeekByte(in)) < 128) BeginCharacter(StreamOffset(in));
  }
  static void DefineFont(const FontDef&) {}  // every definition is in the index already
  void BeginPage(const PageStart& p) {
    if (!std::equal(p.count, p.count + 10, page.count)) Changed(input);
    OffsetFitsOrStop(w.o);
    const int32_t here = static_cast<int32_t>(w.o.bytesWritten);
    OutByte(w.o, DVI_BOP);
    for (int32_t c : p.count) OutS32(w.o, c);
    OutS32(w.o, w.previous);
    Written(w.o, w.shown);
    w.previous = here;
    StartOutputFontPage(w.fonts);
  }
  void EndPage(int64_t) {
    OutByte(w.o, DVI_EOP);
    Written(w.o, w.shown);
  }
  [[noreturn]] void Fault(const WalkFault& f) {
    if (f.what == WF_WRITE_ERROR) WriteFailed(w.o, w.shown);
    Changed(input);  // the page was whole when it was indexed
  }
};

// The bytes of `page`, from the window, which is read again around the page
// (ahead of it, or behind it when the pages go backwards) when it does not
// hold it.
const unsigned char* PageBytes(Writer& w, Input& in, const IndexedPage& page) {
  const bool backwards = w.input == &in && page.offset < w.lastOffset;
  w.lastOffset = page.offset;
  if (w.input != &in) {
    w.window.place = InputPlace{InputDescriptor(in), in.start};
    ForgetWindow(w.window);
    w.input = &in;
  }
  // An input read by name may have been closed and opened again meanwhile
  // (leaf_input.cpp): the window reads through its descriptor of now.
  w.window.place.fd = InputDescriptor(in);
  const unsigned char* view = nullptr;
  int errnum = 0;
  switch (ViewInput(w.window, page.offset, static_cast<size_t>(page.length), kWindowBytes,
                    backwards ? ReadAround::kBehind : ReadAround::kAhead, &view, &errnum)) {
    case VIEW_ERROR: ReadFailed(in, errnum);
    case VIEW_SHORT: Changed(in);  // the file ended before the page
    default: break;
  }
  return view;
}

void CopyPage(Writer& w, Input& in, int inputNumber, int32_t position) {
  const IndexedPage& page = in.index.pages[static_cast<size_t>(position - 1)];
  const unsigned char* bytes = PageBytes(w, in, page);
  if (bytes[0] != DVI_BOP) Changed(in);
  const size_t length = static_cast<size_t>(page.length);
  ByteStream memory = MemoryInputStream(bytes, length);
  CopyHandler h{w, &memory, in, inputNumber, position, page};
  if (!WalkRange(*in.index.format, &memory, w.o, h)) Changed(in);  // not reached: the handler's Fault ends the run
  w.deepest = std::max<int64_t>(w.deepest, page.depth);
}

void WriteBlankPage(Writer& w) {
  OffsetFitsOrStop(w.o);
  const int32_t here = static_cast<int32_t>(w.o.bytesWritten);
  OutByte(w.o, DVI_BOP);
  for (int i = 0; i < 10; ++i) OutS32(w.o, 0);
  OutS32(w.o, w.previous);
  OutByte(w.o, DVI_EOP);
  Written(w.o, w.shown);
  w.previous = here;
}

}  // namespace

void RefuseInputAsOutput(const char* name, std::span<Input* const> inputs) {
  const bool toStdout = name == nullptr || std::strcmp(name, "-") == 0;
  for (Input* in : inputs)
    if (in->identified && NamesFile(in->id, toStdout ? nullptr : name, SameFileRule::kRegularFile))
      Fail("output %s is the same file as input %s", toStdout ? "<stdout>" : name, in->shown.c_str());
}

void RefuseOversizedOutput(std::span<const OutputPart> parts) {
  int64_t size = kFrameBytes;
  for (const OutputPart& part : parts)
    for (int32_t p : part.positions)
      size += p == kBlankPage ? kBlankPageBytes : part.input->index.pages[static_cast<size_t>(p - 1)].length;
  if (size > DVI_MAX_OFFSET) Fail("the output would pass %lld bytes", static_cast<long long>(DVI_MAX_OFFSET));
}

void OpenOutput(Output& out, const char* name) {
  out.toStdout = name == nullptr || std::strcmp(name, "-") == 0;
  int fd = STDOUT_FILENO;
  if (out.toStdout) {
    out.shown = "<stdout>";
  } else {
    out.shown = name;
    OutputError error;
    if (!OpenAtomicOutput(name, &out.atomic, &error)) Fail("%s", FormatOutputError(error).c_str());
    fd = out.atomic.fd;
  }
  out.dvi = {StreamFromDescriptor(fd, true, false), 0};
  if (out.dvi.stream == nullptr) Fail("out of memory");
}

void OpenDiscardedOutput(Output& out) {
  out.shown = "/dev/null";
  const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (fd < 0) Fail("cannot write /dev/null: %s", std::strerror(errno));
  out.dvi = {StreamFromDescriptor(fd, true, true), 0};
  if (out.dvi.stream == nullptr) Fail("out of memory");
}

void WriteDvi(Output& out, std::span<const OutputPart> parts, std::span<Input* const> inputs,
              int32_t mag) {
  Writer w{.o = out.dvi, .shown = out.shown, .inputs = inputs, .fonts = {}, .window = {}};
  DviOutput& o = out.dvi;
  const PageIndex& first = inputs[0]->index;
  Preamble comment;
  comment.commentLength = static_cast<int>(first.comment.size());
  comment.comment = first.comment;
  OutPreamble(o, *first.format, first.id, first.num, first.den, mag, comment, CutComment::kAsRead);

  for (const OutputPart& part : parts) {
    const int number = static_cast<int>(std::find(inputs.begin(), inputs.end(), part.input) - inputs.begin());
    for (int32_t p : part.positions) {
      if (p == kBlankPage)
        WriteBlankPage(w);
      else
        CopyPage(w, *part.input, number, p);
      ++w.pagesWritten;
    }
  }

  // The largest of the inputs' maxima, as they state them (a file whose
  // postamble holds a negative l or u keeps it).
  int32_t maxHeight = first.maxHeight, maxWidth = first.maxWidth;
  for (Input* in : inputs) {
    maxHeight = std::max(maxHeight, in->index.maxHeight);
    maxWidth = std::max(maxWidth, in->index.maxWidth);
  }
  OffsetFitsOrStop(o);
  Postamble post;
  post.pointer = w.previous;
  post.num = first.num;
  post.den = first.den;
  post.mag = mag;
  post.maxHeight = maxHeight;
  post.maxWidth = maxWidth;
  post.maxStack = static_cast<int>(std::min<int64_t>(w.deepest, 0xFFFF));
  post.pages = static_cast<int>(w.pagesWritten & 0xFFFF);
  OutPostamble(o, *first.format, first.id, false, post, [&] { WriteOutputFontDefs(w.fonts, o); });
  Written(o, out.shown);
}

void FinishOutput(Output& out) {
  if (FlushStream(out.dvi.stream) != 0)
    Fail("error writing %s: %s", out.shown.c_str(), std::strerror(out.dvi.stream->errnum));
  CloseStream(out.dvi.stream);
  out.dvi.stream = nullptr;
}

void CommitOutput(Output& out) {
  if (out.toStdout) return;
  OutputError error;
  if (!CommitAtomicOutput(&out.atomic, &error)) Fail("%s", FormatOutputError(error).c_str());
}

void ReportWritten(const std::string& output, std::span<const OutputPart> parts, bool nameInputs) {
  if (!SummaryWanted()) return;
  // The pages of each input in turn (an input named twice is two inputs).
  std::deque<PageTable> tables;
  std::vector<SummarySource> sources;
  for (const OutputPart& part : parts) {
    tables.push_back(TableOf(*part.input));
    sources.push_back({part.input->shown, &tables.back(), part.positions});
  }
  const std::string line = SummaryLine(output, sources, nameInputs) + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace leaf
