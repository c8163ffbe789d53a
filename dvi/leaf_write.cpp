// leaf: outputs, and the copy pass that writes a DVI file of pages taken from
// indexed inputs in any order.
//
// The pages are read with pread, a window of input bytes at a time, and each
// is walked from memory: its commands are copied, its font definitions
// dropped, and its characters preceded by what makes their font the output
// page's current font (outfonts.h). A page that draws before it selects a font draws with the
// font current at its bop in its input (FontAtPageStart, pageindex.h), which
// the output page then selects: reordering never changes what is drawn.
//
// The document state goes with the pages (docstate.h): after each bop, the
// specials that put the output in the state the page's source was in
// (colour stack, paper, background) and the prologue and document specials
// moved to the page's start; the page's own movable specials where the plan
// keeps them; before its eop, those moved to its end. A special moved or
// restated from elsewhere in an input is read from it a chunk at a time.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <deque>

#include "docstate.h"
#include "dviclass.h"
#include "dviint.h"
#include "dviwalk.h"
#include "error.h"
#include "frame.h"
#include "gripes1.h"
#include "inputmap.h"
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
  const StateCarry& carry;
  OutputFonts fonts;
  int32_t previous = -1;  // offset of the last bop written
  int64_t pagesWritten = 0;
  int64_t deepest = 0;
  bool ownCommands = false;  // a page written holds pTeX's dir
  // Input bytes read ahead, of `input`. Pages in file order, or backwards,
  // then cost one pread a window rather than one each.
  const Input* input = nullptr;
  uint64_t windowOpened = 0;  // input->opened when the window was placed
  int64_t lastOffset = 0;  // of the page read last: a page before it reads backwards
  InputWindow window;
  // The document state: the output page being written (from 0), the
  // specials that give it its state, and bytes copied from an input.
  StateWalk state;
  size_t outputPage = 0;
  std::vector<int32_t> texts;
  std::vector<unsigned char> chunk;
};

// Bytes read at a time from an input for a special moved or restated.
constexpr size_t kCopyChunk = 1 << 16;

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

// The input among `inputs` that changed under its map (inputmap.h), or
// else `current` (null: the first): bytes to write were lost from a map.
[[noreturn]] void ChangedInput(std::span<Input* const> inputs, const Input* current) {
  for (const Input* in : inputs)
    if (InputMapChanged(in->map)) Changed(*in);
  Changed(current != nullptr ? *current : *inputs[0]);
}

// Mapped inputs that no longer hold what was read from them end the run.
void VerifyInputs(std::span<Input* const> inputs) {
  if (!VerifyMappedInputs()) ChangedInput(inputs, nullptr);
}

// The write check, where an error is an input that changed under its map
// rather than the output failing.
void CheckWritten(const Writer& w, const Input* current) {
  if (StreamSourceChanged(w.o.stream)) ChangedInput(w.inputs, current);
  Written(w.o, w.shown);
}

// The document state
// ---------------------------------------------------------------------------

// Copies n bytes of `in` from input offset `at` to the output, a chunk at a
// time.
void CopyInputBytes(Writer& w, Input& in, int64_t at, int64_t n) {
  w.chunk.resize(kCopyChunk);
  while (n > 0) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(n, kCopyChunk));
    int errnum = 0;
    const int64_t got = ReadInputAt(PlaceOf(in), at, w.chunk.data(), want, &errnum);
    if (got < 0) ReadFailed(in, errnum);
    if (got < static_cast<int64_t>(want)) Changed(in);
    OutBytes(w.o, w.chunk.data(), want);
    CheckWritten(w, w.input);
    at += static_cast<int64_t>(want);
    n -= static_cast<int64_t>(want);
  }
}

// A special's opcode and length for a text of `length` bytes: xxx1, or
// xxx4 from 256 bytes on.
void OutSpecialHeader(DviOutput& o, int64_t length) {
  if (length < 256) {
    OutByte(o, DVI_XXX1);
    OutByte(o, static_cast<int>(length));
  } else {
    OutByte(o, DVI_XXX1 + 3);
    OutS32(o, static_cast<int32_t>(length));
  }
}

