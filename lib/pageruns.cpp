// Numbering runs.

#include "pageruns.h"

#include <algorithm>

namespace dvitk {

bool ContinuesRun(int32_t previous, int32_t current) {
  // Pages of opposite signs never continue a run. Zero counts as positive here, because 0 < 0 is
  // false.
  if ((previous < 0) != (current < 0)) return false;
  // Magnitudes in 64 bits: -2147483648 has none in 32.
  int64_t a = previous, b = current;
  // A negative run continues by going further down (-1 then -2), a positive one by going up. An
  // equal number starts a new run, e.g. 3 then 3.
  return a < 0 ? b < a : b > a;
}

void AddPageToRuns(std::vector<NumberRun>& runs, int32_t previousCount0, int32_t count0) {
  if (!runs.empty() && ContinuesRun(previousCount0, count0)) {
    ++runs.back().last;
    return;
  }
  // A new run starts at the position right after the last run's last page: after runs {1,6} and
  // {7,26}, the new page is at 27.
  int32_t position = runs.empty() ? 1 : runs.back().last + 1;
  runs.push_back({position, position});
}

std::vector<NumberRun> FindNumberRuns(std::span<const int32_t> count0) {
  std::vector<NumberRun> runs;
  // The 0 passed for the first page is never tested, since runs is still empty then.
  for (size_t i = 0; i < count0.size(); ++i) AddPageToRuns(runs, i == 0 ? 0 : count0[i - 1], count0[i]);
  return runs;
}

int32_t RunOfPage(std::span<const NumberRun> runs, int32_t position) {
  // This finds the first run starting after position. Only the run just before it can hold the
  // page. A position before the first run, or past that run's last page, gives -1.
  auto it = std::upper_bound(runs.begin(), runs.end(), position,
                             [](int32_t p, const NumberRun& r) { return p < r.first; });
  if (it == runs.begin()) return -1;
  --it;
  return position <= it->last ? static_cast<int32_t>(it - runs.begin()) : -1;
}

}  // namespace dvitk
