// leaf: outputs, and the copy pass that writes a DVI file of pages taken from
// indexed inputs in any order.
//
// The pages are read with pread, a window of input bytes at a time, and each
// is walked from memory: its commands are copied, its font definitions
// dropped, and its characters preceded by what makes their font the output
// page's current font (outfonts.h). A page that draws before it selects a font draws with the
// font current at its bop in its input (FontAtPageStart, pageindex.h), which
// the output page then selects: reordering never changes what is drawn.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dviclass.h"
#include "dviint.h"
#include "dviwalk.h"
#include "error.h"
#include "frame.h"
#include "gripes1.h"
#include "leaf.h"
#include "outfonts.h"
#include "stream.h"

using namespace dvitk;

namespace leaf {
namespace {

// The run tables of a copied page: until the current font is the output's,
// a character ends the run.
constexpr CommandLengths kCopyRun = RunTable(kPassThroughClasses);
constexpr CommandLengths kCopyRunFontReady = RunTable(kPassThroughClasses | kCharacterClasses);

// Bytes of a blank page: bop c0[4]..c9[4] p[4], eop.
constexpr int64_t kBlankPageBytes = 46;

struct Writer {
  DviOutput& o;
  std::span<Input* const> inputs;
  OutputFonts fonts;
  int32_t previous = -1;  // offset of the last bop written
  int64_t pagesWritten = 0;
  int64_t deepest = 0;
  bool ownCommands = false;  // a page written holds pTeX's dir
  // Input bytes read ahead, of `input`. Pages in file order, or backwards,
  // then cost one pread a window rather than one each.
  const Input* input = nullptr;
  int64_t lastOffset = 0;  // of the page read last: a page before it reads backwards
  InputWindow window;
};

// Bytes read ahead at a time (a longer page is read whole).
constexpr size_t kWindowBytes = 1 << 20;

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
      switch (FontAtPageStart(input.index, InputPlace{input.fd, input.start}, position, &errnum)) {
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
        std::fprintf(stderr, "%s: warning: %s: font %.*s has checksum %08X, an earlier one %08X; keeping %08X\n",
                     ProgramName, input.shown.c_str(), f->def.areaLength + f->def.nameLength,
                     reinterpret_cast<const char*>(f->def.name), dropped, kept, kept);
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
    CheckOffset(w.o);
    const int32_t here = static_cast<int32_t>(w.o.bytesWritten);
    OutByte(w.o, DVI_BOP);
    for (int32_t c : p.count) OutS32(w.o, c);
    OutS32(w.o, w.previous);
    CheckWrite(w.o);
    w.previous = here;
    StartOutputFontPage(w.fonts);
  }
  void EndPage(int64_t) {
    OutByte(w.o, DVI_EOP);
    CheckWrite(w.o);
  }
  [[noreturn]] void Fault(const WalkFault& f) {
    if (f.what == WF_WRITE_ERROR) ComplainWriteError(w.o.stream);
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
    w.window.place = InputPlace{in.fd, in.start};
    ForgetWindow(w.window);
    w.input = &in;
  }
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
  if (page.ownCommands) w.ownCommands = true;
}

void WriteBlankPage(Writer& w) {
  CheckOffset(w.o);
  const int32_t here = static_cast<int32_t>(w.o.bytesWritten);
  OutByte(w.o, DVI_BOP);
  for (int i = 0; i < 10; ++i) OutS32(w.o, 0);
  OutS32(w.o, w.previous);
  OutByte(w.o, DVI_EOP);
  CheckWrite(w.o);
  w.previous = here;
}

// What a file's variant is called in messages: for identification 2, by
// whether the pages taken hold pTeX's dir.
std::string VariantName(const Input& in, bool directions) {
  if (IsXdv(*in.index.format)) return in.index.format->name;
  return directions ? "pTeX DVI with dir" : "DVI";
}

}  // namespace