// The bytes of such a special, its text included.
int64_t SpecialBytes(int64_t length) { return (length < 256 ? 2 : 5) + length; }

// A special restating the state: its header and its text, kept by its bytes
// or read again from its input.
void WriteStateText(Writer& w, int32_t text) {
  const StateText& t = w.carry.tables->texts[static_cast<size_t>(text)];
  OutSpecialHeader(w.o, t.length);
  if (t.input < 0 || t.length <= kShortTextMax)
    OutBytes(w.o, t.bytes.data(), t.bytes.size());
  else
    CopyInputBytes(w, *w.inputs[static_cast<size_t>(t.input)], t.offset + t.header, t.length);
  CheckWritten(w, w.input);
}

// A movable special written elsewhere: its command as it stands in its
// input, read again there (its opcode and length checked first).
void WriteMovedSpecial(Writer& w, const MovedSpecial& m) {
  Input& in = *w.inputs[static_cast<size_t>(m.input)];
  const MovableSpecial& s = in.state.movable[static_cast<size_t>(m.index)];
  unsigned char header[5];
  int errnum = 0;
  const int64_t got = ReadInputAt(PlaceOf(in), s.offset, header, s.header, &errnum);
  if (got < 0) ReadFailed(in, errnum);
  int64_t length = 0;
  for (int i = 1; i < s.header; ++i) length = length << 8 | header[i];
  if (got < s.header || header[0] != DVI_XXX1 + s.header - 2 || length != s.length) Changed(in);
  CopyInputBytes(w, in, s.offset, s.header + s.length);
}

// What an output page gets after its bop: the state specials, then the
// specials moved to its start.
void WritePageStart(Writer& w) {
  if (w.carry.tables == nullptr) return;
  for (int32_t text : w.texts) WriteStateText(w, text);
  const StatePlan& plan = w.carry.plan;
  for (int32_t m = plan.start[w.outputPage]; m < plan.start[w.outputPage + 1]; ++m)
    WriteMovedSpecial(w, plan.moved[static_cast<size_t>(m)]);
}

// What it gets before its eop: the specials moved to its end.
void WritePageEnd(Writer& w) {
  if (w.carry.tables == nullptr) return;
  const StatePlan& plan = w.carry.plan;
  for (int32_t m = plan.end[w.outputPage]; m < plan.end[w.outputPage + 1]; ++m)
    WriteMovedSpecial(w, plan.moved[static_cast<size_t>(m)]);
}

// ---------------------------------------------------------------------------
// The copy pass
// ---------------------------------------------------------------------------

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
      switch (FontAtPageStart(input.index, PlaceOf(input), position, &errnum)) {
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
    w.previous = OutPageStart(w.o, p.count, w.previous);
    CheckWritten(w, &input);
    StartOutputFontPage(w.fonts);
    WritePageStart(w);
  }
  void EndPage(int64_t) {
    WritePageEnd(w);
    OutByte(w.o, DVI_EOP);
    CheckWritten(w, &input);
  }
  [[noreturn]] void Fault(const WalkFault& f) {
    if (f.what == WF_WRITE_ERROR) CheckWritten(w, &input);
    Changed(input);  // the page was whole when it was indexed
  }
};

// Where the plan puts a page's own movable specials, met in page order.
struct PagePlacements {
  const std::vector<Placement>* placement = nullptr;  // null: the page has none the plan may move
  size_t next = 0;  // the page's next movable special

  // False when the special at `at` (a file offset) goes elsewhere or
  // nowhere, rather than where it stands on output page `outputPage`.
  bool KeptHere(const Input& in, int64_t at, size_t outputPage) {
    if (placement == nullptr) return true;
    const std::vector<MovableSpecial>& movable = in.state.movable;
    while (next < movable.size() && movable[next].offset < at) ++next;
    if (next == movable.size() || movable[next].offset != at) return true;
    const Placement& p = (*placement)[next++];
    return p.page == kContent || (p.page == static_cast<int32_t>(outputPage) && p.slot == PS_IN_PLACE);
  }
};

