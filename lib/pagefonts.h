// The fonts of the pages a tool copies out of one DVI input into a new DVI
// file: every definition of the input kept (on dropped pages too), a font
// defined in the output only when a copied page first uses it, under the
// next output number (0, 1, 2, ... in order of first use), and selected
// there only when the output page's current font differs.
//
// A tool that reads its input from a regular file may drop the font
// selections of dropped pages unread (NoteFontsUnread); UseFont then reads
// that stretch again, with pread on the input's descriptor, for the last
// font it selects.
//
// The unit neither prints nor exits: what fails comes back as a result code.
#pragma once

#include <cstdint>

#include "dviformat.h"
#include "dviout.h"
#include "fontdef.h"
#include "posinput.h"
#include "search.h"
#include "stream.h"

namespace dvitk {

// One font definition of the input.
struct PageFont {
  int32_t outnum;          // number in the output, once used
  bool used;               // defined in the output
  FontDefinition def;      // c, s, d, a, l and the name
};

struct PageFonts {
  KeyedTable* table;       // input font number -> PageFont
  FontNumberCache<PageFont*> small;  // the records of fonts 0..63 found so far (records
                                     // never move: the table is never emptied)
  int32_t currentInput;    // input font last selected, kept from page to page
  int32_t currentOutput;   // output font selected last on the current output page; -1: none
  int32_t nextNumber;      // output number of the next newly used font
  const DviFormat* format;  // the input's variant, for reading again
  // Reading again: the input read at an offset (its place's fd -1: never),
  // and whether font selections may have gone by unread since the input
  // offset unreadSince.
  InputWindow reread;
  bool unread;
  int64_t unreadSince;
};

// Result codes.
enum PageFontResult {
  PF_OK = 0,
  PF_ALREADY_DEFINED,   // DefineInputFont: the number has a definition
  PF_NO_MEMORY,         // DefineInputFont: the table could not grow
  PF_GAVE_OUT,          // DefineInputFont: the input ended inside the definition
  PF_NO_NAME_MEMORY,    // DefineInputFont: no memory for the name (its a + l bytes)
  PF_UNDEFINED,         // UseFont: the current input font was never defined
  PF_CHANGED,           // UseFont: the stretch read again is not what was read
  PF_REREAD_FAILED,     // UseFont: reading again failed (errnum) or met the end (0)
};

// An empty set of fonts of an input of `format`; false when memory runs
// out. `place` says where to read the input again (its fd -1: never).
bool InitPageFonts(PageFonts& f, const DviFormat& format, const InputPlace& place);

// Releases the table and every name it holds.
void FreePageFonts(PageFonts& f);

// A definition of the input, as the walker hands it over. On
// PF_NO_NAME_MEMORY, nameBytes holds the size asked for.
int DefineInputFont(PageFonts& f, const FontDef& d, int& nameBytes);

// fnt_num_k or fnt1..fnt4 k. On a copied page the selection has been read, so
// whatever went by unread before it no longer matters.
inline void SelectInputFont(PageFonts& f, int32_t k, bool copiedPage) {
  f.currentInput = k;
  if (copiedPage) f.unread = false;
}

// Font selections may go by unread from input offset `at` on.
inline void NoteFontsUnread(PageFonts& f, int64_t at) {
  if (!f.unread) {
    f.unread = true;
    f.unreadSince = at;
  }
}

// A new output page: no font is selected on it yet.
inline void StartOutputPage(PageFonts& f) { f.currentOutput = -1; }

// UseFont's general path: reading back, finding the font, defining it.
int UseFontFirst(PageFonts& f, DviOutput& o, int64_t readTo, int& errnum);

// Makes the current input font the current font of the output page: defined
// in the output (where the page is) when used for the first time, then
// selected when the page's current font is another. readTo is the input
// offset read up to, where reading again stops; on PF_REREAD_FAILED errnum
// holds the system's error number (0: the file ended).
//
// Inline for the case of nearly every call in a copy loop: nothing to read
// back, and a font among 0..63 already used.
inline int UseFont(PageFonts& f, DviOutput& o, int64_t readTo, int& errnum) {
  const PageFont* known = f.small.Find(f.currentInput);
  if (!f.unread && known != nullptr && known->used) {
    const int32_t n = known->outnum;
    if (n != f.currentOutput) {
      OutFontSelect(o, n);
      f.currentOutput = n;
    }
    return PF_OK;
  }
  return UseFontFirst(f, o, readTo, errnum);
}

// The definitions of the fonts used, in order of input number, under their
// output numbers (the postamble's).
void WriteUsedFontDefs(PageFonts& f, DviOutput& o);

// The record of input font k, null when k was never defined.
PageFont* FindInputFont(PageFonts& f, int32_t k);

}  // namespace dvitk