OutputVariant VariantOf(std::span<const OutputPage> pages, std::span<Input* const> inputs) {
  // The inputs whose pages are taken, and whether those pages hold dir.
  std::vector<bool> taken(inputs.size()), directions(inputs.size());
  for (const OutputPage& p : pages) {
    if (p.position == kBlankPage) continue;
    const size_t k = static_cast<size_t>(std::find(inputs.begin(), inputs.end(), p.input) - inputs.begin());
    taken[k] = true;
    if (p.input->index.pages[static_cast<size_t>(p.position - 1)].ownCommands) directions[k] = true;
  }
  OutputVariant v{inputs[0]->index.format, inputs[0]->index.id};
  int xdv = -1, withDir = -1;  // an input of the latest XDV taken, and one whose pages taken hold dir
  for (size_t k = 0; k < inputs.size(); ++k) {
    if (!taken[k]) continue;
    const PageIndex& index = inputs[k]->index;
    if (directions[k] && withDir < 0) withDir = static_cast<int>(k);
    if (!IsXdv(*index.format)) continue;
    if (xdv >= 0) {
      const Input& other = *inputs[static_cast<size_t>(xdv)];
      if ((index.id == 5) != (other.index.id == 5))
        Fail("%s (%s) and %s (%s) cannot be joined: XDV 5 and XDV 6 or 7 differ in their commands",
             other.shown.c_str(), other.index.format->name, inputs[k]->shown.c_str(), index.format->name);
      if (index.id <= other.index.id) continue;
    }
    xdv = static_cast<int>(k);
  }
  if (xdv >= 0 && withDir >= 0) {
    const Input& a = *inputs[static_cast<size_t>(std::min(xdv, withDir))];
    const Input& b = *inputs[static_cast<size_t>(std::max(xdv, withDir))];
    Fail("%s (%s) and %s (%s) cannot be joined: XDV has no direction commands", a.shown.c_str(),
         VariantName(a, &a != inputs[static_cast<size_t>(xdv)]).c_str(), b.shown.c_str(),
         VariantName(b, &b != inputs[static_cast<size_t>(xdv)]).c_str());
  }
  if (xdv >= 0) v = {inputs[static_cast<size_t>(xdv)]->index.format, inputs[static_cast<size_t>(xdv)]->index.id};
  else if (!IsXdv(*v.format)) v = {&kPtexDvi, 2};
  return v;
}

void RefuseInputAsOutput(const char* name, std::span<Input* const> inputs) {
  const bool toStdout = name == nullptr || std::strcmp(name, "-") == 0;
  for (Input* in : inputs)
    if (in->identified && NamesFile(in->id, toStdout ? nullptr : name, SameFileRule::kRegularFile))
      Fail("output %s is the same file as input %s", toStdout ? "<stdout>" : name, in->shown.c_str());
}

void RefuseOversizedOutput(std::span<const OutputPage> pages) {
  int64_t size = 15 + 255 + 29 + 8;  // preamble, postamble and trailer at their longest, no fonts
  for (const OutputPage& p : pages)
    size += p.position == kBlankPage ? kBlankPageBytes
                                     : p.input->index.pages[static_cast<size_t>(p.position - 1)].length;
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

void WriteDvi(Output& out, std::span<const OutputPage> pages, std::span<Input* const> inputs,
              int32_t mag) {
  const OutputVariant variant = VariantOf(pages, inputs);
  Writer w{.o = out.dvi, .inputs = inputs, .fonts = {}, .window = {}};
  DviOutput& o = out.dvi;
  const PageIndex& first = inputs[0]->index;
  Preamble comment;
  comment.commentLength = static_cast<int>(first.comment.size());
  comment.comment = first.comment;
  OutPreamble(o, *variant.format, variant.id, first.num, first.den, mag, comment, CutComment::kAsRead);

  for (const OutputPage& p : pages) {
    if (p.position == kBlankPage) {
      WriteBlankPage(w);
    } else {
      const int number = static_cast<int>(std::find(inputs.begin(), inputs.end(), p.input) - inputs.begin());
      CopyPage(w, *p.input, number, p.position);
    }
    ++w.pagesWritten;
  }

  int32_t maxHeight = 0, maxWidth = 0;
  for (Input* in : inputs) {
    maxHeight = std::max(maxHeight, in->index.maxHeight);
    maxWidth = std::max(maxWidth, in->index.maxWidth);
  }
  CheckOffset(o);
  Postamble post;
  post.pointer = w.previous;
  post.num = first.num;
  post.den = first.den;
  post.mag = mag;
  post.maxHeight = maxHeight;
  post.maxWidth = maxWidth;
  post.maxStack = static_cast<int>(std::min<int64_t>(w.deepest, 0xFFFF));
  post.pages = static_cast<int>(w.pagesWritten & 0xFFFF);
  OutPostamble(o, *variant.format, variant.id, w.ownCommands, post, [&] { WriteOutputFontDefs(w.fonts, o); });
  CheckWrite(o);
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

}  // namespace leaf
