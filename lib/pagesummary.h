// The summary line of an output file: what a tool says on a terminal once it
// has written the file, so that a slip shows at once (positions taken for
// printed page numbers, pages from two numbering runs, pages out of file
// order) rather than when the pages are printed. ASCII text, one line:
//   ch2.dvi: 30 pages: positions 31-60, printed [17]...[46] in run 2 of 2
//   all.dvi: 2 pages: a.dvi positions 1, printed [1]; b.dvi positions 3, printed [5]
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pagelist.h"

namespace dvitk {

// The pages one input gives an output, in output order.
struct SummarySource {
  std::string name;                // the input as messages show it
  const PageTable* table;          // its pages' counters and numbering runs
  std::vector<int32_t> positions;  // positions, and kBlankPage for a blank page
};

// "OUTPUT: N pages: CLAUSE; CLAUSE ...", a clause per source:
// "[NAME ]positions P, printed [A]...[B][ in run K of R| across runs S][, in
// list order]". The name leads a clause when `nameSources`; the printed
// numbers are those of the first and last page that is not blank; the run
// is said when the input has more than one; "in list order" when the pages
// go back somewhere in the file. More than kSummaryClauses sources: the
// first ones, "(N more inputs)" and the last. Names have their control
// characters shown as \xNN.
inline constexpr size_t kSummaryClauses = 8;
std::string SummaryLine(std::string_view output, std::span<const SummarySource> sources, bool nameSources);

// Positions (or numbers) in order as pieces of a page list: "31-60",
// "29-1", "1-29:odd", "blank", joined by commas; more than kSummaryPieces
// pieces: the first ones, "..." and the last.
inline constexpr size_t kSummaryPieces = 8;
std::string PositionsText(std::span<const int32_t> positions);

}  // namespace dvitk
