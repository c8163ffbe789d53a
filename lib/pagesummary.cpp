// The summary line of an output file.

#include "pagesummary.h"

#include <algorithm>

#include "pagespec.h"
#include "shown.h"

namespace dvitk {
namespace {

// The length of the stretch at positions[i] that steps by `step`.
size_t StretchLength(std::span<const int32_t> positions, size_t i, int32_t step) {
  size_t n = 1;
  // A stretch stops at a blank or a break in the step: 3,4,5,9 with step 1 gives 3.
  while (i + n < positions.size() && positions[i + n] != kBlankPage &&
         positions[i + n] == positions[i + n - 1] + step)
    ++n;
  return n;
}

std::string Counters(const PageTable& table, int32_t position) {
  char text[kCounterTextMax];
  // table.counters must be set. This is used only for pages that are not blank.
  FormatCounters(text, table.counters(position));
  return std::string(text) + "]";
}

// PositionsText, with stretches that step by two (":odd", ":even") when
// `parity`.
std::string Pieces(std::span<const int32_t> positions, bool parity) {
  // The first kSummaryPieces pieces and the last: memory stays bounded
  // whatever the number of pages.
  std::vector<std::string> pieces;
  std::string last;
  size_t count = 0;
  for (size_t i = 0; i < positions.size();) {
    const int32_t p = positions[i];
    size_t n = 1;
    std::string piece = p == kBlankPage ? "blank" : std::to_string(p);
    // Steps of one count from two pages and steps of two only from three: 4,5 gives "4-5", 3,5,7
    // gives "3-7:odd", and 3,5 stays "3","5".
    for (int32_t step : {1, -1, 2, -2}) {
      if (p == kBlankPage || (!parity && (step == 2 || step == -2))) break;
      n = StretchLength(positions, i, step);
      if (n >= (step == 1 || step == -1 ? 2u : 3u)) {
        piece += "-" + std::to_string(positions[i + n - 1]);
        // Positions are at least 1 here, so p % 2 == 1 means odd.
        if (step == 2 || step == -2) piece += p % 2 == 1 ? ":odd" : ":even";
        break;
      }
      n = 1;
    }
    // Only the first kSummaryPieces pieces and the latest one are kept. The loop still walks every
    // position to reach the last.
    if (++count <= kSummaryPieces) pieces.push_back(piece);
    last = std::move(piece);
    i += n;
  }
  if (count > kSummaryPieces) {
    // When there are too many pieces, the first kSummaryPieces - 2 stay, then "...", then the last
    // piece, which makes kSummaryPieces in all.
    pieces.resize(kSummaryPieces - 2);
    pieces.emplace_back("...");
    pieces.push_back(std::move(last));
  }
  std::string s;
  for (const std::string& piece : pieces) s += (s.empty() ? "" : ",") + piece;
  return s;
}

std::string Clause(const SummarySource& source, bool named) {
  std::string s;
  if (named) s += ShownText(source.name) + " ";
  s += "positions " + Pieces(source.positions, true);
  const std::span<const NumberRun> runs = source.table->runs;
  std::vector<int32_t> inRuns;  // the runs the pages are in, from 1, each once
  std::vector<bool> seen(runs.size());
  int32_t first = kBlankPage, last = kBlankPage;
  size_t printed = 0;  // pages that are not blank
  bool fileOrder = true;
  for (int32_t p : source.positions) {
    if (p == kBlankPage) continue;
    if (++printed == 1) first = p;
    // Blanks are skipped, so any drop between pages that are not blank marks list order: 5,blank,3
    // counts, 3,blank,5 does not.
    if (last != kBlankPage && p < last) fileOrder = false;
    last = p;
    const int32_t run = RunOfPage(runs, p);
    if (run >= 0 && !seen[static_cast<size_t>(run)]) {
      seen[static_cast<size_t>(run)] = true;
      inRuns.push_back(run + 1);
    }
  }
  // An output of only blank pages shows its positions and nothing more.
  if (first == kBlankPage) return s;
  s += ", printed " + Counters(*source.table, first);
  if (printed > 1) s += "..." + Counters(*source.table, last);
  // Runs are mentioned only when the file has more than one. Sorted run numbers are joined without
  // parity steps, so runs 1,2,3 read "1-3".
  if (runs.size() > 1) {
    std::sort(inRuns.begin(), inRuns.end());
    if (inRuns.size() == 1)
      s += " in run " + std::to_string(inRuns[0]) + " of " + std::to_string(runs.size());
    else
      s += " across runs " + Pieces(inRuns, false);
  }
  if (!fileOrder) s += ", in list order";
  return s;
}

}  // namespace

std::string PositionsText(std::span<const int32_t> positions) { return Pieces(positions, true); }

std::string SummaryLine(std::string_view output, std::span<const SummarySource> sources, bool nameSources) {
  size_t pages = 0;
  for (const SummarySource& source : sources) pages += source.positions.size();
  std::string s = ShownText(output) + ": " + std::to_string(pages) + (pages == 1 ? " page" : " pages");
  for (size_t k = 0; k < sources.size(); ++k) {
    // When there are too many inputs, the first kSummaryClauses - 2 clauses are printed, then a
    // count of the skipped ones. k then jumps to the last input, whose clause ends the line.
    if (sources.size() > kSummaryClauses && k == kSummaryClauses - 2) {
      s += "; (" + std::to_string(sources.size() - k - 1) + " more inputs)";
      k = sources.size() - 1;
    }
    s += (k == 0 ? ": " : "; ") + Clause(sources[k], nameSources);
  }
  return s;
}

}  // namespace dvitk
