// The page index of a DVI file: one pass, front to back, that records for
// every page where it is, its counters, the font current at its bop and how
// deep its stack goes, so that a tool can then copy the pages in any order,
// each read on its own (pread) from a seekable input.
//
// The pass is the walker's (dviwalk.h), dropping every page: runs of plain
// commands are skipped in the buffer; only font selections and definitions,
// push and pop, bop and eop are looked at. Every font definition of the
// pages is kept (pagefonts.h); the postamble's maxima are read, its fonts
// are not.
//
// Like the rest of the library it neither prints nor exits: a fault comes
// back as an IndexFault, FormatIndexFault words it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pagefonts.h"
#include "pageruns.h"
#include "stream.h"

namespace dvitk {

// One page: 64 bytes.
struct IndexedPage {
  int64_t offset;     // of its bop, counted from the input's first byte
  int32_t count[10];  // c0..c9
  int32_t length;     // bytes from its bop to its eop, both included
  int32_t font;       // the input font current at its bop, when hasFont
  int32_t depth;      // the deepest push nesting on it
  bool hasFont;       // a font has been selected before its bop
};
static_assert(sizeof(IndexedPage) <= 64);

struct PageIndex {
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
  IX_VERSION,           // pre's identification byte is not 2: value
  IX_FONT_TWICE,        // a font number defined twice: value
  IX_FONT_NO_MEMORY,    // no memory for a font: value is the font
  IX_POP_EMPTY,         // pop on an empty stack
  IX_PAGE_TOO_LONG,     // a page of 2^31 bytes or more
  IX_POSTAMBLE_UNITS,   // post's num, den or mag differ from pre's
  IX_TOO_MANY_PAGES,    // more pages than a DVI file can hold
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

// Reads `in` from its first byte through the fields of post that follow its
// opcode (p, num, den, mag, l, u, s, t) into `index`. False with `fault`
// filled at the first fault.
bool BuildPageIndex(ByteStream* in, PageIndex& index, IndexFault& fault);

// "unexpected end of file at byte 48123", "undefined opcode 250 at byte 7", ...
std::string FormatIndexFault(const IndexFault& fault);

}  // namespace dvitk
