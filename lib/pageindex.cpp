// The page index: one pass of the walker over every page, dropping them all.

#include "pageindex.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "dviclass.h"
#include "dviint.h"
#include "dviout.h"
#include "dvitool.h"
#include "dviwalk.h"
#include "error.h"
#include "frame.h"

namespace dvitk {
namespace {

// Everything but push and pop is skipped in runs, font selections with
// fnt_num_0..63 included; push and pop come to the handler (PassThrough),
// which follows the stack with them.
constexpr CommandLengths kIndexRun =
    RunTable((kPassThroughClasses - ClassSet{DT_PUSH, DT_POP}) | kCharacterClasses | ClassSet{DT_FNTNUM});

// The walker's handler for the index pass. It follows push and pop, passes font definitions to the
// index's PageFonts, and collects a page into index.pages at its eop. It keeps only the first
// fault it meets, which BuildPageIndex reports once the walk returns.
struct IndexHandler {
  static constexpr bool kCheckWriteAfterSetPut = false;
  ByteStream* in;
  PageIndex& index;
  // The first fault met; only meaningful once failed is true.
  IndexFault fault;
  bool failed = false;
  // The page being walked, cleared at each bop and appended to index.pages at its eop.
  IndexedPage page{};
  // Push nesting at the current point of the page; page.depth keeps its highest value.
  int64_t depth = 0;
  DocStateRecorder* state;  // null: the document state is not wanted
  // Stays -1 until a page holds a dir; ReadPostPostId then demands post_post's identification 3.
  int64_t firstDirection = -1;  // offset of the first dir

  // Later faults leave the first one in place, so the report names where the trouble began.
  void Fail(const IndexFault& f) {
    if (!failed) fault = f;
    failed = true;
  }

