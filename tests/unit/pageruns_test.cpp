// Numbering runs: the rule between two pages, runs of made-up sequences,
// the runs of the TeX-made sample files, and the run holding a page.
#include "pageruns.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "dvicheck.h"
#include "unit_helpers.h"

namespace dvitk {
namespace {

// Shows the runs as first-last pairs separated by spaces, giving an empty string for no runs.
std::string Show(const std::vector<NumberRun>& runs) {
  std::string s;
  for (const NumberRun& r : runs) s += (s.empty() ? "" : " ") + std::to_string(r.first) + "-" + std::to_string(r.last);
  return s;
}

TEST(PageRuns, ContinuesWithOneSignAndStrictlyGrowingMagnitude) {
  struct Case {
    int32_t previous, current;
    bool continues;
  };
  // A run continues only when the sign stays the same and the magnitude strictly grows; zero can
  // start a positive run but does not follow one. The INT32_MIN cases expect its magnitude, 2^31,
  // to count as larger than INT32_MAX's.
  const Case cases[] = {
      {1, 2, true},     {1, 5, true},        {2, 2, false},         {3, 1, false},
      {-1, -2, true},   {-2, -1, false},     {-1, 1, false},        {1, -2, false},
      {0, 1, true},     {1, 0, false},       {0, 0, false},         {-1, 0, false},
      {0, -1, false},   {INT32_MAX - 1, INT32_MAX, true},  {-INT32_MAX, INT32_MIN, true},
      {INT32_MIN, -1, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ContinuesRun(c.previous, c.current), c.continues) << c.previous << " then " << c.current;
}

TEST(PageRuns, RunsOfSequences) {
  struct Case {
    std::vector<int32_t> count0;
    const char* runs;
  };
  // In {1,3,9,9,10}, 9 followed by 9 does not grow, so a new run begins at position 4 and takes in
  // 10.
  const Case cases[] = {
      {{}, ""},
      {{7}, "1-1"},
      {{1, 2, 3, 1, 2, 1}, "1-3 4-5 6-6"},
      {{-1, -2, -3, 1, 2, 3}, "1-3 4-6"},
      {{0, 1, 2, 0}, "1-3 4-4"},
      {{1, 3, 9, 9, 10}, "1-3 4-5"},
      {{5, 4, 3}, "1-1 2-2 3-3"},
  };
  for (const Case& c : cases) EXPECT_EQ(Show(FindNumberRuns(c.count0)), c.runs);
}

// \count0 of every page of a sample file.
std::vector<int32_t> Count0Of(const char* file) {
  dvitest::DviFile dvi;
  // CheckDvi returns an empty string when the corpus file passes its checks, and fills dvi with
  // its pages.
  std::string fault = dvitest::CheckDvi(unittest::ReadFileBytes(std::string(TESTDATA_DIR) + "/corpus/" + file), &dvi);
  EXPECT_EQ(fault, "") << file;
  std::vector<int32_t> count0;
  for (const auto& page : dvi.pages) count0.push_back(page.counts[0]);
  return count0;
}

TEST(PageRuns, RunsOfTheSampleFiles) {
  // Front matter 1-6, main matter 1-20, appendix 1-3.
  EXPECT_EQ(Show(FindNumberRuns(Count0Of("latexlike.dvi"))), "1-6 7-26 27-29");
  // Roman pages -1..-4, then 1..60.
  EXPECT_EQ(Show(FindNumberRuns(Count0Of("long.dvi"))), "1-4 5-64");
  // -1,-2,-3 | 1,2 | 2,3,5 | 4 | 0 | -1 | 100
  EXPECT_EQ(Show(FindNumberRuns(Count0Of("counters.dvi"))), "1-3 4-5 6-8 9-9 10-10 11-11 12-12");
}

TEST(PageRuns, RunsBuiltPageByPageAreTheSame) {
  std::vector<int32_t> count0 = Count0Of("counters.dvi");
  std::vector<NumberRun> runs;
  // The first page has no previous page, so 0 is passed in its place; the incremental result must
  // match FindNumberRuns over the whole sequence.
  for (size_t i = 0; i < count0.size(); ++i) AddPageToRuns(runs, i == 0 ? 0 : count0[i - 1], count0[i]);
  EXPECT_EQ(Show(runs), Show(FindNumberRuns(count0)));
}

TEST(PageRuns, RunOfPage) {
  const std::vector<NumberRun> runs = {{1, 6}, {7, 26}, {27, 29}};
  // Each pair holds a 1-based page position and the 0-based index of its run, or -1 when the
  // position lies outside every run.
  const std::pair<int32_t, int32_t> cases[] = {{1, 0}, {6, 0}, {7, 1}, {26, 1}, {27, 2}, {29, 2}, {0, -1}, {30, -1}};
  for (auto [position, run] : cases) EXPECT_EQ(RunOfPage(runs, position), run) << position;
  EXPECT_EQ(RunOfPage({}, 1), -1);
}

}  // namespace
}  // namespace dvitk
