// The summary line of an output: positions as pieces of a list, the
// printed numbers of the first and last page, the numbering runs, list
// order, one clause per input, and the bounds on its length.
#include "pagesummary.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace dvitk {
namespace {

constexpr int32_t B = kBlankPage;

std::string Positions(const std::vector<int32_t>& v) { return PositionsText(v); }

TEST(PageSummary, PositionsAsPiecesOfAList) {
  const std::pair<std::vector<int32_t>, const char*> cases[] = {
      {{7}, "7"},
      {{31, 32, 33}, "31-33"},
      {{3, 2, 1}, "3-1"},
      {{1, 3, 5, 7}, "1-7:odd"},
      {{8, 6, 4}, "8-4:even"},
      {{1, 3}, "1,3"},  // two alone are two pieces
      {{1, 3, 5, 6, 7}, "1-5:odd,6-7"},
      {{5, 5, 5}, "5,5,5"},
      {{B, 1, 2, B, B, 3}, "blank,1-2,blank,blank,3"},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, "1-11"},
      {{10, 1, 9, 2, 8, 3, 7, 4}, "10,1,9,2,8,3,7,4"},      // eight pieces: all shown
      {{10, 1, 9, 2, 8, 3, 7, 4, 6, 5}, "10,1,9,2,8,3,...,6-5"},  // more: the first six and the last
      {{}, ""},
  };
  for (const auto& [positions, text] : cases) EXPECT_EQ(Positions(positions), text) << text;
}

// A LaTeX-like book of 12 pages: front matter 1-3, main matter 1-6, an
// appendix 1-3 with \count1 = 9; and a one-run file.
struct Book {
  std::vector<std::array<int32_t, 10>> counts;
  std::vector<NumberRun> runs;
  PageTable table;
  explicit Book(std::vector<int32_t> c0, int32_t appendixFrom = 0) {
    for (size_t i = 0; i < c0.size(); ++i)
      counts.push_back({c0[i], appendixFrom != 0 && static_cast<int32_t>(i) + 1 >= appendixFrom ? 9 : 0});
    runs = FindNumberRuns(c0);
    table.pageCount = static_cast<int32_t>(c0.size());
    table.runs = runs;
    table.counters = [this](int32_t p) { return counts.at(static_cast<size_t>(p - 1)).data(); };
  }
  Book(const Book&) = delete;
};

TEST(PageSummary, OneInput) {
  Book latex({1, 2, 3, 1, 2, 3, 4, 5, 6, 1, 2, 3}, 10);
  Book plain({-1, -2, 1, 2});
  Book single({1, 2, 3, 4});
  struct Case {
    const Book* book;
    std::vector<int32_t> positions;
    const char* line;
  };
  const Case cases[] = {
      {&latex, {1, 2, 3}, "o.dvi: 3 pages: positions 1-3, printed [1]...[3] in run 1 of 3"},
      {&latex, {5, 6}, "o.dvi: 2 pages: positions 5-6, printed [2]...[3] in run 2 of 3"},
      {&latex, {11}, "o.dvi: 1 page: positions 11, printed [2.9] in run 3 of 3"},
      {&latex, {2, 3, 4, 5}, "o.dvi: 4 pages: positions 2-5, printed [2]...[2] across runs 1-2"},
      {&latex, {1, 12}, "o.dvi: 2 pages: positions 1,12, printed [1]...[3.9] across runs 1,3"},
      {&latex, {12, 1}, "o.dvi: 2 pages: positions 12,1, printed [3.9]...[1] across runs 1,3, in list order"},
      {&latex, {4, 4}, "o.dvi: 2 pages: positions 4,4, printed [1]...[1] in run 2 of 3"},
      {&latex, {B, 4, B}, "o.dvi: 3 pages: positions blank,4,blank, printed [1] in run 2 of 3"},
      {&latex, {B}, "o.dvi: 1 page: positions blank"},
      {&plain, {1, 2, 3, 4}, "o.dvi: 4 pages: positions 1-4, printed [-1]...[2] across runs 1-2"},
      {&single, {4, 3, 2, 1}, "o.dvi: 4 pages: positions 4-1, printed [4]...[1], in list order"},
      {&single, {2}, "o.dvi: 1 page: positions 2, printed [2]"},
  };
  for (const Case& c : cases) {
    const SummarySource source{"in.dvi", &c.book->table, c.positions};
    EXPECT_EQ(SummaryLine("o.dvi", {&source, 1}, false), c.line) << c.line;
  }
}

TEST(PageSummary, AClausePerInputAndNamesShownSafely) {
  Book a({1, 2, 3});
  Book b({-1, 1});
  std::vector<SummarySource> sources = {{"a.dvi", &a.table, {3, 1}}, {"b\n.dvi", &b.table, {2, B}}};
  EXPECT_EQ(SummaryLine("out\x1b.dvi", sources, true),
            "out\\x1b.dvi: 4 pages: a.dvi positions 3,1, printed [3]...[1], in list order; "
            "b\\x0a.dvi positions 2,blank, printed [1] in run 2 of 2");
  // Many inputs: the first six clauses, a count, and the last.
  sources.clear();
  for (int k = 1; k <= 20; ++k) sources.push_back({"p" + std::to_string(k), &a.table, {k % 3 + 1}});
  EXPECT_EQ(SummaryLine("j.dvi", sources, true),
            "j.dvi: 20 pages: p1 positions 2, printed [2]; p2 positions 3, printed [3]; p3 positions 1, printed [1]; "
            "p4 positions 2, printed [2]; p5 positions 3, printed [3]; p6 positions 1, printed [1]; (13 more inputs); "
            "p20 positions 3, printed [3]");
}

// A huge output (padded with millions of blank pages) gives a short line.
TEST(PageSummary, BoundedForAnyNumberOfPages) {
  Book a({1, 2, 3});
  SummarySource source{"a.dvi", &a.table, std::vector<int32_t>(3000000, B)};
  source.positions[0] = 1;
  source.positions[2] = 3;
  EXPECT_EQ(SummaryLine("o.dvi", {&source, 1}, false),
            "o.dvi: 3000000 pages: positions 1,blank,3,blank,blank,blank,...,blank, printed [1]...[3]");
}

}  // namespace
}  // namespace dvitk