  // Nothing is written: every page is dropped.
  static bool Copying() { return false; }
  static const CommandLengths& RunLengths() { return kIndexRun; }
  static void BeginCharacter(int64_t) {}
  static void SelectFont(int32_t, int64_t) {}  // fnt1..fnt4: FontAtPageStart finds them
  void DefineFont(const FontDef& d) {
    int nameBytes = 0;
    // Every definition, on any page, goes into the index's fonts, so that a page copied later
    // finds the fonts defined on pages before it.
    switch (DefineInputFont(index.fonts, d, nameBytes)) {
      case PF_ALREADY_DEFINED: Fail({IX_FONT_TWICE, 0, d.offset, d.number, 0}); break;
      case PF_NO_MEMORY:
      case PF_NO_NAME_MEMORY: Fail({IX_FONT_NO_MEMORY, 0, d.offset, d.number, 0}); break;
      default: break;  // PF_GAVE_OUT: the walk meets the end next
    }
  }
  // For example, push push pop push reaches depth 2, which is recorded as page.depth; the value is
  // clamped to INT32_MAX to fit the field.
  void PassThrough(int opcode, int64_t at) {
    if (opcode == DVI_PUSH) {
      if (++depth > page.depth) page.depth = static_cast<int32_t>(std::min<int64_t>(depth, INT32_MAX));
    } else if (opcode == DVI_POP) {
      // A pop with nothing pushed on this page is a fault, since depth starts from 0 at every bop.
      if (depth == 0)
        Fail({IX_POP_EMPTY, 0, at, 0, 0});
      else
        --depth;
    }
  }
  // Specials matter only to the document state. Other and Link specials are left alone; the others
  // go to the recorder, with a hash of their whole text (head, then the rest of the body) where
  // DocStateNeedsHash asks for it.
  void Special(const SpecialEvent& e, SpecialBody& body) {
    if (state == nullptr) return;  // the walker skips it
    const std::span<const unsigned char> head{e.head, e.headLength};
    const SpecialClass c = ClassifySpecial(head, e.length);
    if (c.kind == SpecialKind::Other || c.kind == SpecialKind::Link) return;
    uint64_t hash = 0;
    if (DocStateNeedsHash(c)) {
      hash = HashText(kTextHashStart, head);
      VisitSpecialBody(body, body.remaining,
                       [&hash](const unsigned char* p, size_t n) { hash = HashText(hash, {p, n}); });
    }
    // The command's opcode length goes along with the special's length, so the recorder can place
    // the whole command in the input.
    DocStateSpecial(*state, c, e.offset, index.format->opcodes[e.opcode].length, e.length, head, hash);
  }
  // Each dir marks its page; pages so marked are counted into index.directions at eop.
  void Direction(int, int64_t at) {
    if (firstDirection < 0) firstDirection = at;
    page.ownCommands = true;
  }
  // The first page gets kFontNone because no page precedes it. Every other page stays
  // kFontNotYetKnown until FontAtPageStart works it out.
  void BeginPage(const PageStart& p) {
    if (state != nullptr) DocStateBeginPage(*state);
    page = {};
    page.offset = p.offset;
    std::copy(p.count, p.count + 10, page.count);
    page.fontAtBop = index.pages.empty() ? kFontNone : kFontNotYetKnown;
    depth = 0;
  }
  // at is the offset of the eop byte, so the length includes it: a bop at 100 and an eop at 199
  // give 100.
  void EndPage(int64_t at) {
    if (state != nullptr) DocStateEndPage(*state);
    const int64_t length = at + 1 - page.offset;
    // The fault is recorded but the page is still stored, clamped, so the walk can go on to its
    // end.
    if (length > std::numeric_limits<int32_t>::max()) Fail({IX_PAGE_TOO_LONG, 0, page.offset, length, 0});
    page.length = static_cast<int32_t>(std::min<int64_t>(length, INT32_MAX));
    page.openAtEop = depth > 0;
    if (index.pages.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max()))
      Fail({IX_TOO_MANY_PAGES, 0, page.offset, 0, 0});
    // The first page is compared against counter 0 when numbering runs are built.
    const int32_t previous = index.pages.empty() ? 0 : index.pages.back().count[0];
    index.pages.push_back(page);
    if (page.ownCommands) ++index.directions;
    AddPageToRuns(index.runs, previous, page.count[0]);
    if (page.depth > index.deepest) index.deepest = page.depth;
  }
  // An input that gave out because of a read error is reported with the stream's errno instead of
  // as an early end.
  void Fault(const WalkFault& f) {
    if (f.what == WF_INPUT_GAVE_OUT && StreamHasError(in))
      Fail({IX_READ_ERROR, 0, f.offset, 0, in->errnum});
    else
      Fail({IX_WALK, f.what, f.offset, f.value, 0});
  }
};

// Fails with the end of the input (or its read error) at `at` when the input
// has met either.
bool GaveOut(ByteStream* in, int64_t at, IndexFault& fault) {
  // A read error takes precedence over the end; the end is reported at the stream's current offset
  // rather than at `at`.
  if (StreamHasError(in)) {
    fault = {IX_READ_ERROR, 0, at, 0, in->errnum};
    return true;
  }
  if (StreamAtEnd(in)) {
    fault = {IX_WALK, WF_INPUT_GAVE_OUT, StreamOffset(in), 0, 0};
    return true;
  }
  return false;
}

// Steps over the postamble's font definitions (and nop) to post_post, and
// checks its identification against the preamble's, and against the dirs
// the pages hold (firstDirection: the first one's offset, -1 for none).
bool ReadPostPostId(ByteStream* in, PageIndex& index, int64_t firstDirection, IndexFault& fault) {
  // Only nop and font definitions may come between post's fields and post_post; each definition is
  // skipped by its full extent.
  const DviFormat& format = *index.format;
  CommandLeadBuffer buffer;
  for (;;) {
    const int64_t at = StreamOffset(in);
    const int c = GetByte(in);
    // A failed byte read ends the loop with GaveOut's verdict.
    if (c < 0) return !GaveOut(in, at, fault);
    const OpcodeInfo& op = format.opcodes[c];
    if (op.dviClass == DT_POSTPOST) {
      // post_post's pointer is skipped; both reads are checked together afterwards.
      ReadS32(in);
      index.postPostId = ReadU8(in);
      if (GaveOut(in, StreamOffset(in), fault)) return false;
      if (!AcceptsIds(format, index.id, index.postPostId)) {
        // value packs both identifiers: post_post 2 and pre 2 give 2 * 256 + 2 = 514.
        fault = {IX_IDS, 0, at, index.postPostId * 256 + index.id, 0};
        return false;
      }
      // A page holding a dir requires post_post's identification to be 3, whatever the preamble
      // says.
      if (firstDirection >= 0 && index.postPostId != 3) {
        fault = {IX_DIR_WITHOUT_ID3, 0, firstDirection, at, 0};
        return false;
      }
      return true;
    }
    if (op.dviClass == DT_NOP) continue;
    if (op.dviClass != DT_FNTDEF && op.dviClass != DT_NATIVEFONT && op.dviClass != DT_NATIVEFONT5) {
      fault = {IX_IN_POSTAMBLE, 0, at, c, 0};
      return false;
    }
    size_t n = 0;
    // Only the lead of the command is read; format.extent derives the command's whole length from
    // it, and the rest is skipped unread.
    const unsigned char* lead = ReadCommandLead(format, in, c, buffer, &n);
    if (lead == nullptr) return !GaveOut(in, StreamOffset(in), fault);
    const int64_t rest = format.extent(lead, n) - static_cast<int64_t>(n);
    if (SkipBytes(in, rest) < rest) return !GaveOut(in, StreamOffset(in), fault);
  }
}

}  // namespace

