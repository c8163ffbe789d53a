// Padding a sequence of output pages with blank pages, and the page order of
// a saddle-stitched booklet printed two pages per sheet side (short-edge
// duplex). Sequences are a page list's output: positions, kBlankPage for a
// blank page.
#pragma once

#include <cstdint>
#include <vector>

#include "pagelist.h"

namespace dvitk {

// Appends blank pages up to a multiple of `multiple` (>= 1). False, with the
// sequence unchanged, when the result would hold more than `limit` pages.
bool PadPages(std::vector<int32_t>& pages, int64_t multiple, size_t limit = kMaxOutputPages);

// The sequence in booklet order. With signature 0 the whole sequence is one
// booklet: padded with blank pages at the end to m, a multiple of 4, then
// sheet k (k = 0, 1, ...) carries pages m-2k, 1+2k, 2+2k, m-1-2k (from 1),
// in that order; 8 pages give 8,1,2,7,6,3,4,5. With a signature (a positive
// multiple of 4) each run of `signature` pages is ordered that way in turn,
// the last padded to a multiple of 4 only. An empty sequence stays empty.
std::vector<int32_t> BookletOrder(const std::vector<int32_t>& pages, int64_t signature = 0);

// The length of BookletOrder's result for `pages` pages.
int64_t BookletPageCount(int64_t pages, int64_t signature = 0);

// True when signature is one BookletOrder takes: 0, or a positive multiple of 4.
bool IsBookletSignature(int64_t signature);

}  // namespace dvitk
