// The page index of a DVI file: one pass, front to back, that records for
// every page where it is, its counters, the font current at its bop and how
// deep its stack goes, so that a tool can then copy the pages in any order,
// each read on its own (pread) from a seekable input.
//
// The pass is the walker's (dviwalk.h), dropping every page: runs of plain
// commands, fnt_num_0..63 among them, are skipped in the buffer; only font
// definitions, fnt1..fnt4, specials, push and pop, bop and eop are looked at.
// Where it is asked to, the pass also finds the document state each page
// relies on (colour stack, paper, background, the prologue's specials:
// docstate.h).
// Every font definition of the pages is kept (pagefonts.h); the postamble's
// maxima are read, its fonts are stepped over to post_post's identification.
//
// The file's variant is the one its preamble's identification names
// (FormatOfPreambleId): DVI and pTeX's DVI (2), XeTeX's XDV (5, 6, 7);
// post_post must carry an identification the variant pairs with it, and
// 3 where a page holds pTeX's dir.
//
// The font current at a page's bop is worked out when a tool first needs it
// (FontAtPageStart), from the pages before it, read again: TeX selects a
// font on every page before it draws, so a tool rarely needs it, and the
// pass skips the font selections with the rest of the runs.
//
// Like the rest of the library it neither prints nor exits: a fault comes
// back as an IndexFault, FormatIndexFault words it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "docstate.h"
#include "dviformat.h"
#include "pagefonts.h"
#include "pageruns.h"
#include "posinput.h"
#include "stream.h"

namespace dvitk {

// What is known of the font current at a page's bop.
enum FontAtBop : uint8_t {
  kFontNotYetKnown = 0,  // not worked out yet
  kFontNone,             // no page before it selects a font
  kFontKnown,            // IndexedPage::font
};

// One page: 64 bytes.
struct IndexedPage {
  int64_t offset;     // of its bop, counted from the input's first byte
  int32_t count[10];  // c0..c9
  int32_t length;     // bytes from its bop to its eop, both included
  int32_t font;       // the input font current at its bop, when fontAtBop is kFontKnown
  int32_t depth;      // the deepest push nesting on it
  uint8_t fontAtBop;  // FontAtBop
  uint8_t openAtEop;  // 1 when it leaves pushes without their pops at its eop
  bool ownCommands;   // it holds commands of its variant's own that decide the output's ids (pTeX's dir)
};
static_assert(sizeof(IndexedPage) <= 64);

struct PageIndex {
  const DviFormat* format = &kPtexDvi;  // the variant the file is in (set from the preamble)
  int id = 0;                         // the preamble's identification byte
  int postPostId = 0;                 // post_post's
  int64_t directions = 0;             // pages holding pTeX's dir
  int32_t num = 0, den = 0, mag = 0;  // the preamble's units and magnification
  std::string comment;                // the preamble's comment
  std::vector<IndexedPage> pages;
  std::vector<NumberRun> runs;        // the numbering runs of the pages
  PageFonts fonts{};                  // every definition of the pages, by input number
  int32_t maxHeight = 0, maxWidth = 0;  // post's l and u
  int64_t deepest = 0;                // the deepest page's depth
};

enum IndexFaultKind : int {
  IX_WALK,              // a fault of the walk: walk holds it
  IX_READ_ERROR,        // reading failed: errnum
  IX_NO_PREAMBLE,       // the file does not begin with pre
  IX_VERSION,           // pre's identification byte names no variant: value
  IX_IDS,               // post_post's identification does not go with pre's: value is post_post's * 256 + pre's
  IX_FONT_TWICE,        // a font number defined twice: value
  IX_FONT_NO_MEMORY,    // no memory for a font: value is the font
  IX_POP_EMPTY,         // pop on an empty stack
  IX_PAGE_TOO_LONG,     // a page of 2^31 bytes or more
  IX_POSTAMBLE_UNITS,   // post's num, den or mag differ from pre's
  IX_TOO_MANY_PAGES,    // more pages than a DVI file can hold
  IX_DIR_WITHOUT_ID3,   // a dir, where post_post says 2: value is post_post's offset
  IX_IN_POSTAMBLE,      // a command the postamble cannot hold: value is the opcode
};

struct IndexFault {
  int what = IX_WALK;  // IndexFaultKind
  int walk = 0;        // WalkFaultKind, for IX_WALK
  int64_t offset = 0;  // of the command at fault
  int64_t value = 0;
  int errnum = 0;
};

// Prepares `index` for BuildPageIndex; false when memory runs out.
bool InitPageIndex(PageIndex& index);

// Releases what the index holds (its fonts).
void FreePageIndex(PageIndex& index);

// Reads `in` from its first byte through post_post's identification byte
// into `index`. False with `fault` filled at the first fault. With `state`,
// a recorder started on its input (docstate.h), the pass records the
// document state of the pages as well: every special on a page is
// classified by its first bytes, and the whole text of those that may move
// is hashed on the way.
bool BuildPageIndex(ByteStream* in, PageIndex& index, IndexFault& fault, DocStateRecorder* state = nullptr);

// "unexpected end of file at byte 48123", "undefined opcode 250 at byte 7", ...
std::string FormatIndexFault(const IndexFault& fault);

// Results of FontAtPageStart.
enum FontAtStartResult { FS_OK = 0, FS_READ_FAILED, FS_CHANGED };

// Works out the font current at the bop of page `position` (from 1) from
// the last font selected on the pages before it, reading them again from
// the input at `place` (a page at a time), and records it (for the pages in between
// too) in the index's fontAtBop and font. FS_READ_FAILED with *errnum, or
// FS_CHANGED when a page read again no longer parses as it did.
int FontAtPageStart(PageIndex& index, const InputPlace& place, int32_t position, int* errnum);

}  // namespace dvitk