// The fonts are set up with a default InputPlace; the format is only a placeholder until
// BuildPageIndex sets it from the preamble.
bool InitPageIndex(PageIndex& index) { return InitPageFonts(index.fonts, *index.format, InputPlace{}); }

void FreePageIndex(PageIndex& index) {
  if (index.fonts.table != nullptr) FreePageFonts(index.fonts);
  index.pages.clear();
  index.runs.clear();
}

// Order: preamble, the walk over the pages through post, post's fields, then the postamble's
// definitions up to post_post's identification.
bool BuildPageIndex(ByteStream* in, PageIndex& index, IndexFault& fault, DocStateRecorder* state) {
  Preamble pre;
  if (!ReadPreamble(in, pre)) {
    if (!GaveOut(in, 0, fault)) fault = {IX_NO_PREAMBLE, 0, 0, pre.opcode, 0};
    return false;
  }
  if (!pre.fixedWhole && GaveOut(in, StreamOffset(in), fault)) return false;
  index.format = FormatOfPreambleId(pre.id);
  if (index.format == nullptr) {
    // index.format stays non-null even on this fault.
    index.format = &kPtexDvi;
    // Offset 1: the identification is the byte after pre.
    fault = {IX_VERSION, 0, 1, pre.id, 0};
    return false;
  }
  index.fonts.format = index.format;
  index.id = pre.id;
  index.num = pre.num;
  index.den = pre.den;
  index.mag = pre.mag;
  index.comment = std::move(pre.comment);
  if (PreambleCut(pre) && GaveOut(in, StreamOffset(in), fault)) return false;

  // The pages, up to and including the post byte; nothing is written.
  DviOutput none = {nullptr, 0};
  // The handler's fields in declaration order: no fault, a zeroed page, depth 0.
  IndexHandler h{in, index, {}, false, {}, 0, state};
  const bool walked = WalkPages(*index.format, in, none, h);
  if (h.failed) {
    fault = h.fault;
    return false;
  }
  if (!walked) return false;  // not reached: a failed walk always reports its fault

  // post p[4] num[4] den[4] mag[4] l[4] u[4] s[2] t[2]
  const int64_t post = StreamOffset(in) - 1;
  Postamble fields;
  ReadPostamble(in, fields, kPostThroughPages);
  index.maxHeight = fields.maxHeight;
  index.maxWidth = fields.maxWidth;
  if (GaveOut(in, StreamOffset(in), fault)) return false;
  // post repeats pre's num, den and mag, and they must match.
  if (fields.num != index.num || fields.den != index.den || fields.mag != index.mag) {
    fault = {IX_POSTAMBLE_UNITS, 0, post, 0, 0};
    return false;
  }
  if (!ReadPostPostId(in, index, h.firstDirection, fault)) return false;
  if (state != nullptr) FinishDocState(*state);
  return true;
}

// Every message ends with " at byte N", N being fault.offset.
std::string FormatIndexFault(const IndexFault& fault) {
  std::string what;
  switch (fault.what) {
    case IX_READ_ERROR: {
      const char* text = SystemErrorText(fault.errnum);
      what = std::string("read error (") + (text != nullptr ? text : "unknown error") + ")";
      break;
    }
    case IX_NO_PREAMBLE: what = "not a DVI file (no preamble)"; break;
    case IX_VERSION:
      what = "not a DVI or XDV file (identification " + std::to_string(fault.value) + ")";
      break;
    case IX_IDS:
      // value / 256 is post_post's identifier and value % 256 is pre's: 514 gives 2 and 2.
      what = "post_post's identification " + std::to_string(fault.value / 256) + " does not go with the preamble's " +
             std::to_string(fault.value % 256);
      break;
    case IX_DIR_WITHOUT_ID3:
      // Here value holds post_post's offset, while offset is the dir's.
      what = "pTeX's dir, but post_post's identification (at byte " + std::to_string(fault.value) + ") is 2, not 3";
      break;
    case IX_IN_POSTAMBLE: what = "command " + std::to_string(fault.value) + " in the postamble"; break;
    case IX_FONT_TWICE: what = "font " + std::to_string(fault.value) + " defined twice"; break;
    case IX_FONT_NO_MEMORY: what = "out of memory for font " + std::to_string(fault.value); break;
    case IX_POP_EMPTY: what = "pop on an empty stack"; break;
    case IX_PAGE_TOO_LONG: what = "page of " + std::to_string(fault.value) + " bytes"; break;
    case IX_POSTAMBLE_UNITS: what = "postamble's units or magnification differ from the preamble's"; break;
    case IX_TOO_MANY_PAGES: what = "too many pages"; break;
    // IX_WALK: the text comes from the walker's fault kind.
    default:
      switch (fault.walk) {
        case WF_INPUT_GAVE_OUT: what = "unexpected end of file"; break;
        case WF_BOP_IN_PAGE: what = "bop inside a page"; break;
        case WF_EOP_OUTSIDE_PAGE: what = "eop outside a page"; break;
        case WF_POST_IN_PAGE: what = "post inside a page"; break;
        case WF_PRE: what = "pre after the preamble"; break;
        case WF_POSTPOST: what = "post_post before post"; break;
        case WF_UNDEFINED_OPCODE: what = "undefined opcode " + std::to_string(fault.value); break;
        case WF_NEGATIVE_SPECIAL: what = "special of negative length " + std::to_string(fault.value); break;
        case WF_BAD_LENGTH: what = "command " + std::to_string(fault.value) + " of no length"; break;
        case WF_BAD_DIRECTION: what = "pTeX's dir with value " + std::to_string(fault.value) + ", not 0, 1 or 3"; break;
        default: what = "unreadable command"; break;
      }
  }
  return what + " at byte " + std::to_string(fault.offset);
}