// The placements of the page at `position` of input `inputNumber`, when the
// plan may have moved some of its specials.
PagePlacements PlacementsOf(const Writer& w, const Input& in, int inputNumber, const IndexedPage& page,
                            int32_t position) {
  if (w.carry.tables == nullptr) return {};
  const std::vector<MovableSpecial>& movable = in.state.movable;
  const auto first = std::lower_bound(movable.begin(), movable.end(), page.offset,
                                      [](const MovableSpecial& m, int64_t at) { return m.offset < at; });
  if (first == movable.end() || first->page != position) return {};
  return {&w.carry.plan.placement[static_cast<size_t>(inputNumber)], static_cast<size_t>(first - movable.begin())};
}

// A page with movable specials of its own: each is written where it stands
// only where the plan keeps it there.
struct MovableHandler : CopyHandler {
  PagePlacements placements;

  void Special(const SpecialEvent& e, SpecialBody& body) {
    if (!placements.KeptHere(input, page.offset + e.offset, w.outputPage)) return;  // the walker skips it
    CopySpecial(e, body, w.o);
  }
};

// Lets the window go: its pages of a map are released, unless the map went
// with the descriptor it reads through (an input closed to open another,
// leaf_input.cpp), which settled and unmapped them.
void DropWindow(Writer& w) {
  const bool mapGone = w.input != nullptr && (w.input->opened != w.windowOpened || w.input->map != w.window.place.map);
  if (mapGone)
    w.window.held = 0;
  else
    ForgetWindow(w.window);
}

// The bytes of `page`, from the window, which is read again around the page
// (ahead of it, or behind it when the pages go backwards) when it does not
// hold it.
const unsigned char* PageBytes(Writer& w, Input& in, const IndexedPage& page) {
  const bool backwards = w.input == &in && page.offset < w.lastOffset;
  w.lastOffset = page.offset;
  // An input read by name may have been closed and opened again meanwhile
  // (leaf_input.cpp): the window reads through its descriptor and map of now.
  const InputPlace place = PlaceOf(in);
  if (w.input != &in || w.windowOpened != in.opened) {
    DropWindow(w);
    w.window.place = place;
    w.input = &in;
    w.windowOpened = in.opened;
  }
  w.window.place.fd = place.fd;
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
  ByteStream memory = ViewStream(w.window, bytes, length);
  CopyHandler h{w, &memory, in, inputNumber, position, page};
  const PagePlacements placements = PlacementsOf(w, in, inputNumber, page, position);
  if (placements.placement != nullptr) {
    MovableHandler m{h, placements};
    if (!WalkRange(*in.index.format, &memory, w.o, m)) Changed(in);  // not reached: the handler's Fault ends the run
  } else if (!WalkRange(*in.index.format, &memory, w.o, h)) {
    Changed(in);
  }
  if (WindowInputChanged(w.window)) Changed(in);  // the page was read from pages that replaced lost ones
  w.deepest = std::max<int64_t>(w.deepest, page.depth);
  if (page.ownCommands) w.ownCommands = true;
}

void WriteBlankPage(Writer& w) {
  OffsetFitsOrStop(w.o);
  const int32_t zero[10] = {};
  w.previous = OutPageStart(w.o, zero, w.previous);
  WritePageStart(w);
  WritePageEnd(w);
  OutByte(w.o, DVI_EOP);
  CheckWritten(w, w.input);
}

// What a file's variant is called in messages: for identification 2, by
// whether the pages taken hold pTeX's dir.
std::string VariantName(const Input& in, bool directions) {
  if (IsXdv(*in.index.format)) return in.index.format->name;
  return directions ? "pTeX DVI with dir" : "DVI";
}

}  // namespace

