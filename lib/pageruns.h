// Numbering runs: the stretches of a DVI file's pages that TeX numbered as
// one sequence. A run is a maximal stretch of consecutive pages whose \count0
// keeps one sign (0 counts as positive) and grows strictly in magnitude: a
// LaTeX book's front matter, main matter and appendix (1..6, 1..20, 1..3),
// or plain TeX's roman pages -1..-4 before 1..60.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace dvitk {

// Positions (from 1) of a run's first and last page.
struct NumberRun {
  int32_t first;
  int32_t last;
};

// True when a page numbered `current` continues the run of the page before
// it, numbered `previous`.
bool ContinuesRun(int32_t previous, int32_t current);

// The runs of pages whose \count0 values are count0[0..n-1], in page order;
// empty for no pages.
std::vector<NumberRun> FindNumberRuns(std::span<const int32_t> count0);

// Adds a page, numbered count0, after the pages already in runs: the way a
// one-pass reader builds the runs while it goes.
void AddPageToRuns(std::vector<NumberRun>& runs, int32_t previousCount0, int32_t count0);

// The index (from 0) of the run holding page `position`, or -1 when no run
// holds it.
int32_t RunOfPage(std::span<const NumberRun> runs, int32_t position);

}  // namespace dvitk