namespace {

// The last font a page selects, its bytes walked from memory.
struct LastFontHandler {
  static constexpr bool kCheckWriteAfterSetPut = false;
  static constexpr CommandLengths kRun = RunTable(kPassThroughClasses | kCharacterClasses);
  bool selected = false;
  int32_t font = 0;
  bool faulted = false;

  static bool Copying() { return false; }
  static const CommandLengths& RunLengths() { return kRun; }
  static void BeginCharacter(int64_t) {}
  void SelectFont(int32_t k, int64_t) {
    selected = true;
    font = k;
  }
  static void DefineFont(const FontDef&) {}
  static void BeginPage(const PageStart&) {}
  static void EndPage(int64_t) {}
  // Any fault means the page no longer walks as it did when indexed.
  void Fault(const WalkFault&) { faulted = true; }
};

// FontAtPageStart through `window`.
int FindFontAtPageStart(PageIndex& index, InputWindow& window, int32_t position, int* errnum) {
  std::vector<int32_t> waiting;  // pages whose bop has what `position`'s has
  uint8_t state = kFontNone;
  int32_t font = 0;
  for (int32_t p = position; p >= 1; --p) {
    const IndexedPage& page = index.pages[static_cast<size_t>(p - 1)];
    if (page.fontAtBop != kFontNotYetKnown) {
      state = page.fontAtBop;
      font = page.font;
      break;
    }
    waiting.push_back(p);
    if (p == 1) break;  // not reached: page 1 is indexed with kFontNone
    // The font current at p's bop is the last the page before selects, if any.
    const IndexedPage& before = index.pages[static_cast<size_t>(p - 2)];
    const unsigned char* bytes = nullptr;
    const size_t length = static_cast<size_t>(before.length);
    // The whole preceding page is viewed: both the least and the most bytes asked for are its
    // length.
    switch (ViewInput(window, before.offset, length, length, ReadAround::kAhead, &bytes, errnum)) {
      case VIEW_SHORT:  // *errnum 0: the file ended before the page
      case VIEW_ERROR: return FS_READ_FAILED;
      default: break;
    }
    ByteStream in = ViewStream(window, bytes, length);
    DviOutput none = {nullptr, 0};
    LastFontHandler h;
    // A walk failure, a fault, or a changed input all mean the bytes no longer match the index.
    if (!WalkRange(*index.format, &in, none, h) || h.faulted || WindowInputChanged(window)) return FS_CHANGED;
    if (h.selected) {
      state = kFontKnown;
      font = h.font;
      break;
    }
  }
  // Results are stored only after a successful search; an early return leaves these pages unknown.
  for (int32_t p : waiting) {
    IndexedPage& page = index.pages[static_cast<size_t>(p - 1)];
    page.fontAtBop = state;
    page.font = font;
  }
  return FS_OK;
}

}  // namespace

int FontAtPageStart(PageIndex& index, const InputPlace& place, int32_t position, int* errnum) {
  // A window is opened for each call and released before returning.
  InputWindow window{place, {}, 0, 0};
  const int result = FindFontAtPageStart(index, window, position, errnum);
  ForgetWindow(window);  // a mapped input's pages let go
  return result;
}

}  // namespace dvitk