OutputVariant VariantOf(std::span<const OutputPart> parts, std::span<Input* const> inputs) {
  // The inputs whose pages are taken, and whether those pages hold dir.
  std::vector<bool> taken(inputs.size()), directions(inputs.size());
  for (const OutputPart& part : parts) {
    const size_t k = static_cast<size_t>(std::find(inputs.begin(), inputs.end(), part.input) - inputs.begin());
    for (int32_t p : part.positions) {
      if (p == kBlankPage) continue;
      taken[k] = true;
      if (part.input->index.pages[static_cast<size_t>(p - 1)].ownCommands) directions[k] = true;
    }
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

namespace {

// True when specials a and b of inputs ia and ib hold the same bytes.
bool SameText(std::span<Input* const> inputs, int32_t ia, const MovableSpecial& a, int32_t ib,
              const MovableSpecial& b) {
  if (a.length != b.length) return false;
  Input& x = *inputs[static_cast<size_t>(ia)];
  Input& y = *inputs[static_cast<size_t>(ib)];
  std::vector<unsigned char> p(kCopyChunk), q(kCopyChunk);
  for (int64_t done = 0; done < a.length;) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(a.length - done, kCopyChunk));
    int errnum = 0;
    const int64_t gx = ReadInputAt(PlaceOf(x), a.offset + a.header + done, p.data(), want, &errnum);
    if (gx < 0) ReadFailed(x, errnum);
    if (gx < static_cast<int64_t>(want)) Changed(x);
    const int64_t gy = ReadInputAt(PlaceOf(y), b.offset + b.header + done, q.data(), want, &errnum);
    if (gy < 0) ReadFailed(y, errnum);
    if (gy < static_cast<int64_t>(want)) Changed(y);
    if (std::memcmp(p.data(), q.data(), want) != 0) return false;
    done += static_cast<int64_t>(want);
  }
  return true;
}

}  // namespace

void PlanOutput(StateCarry& carry, const DocStateTables* tables, std::span<const OutputPart> parts,
                std::span<Input* const> inputs) {
  int64_t size = kFrameBytes;
  for (const OutputPart& part : parts)
    for (int32_t p : part.positions)
      size += p == kBlankPage ? kBlankPageBytes : part.input->index.pages[static_cast<size_t>(p - 1)].length;
  auto tooBig = [] { Fail("the output would pass %lld bytes", static_cast<long long>(DVI_MAX_OFFSET)); };
  if (size > DVI_MAX_OFFSET) tooBig();
  carry = StateCarry{};
  if (tables == nullptr) return;
  carry.tables = tables;
  for (size_t i = 0; i < inputs.size(); ++i) carry.inputs.push_back({&inputs[i]->state, i == 0});
  for (const OutputPart& part : parts) {
    const auto number = static_cast<int32_t>(std::find(inputs.begin(), inputs.end(), part.input) - inputs.begin());
    for (int32_t p : part.positions) carry.pages.push_back({p == kBlankPage ? 0 : number, p});
  }
  if (!PlanDocState(
          *tables, carry.inputs, carry.pages,
          [inputs](int32_t ia, const MovableSpecial& a, int32_t ib, const MovableSpecial& b) {
            return SameText(inputs, ia, a, ib, b);
          },
          DVI_MAX_OFFSET - size, &carry.plan))
    tooBig();
  // One warning for each sort of state an output page cannot be given back.
  static const char* const what[kWarningKinds] = {
      "had no paper size; it keeps the one an output page before it sets",
      "was not in landscape; the PDF driver keeps the landscape of an output page before it",
      "had no background; it keeps the one an output page before it sets",
  };
  int order[kWarningKinds] = {0, 1, 2};  // by output page
  std::stable_sort(order, order + kWarningKinds,
                   [&carry](int a, int b) { return carry.plan.warnedAt[a] < carry.plan.warnedAt[b]; });
  for (int k : order) {
    const int32_t j = carry.plan.warnedAt[k];
    if (j < 0) continue;
    const PlanPage& p = carry.pages[static_cast<size_t>(j)];
    Warn("page %ld of %s (output page %ld) %s", static_cast<long>(p.position),
         inputs[static_cast<size_t>(p.input)]->shown.c_str(), static_cast<long>(j + 1), what[k]);
  }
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
              int32_t mag, const StateCarry& carry) {
  const OutputVariant variant = VariantOf(parts, inputs);
  Writer w{.o = out.dvi, .shown = out.shown, .inputs = inputs, .carry = carry, .fonts = {}, .window = {},
           .state = {}, .texts = {}, .chunk = {}};
  if (carry.tables != nullptr) StartStateWalk(w.state, *carry.tables, carry.inputs, carry.pages);
  DviOutput& o = out.dvi;
  out.sources = inputs;
  const PageIndex& first = inputs[0]->index;
  Preamble comment;
  comment.commentLength = static_cast<int>(first.comment.size());
  comment.comment = first.comment;
  OutPreamble(o, *variant.format, variant.id, first.num, first.den, mag, comment, CutComment::kAsRead);

  for (const OutputPart& part : parts) {
    const int number = static_cast<int>(std::find(inputs.begin(), inputs.end(), part.input) - inputs.begin());
    for (int32_t p : part.positions) {
      w.texts.clear();
      if (carry.tables != nullptr) StateWalkPage(w.state, &w.texts);
      if (p == kBlankPage)
        WriteBlankPage(w);
      else
        CopyPage(w, *part.input, number, p);
      ++w.pagesWritten;
      ++w.outputPage;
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
  OutPostamble(o, *variant.format, variant.id, w.ownCommands, post, [&] { WriteOutputFontDefs(w.fonts, o); });
  CheckWritten(w, w.input);
  DropWindow(w);
}

void FinishOutput(Output& out) {
  // The mapped inputs still hold what was read from them, before the last
  // write and after it (a file cut meanwhile gave the writes lost bytes).
  VerifyInputs(out.sources);
  if (FlushStream(out.dvi.stream) != 0) {
    if (StreamSourceChanged(out.dvi.stream)) ChangedInput(out.sources, nullptr);
    Fail("error writing %s: %s", out.shown.c_str(), std::strerror(out.dvi.stream->errnum));
  }
  VerifyInputs(out.sources);
  CloseStream(out.dvi.stream);
  out.dvi.stream = nullptr;
}

void CommitOutput(Output& out) {
  if (out.toStdout) return;
  OutputError error;
  if (!CommitAtomicOutput(&out.atomic, &error)) Fail("%s", FormatOutputError(error).c_str());
}

void ReportWritten(const std::string& output, std::span<const OutputPart> parts, bool nameInputs, int64_t sheets) {
  if (!SummaryWanted()) return;
  // The pages of each input in turn (an input named twice is two inputs).
  std::deque<PageTable> tables;
  std::vector<SummarySource> sources;
  for (const OutputPart& part : parts) {
    tables.push_back(TableOf(*part.input));
    sources.push_back({part.input->shown, &tables.back(), part.positions});
  }
  std::string line = SummaryLine(output, sources, nameInputs);
  if (sheets > 0) line += ", on " + std::to_string(sheets) + (sheets == 1 ? " sheet" : " sheets");
  line += "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace leaf

// ---------------------------------------------------------------------------
// Sheets: several pages on each page of the output
// ---------------------------------------------------------------------------
//
// A sheet is a page of the output: its bop, the special stating its size,
// the frames of its cells, then each cell's page wrapped in push and pop,
// moved to its place by a right and a down, its commands copied as a page's
// are (fonts renumbered, selected where the output's current font differs)
// save its paper and background specials, which the sheet states for
// itself. The magnification of the file scales them all.

namespace leaf {
namespace {

// right4 and down4 from where the drawing is.
void OutMove(DviOutput& o, const DviMove& m) {
  OutByte(o, DVI_RIGHT1 + 3);
  OutS32(o, m.right);
  OutByte(o, DVI_DOWN1 + 3);
  OutS32(o, m.down);
}

// A rule of the sheet, drawn from its origin: push, the movement, put_rule, pop.
void OutSheetRule(DviOutput& o, const DviRule& r) {
  OutByte(o, DVI_PUSH);
  OutMove(o, r.at);
  OutByte(o, DVI_PUTRULE);
  OutS32(o, r.height);
  OutS32(o, r.width);
  OutByte(o, DVI_POP);
}

// A special holding `text`.
void OutSpecialText(DviOutput& o, const std::string& text) {
  OutSpecialHeader(o, static_cast<int64_t>(text.size()));
  OutBytes(o, text.data(), text.size());
}

// Bytes a cell adds around its page's commands, beyond the page's bop and
// eop: push, right4, down4 and pop.
constexpr int64_t kCellBytes = 1 + 5 + 5 + 1;
// And a rule of the sheet: push, right4, down4, put_rule, pop.
constexpr int64_t kSheetRuleBytes = 1 + 5 + 5 + 9 + 1;

// The pushes a page leaves open at its eop, counted on its bytes.
struct OpenPushes {
  static constexpr bool kCheckWriteAfterSetPut = false;
  static constexpr CommandLengths kRun = RunTable(kPassThroughClasses - ClassSet{DT_PUSH, DT_POP});
  int64_t depth = 0;
  bool faulted = false;

  static bool Copying() { return false; }
  static const CommandLengths& RunLengths() { return kRun; }
  static void BeginCharacter(int64_t) {}
  static void SelectFont(int32_t, int64_t) {}
  static void DefineFont(const FontDef&) {}
  static void BeginPage(const PageStart&) {}
  static void EndPage(int64_t) {}
  void PassThrough(int opcode, int64_t) {
    if (opcode == DVI_PUSH) ++depth;
    if (opcode == DVI_POP && depth > 0) --depth;
  }
  void Fault(const WalkFault&) { faulted = true; }
};

struct CellHandler : CopyHandler {
  const DviMove move;
  int64_t open;  // the pushes the page leaves open, closed before the cell's pop
  SheetsWritten& written;
  PagePlacements placements;

  void BeginPage(const PageStart& p) {
    if (!std::equal(p.count, p.count + 10, page.count)) Changed(input);
    OutByte(w.o, DVI_PUSH);
    OutMove(w.o, move);
    CheckWritten(w, &input);
    WritePageStart(w);
  }
  void EndPage(int64_t) {
    for (int64_t k = 0; k < open; ++k) OutByte(w.o, DVI_POP);
    WritePageEnd(w);
    OutByte(w.o, DVI_POP);
    CheckWritten(w, &input);
  }
  void Special(const SpecialEvent& e, SpecialBody& body) {
    const std::span<const unsigned char> head(e.head, e.headLength);
    const SpecialClass c = ClassifySpecial(head, e.length);
    if (c.kind == SpecialKind::Paper || c.kind == SpecialKind::Background) return;  // the walker skips it
    if (!placements.KeptHere(input, page.offset + e.offset, w.outputPage)) return;  // written elsewhere, or not at all
    const FixedSpecial f = ClassifyFixedSpecial(head, e.length);
    if (f != FixedSpecial::None) ++written.fixed[static_cast<int>(f)];
    CopySpecial(e, body, w.o);
  }
};

void CopyCell(Writer& w, const SheetLayout& layout, int32_t cell, const SheetCell& c, SheetsWritten& written) {
  Input& in = *c.input;
  const IndexedPage& page = in.index.pages[static_cast<size_t>(c.position - 1)];
  const unsigned char* bytes = PageBytes(w, in, page);
  if (bytes[0] != DVI_BOP) Changed(in);
  const size_t length = static_cast<size_t>(page.length);
  int64_t open = 0;
  if (page.openAtEop) {
    ByteStream memory = MemoryInputStream(bytes, length);
    DviOutput none = {nullptr, 0};
    OpenPushes count;
    if (!WalkRange(*in.index.format, &memory, none, count) || count.faulted) Changed(in);
    open = count.depth;
  }
  ByteStream memory = ViewStream(w.window, bytes, length);
  CellHandler h{{w, &memory, in, 0, c.position, page},
                PageMove(layout, cell, c.width, c.height),
                open,
                written,
                PlacementsOf(w, in, 0, page, c.position)};
  if (!WalkRange(*in.index.format, &memory, w.o, h)) Changed(in);  // not reached: the handler's Fault ends the run
  if (WindowInputChanged(w.window)) Changed(in);  // the page was read from pages that replaced lost ones
  w.deepest = std::max<int64_t>(w.deepest, page.depth);
  if (page.ownCommands) w.ownCommands = true;
}

// The colour specials around what the sheet draws itself (backgrounds,
// frames) when a cell before has left a colour in force.
const std::string kColourPushBlack = "color push gray 0";
const std::string kColourPop = "color pop";
std::string BackgroundPush(const SheetCell& c) { return "color push " + c.background; }

// A cell's background: its whole cell filled in its page's colour.
void OutCellBackground(DviOutput& o, const DviRule& r, const SheetCell& c) {
  OutByte(o, DVI_PUSH);
  OutMove(o, r.at);
  OutSpecialText(o, BackgroundPush(c));
  OutByte(o, DVI_PUTRULE);
  OutS32(o, r.height);
  OutS32(o, r.width);
  OutSpecialText(o, kColourPop);
  OutByte(o, DVI_POP);
}

int64_t SpecialBytes(const std::string& text) { return SpecialBytes(static_cast<int64_t>(text.size())); }

}  // namespace

void PlanSheets(SheetPlan& plan, const DocStateTables& tables, Input& in) {
  const int64_t perSheet = CellsPerSheet(plan.layout);
  const int64_t sheets = (static_cast<int64_t>(plan.cells.size()) + perSheet - 1) / perSheet;
  int64_t size = kFrameBytes;
  size += sheets * (kBlankPageBytes + SpecialBytes(plan.sheet) + SpecialBytes(kColourPushBlack) +
                    SpecialBytes(kColourPop));
  StateCarry& carry = plan.carry;
  carry = StateCarry{};
  carry.tables = &tables;
  carry.inputs.push_back({&in.state, true});
  for (const SheetCell& c : plan.cells) {
    if (plan.frame) size += 4 * kSheetRuleBytes;
    if (c.position == kBlankPage) continue;
    carry.pages.push_back({0, c.position});
    const IndexedPage& page = c.input->index.pages[static_cast<size_t>(c.position - 1)];
    size += page.length - kBlankPageBytes + kCellBytes + (page.openAtEop ? page.depth : 0);
    if (!c.background.empty()) size += kSheetRuleBytes + SpecialBytes(BackgroundPush(c)) + SpecialBytes(kColourPop);
  }
  auto tooBig = [] { Fail("the output would pass %lld bytes", static_cast<long long>(DVI_MAX_OFFSET)); };
  if (size > DVI_MAX_OFFSET) tooBig();
  Input* const inputs[] = {&in};
  // The plan counts the paper and background specials it would restate,
  // which the cells leave out: the bound errs on the safe side. Its
  // warnings are about those too, and are not given.
  if (!PlanDocState(
          tables, carry.inputs, carry.pages,
          [&inputs](int32_t ia, const MovableSpecial& a, int32_t ib, const MovableSpecial& b) {
            return SameText(inputs, ia, a, ib, b);
          },
          DVI_MAX_OFFSET - size, &carry.plan))
    tooBig();
}

SheetsWritten WriteSheets(Output& out, const SheetPlan& plan, std::span<Input* const> inputs) {
  Input& in = *inputs[0];
  out.sources = inputs;
  // Every cell's page, in order: the variant they make.
  OutputPart part{&in, {}};
  for (const SheetCell& c : plan.cells) part.positions.push_back(c.position);
  const OutputVariant variant = VariantOf({&part, 1}, inputs);
  const StateCarry& carry = plan.carry;
  Writer w{.o = out.dvi, .shown = out.shown, .inputs = inputs, .carry = carry, .fonts = {}, .window = {},
           .state = {}, .texts = {}, .chunk = {}};
  const DocStateTables& tables = *carry.tables;
  StartStateWalk(w.state, tables, carry.inputs, carry.pages);
  // The texts that restate a paper or background setting: the sheet states
  // its size, and paints backgrounds as rules.
  std::vector<bool> slotText(tables.texts.size());
  for (const SlotEntry& e : tables.entries) slotText[static_cast<size_t>(e.text)] = true;
  DviOutput& o = out.dvi;
  const SheetLayout& layout = plan.layout;
  const PageIndex& index = in.index;
  Preamble comment;
  comment.commentLength = static_cast<int>(index.comment.size());
  comment.comment = index.comment;
  OutPreamble(o, *variant.format, variant.id, index.num, index.den, layout.mag, comment, CutComment::kAsRead);

  SheetsWritten written;
  bool pushed = false;  // a frame or a cell written
  const auto perSheet = static_cast<size_t>(CellsPerSheet(layout));
  for (size_t first = 0; first < plan.cells.size(); first += perSheet) {
    const size_t last = std::min(plan.cells.size(), first + perSheet);
    OffsetFitsOrStop(o);
    int32_t count[10] = {static_cast<int32_t>(std::min<int64_t>(written.sheets + 1, INT32_MAX))};
    w.previous = OutPageStart(o, count, w.previous);
    StartOutputFontPage(w.fonts);
    OutSpecialText(o, plan.sheet);
    for (size_t k = first; k < last; ++k)
      if (!plan.cells[k].background.empty()) {
        OutCellBackground(o, CellRule(layout, static_cast<int32_t>(k - first)), plan.cells[k]);
        pushed = true;
      }
    if (plan.frame) {
      const bool coloured = w.state.colour != kEmptyColourStack;  // as the cell before left it
      if (coloured) OutSpecialText(o, kColourPushBlack);
      for (size_t k = first; k < last; ++k) {
        DviRule frame[4];
        FrameRules(layout, static_cast<int32_t>(k - first), frame);
        for (const DviRule& r : frame) OutSheetRule(o, r);
        pushed = true;
      }
      if (coloured) OutSpecialText(o, kColourPop);
    }
    CheckWritten(w, w.input);
    for (size_t k = first; k < last; ++k) {
      if (plan.cells[k].position == kBlankPage) continue;
      w.texts.clear();
      StateWalkPage(w.state, &w.texts);
      std::erase_if(w.texts, [&slotText](int32_t t) { return slotText[static_cast<size_t>(t)]; });
      CopyCell(w, layout, static_cast<int32_t>(k - first), plan.cells[k], written);
      ++w.outputPage;
      pushed = true;
    }
    OutByte(o, DVI_EOP);
    CheckWritten(w, w.input);
    ++written.sheets;
  }

  OffsetFitsOrStop(o);
  Postamble post;
  post.pointer = w.previous;
  post.num = index.num;
  post.den = index.den;
  post.mag = layout.mag;
  post.maxHeight = static_cast<int32_t>(std::llround(layout.request.sheetHeight * layout.unitsPerBp));
  post.maxWidth = static_cast<int32_t>(std::llround(layout.request.sheetWidth * layout.unitsPerBp));
  // Every cell and rule is one push deeper than its page.
  post.maxStack = pushed ? static_cast<int>(std::min<int64_t>(w.deepest + 1, 0xFFFF)) : 0;
  post.pages = static_cast<int>(written.sheets & 0xFFFF);
  OutPostamble(o, *variant.format, variant.id, w.ownCommands, post, [&] { WriteOutputFontDefs(w.fonts, o); });
  CheckWritten(w, w.input);
  DropWindow(w);
  return written;
}

void WarnFixedSpecials(const SheetsWritten& written, const Input& in) {
  int64_t total = 0;
  std::string kinds;
  for (int k = 1; k < kFixedSpecials; ++k) {
    if (written.fixed[k] == 0) continue;
    total += written.fixed[k];
    kinds += std::string(kinds.empty() ? "" : ", ") + std::to_string(written.fixed[k]) + " " +
             FixedSpecialName(static_cast<FixedSpecial>(k));
  }
  if (total == 0) return;
  Warn("%s: %lld special%s with absolute positions or sizes %s not scaled with %s pages (%s)", in.shown.c_str(),
       static_cast<long long>(total), total == 1 ? "" : "s", total == 1 ? "is" : "are", total == 1 ? "its" : "their",
       kinds.c_str());
}

}  // namespace leaf
