// Page specifications: which pages of the TeX-made counters.dvi each page
// word selects, and which words leafpick rejects.

#include <string>
#include <vector>

#include "leafpick_common.h"

namespace leafpicktest {
namespace {

// The pages of counters.dvi, by position (1-based), as \count0.\count1...:
//   1 -1.1.2.3.4.5.6.7.8.9     5 2.2147483647.-2147483647   9 4
//   2 -2.1.2.3.4.5.6.7.8.9     6 2.1                       10 0
//   3 -3.-1.-2.-3.-4.-5.-6.-7.-8.-9   7 3                  11 -1
//   4 1.0.0.0.0.0.0.0.0.1      8 5                         12 100.0.0.0.0.0.0.0.0.-100
struct WordCase {
  std::vector<std::string> words;
  std::vector<int> pages;  // positions of the selected pages in the input
};

const std::vector<int> kAll{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

const WordCase kWordCases[] = {
    {{"1"}, {4}},
    {{"1-3"}, {4, 5, 6, 7}},
    {{"5-"}, {8, 12}},
    {{"5:"}, {8, 12}},
    {{"-5"}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
    {{":5"}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
    {{"_3-_1"}, {1, 2, 3, 11}},
    {{"-_2"}, {2, 3}},
    {{"_2-"}, {1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
    {{"_"}, {10}},
    {{"3-1"}, {}},
    {{"*"}, kAll},
    {{"-"}, kAll},
    {{":"}, kAll},
    {{"_1.*.2"}, {1}},
    {{".1"}, {1, 2, 6}},
    {{"2."}, {5, 6}},
    {{"2.1-"}, {5, 6}},
    {{".........1"}, {4}},
    {{"*.*.*.*.*.*.*.*.*._100"}, {12}},
    {{"1.2.3.4.5.6.7.8.9.10"}, {}},
    {{"*.2147483647"}, {5}},
    {{"*.*._2147483647"}, {5}},
    {{"_2147483648:_3"}, {3}},
    {{"even"}, {2, 5, 6, 9, 10, 12}},
    {{"even."}, {2, 5, 6, 9, 10, 12}},
    {{"odd"}, {1, 3, 4, 7, 8, 11}},
    {{"odd.1"}, {1}},
    {{"odd.odd"}, {1, 3}},
    {{"=3"}, {3}},
    {{"=2-4"}, {2, 3, 4}},
    {{"=5-"}, {5, 6, 7, 8, 9, 10, 11, 12}},
    {{"=even"}, {2, 4, 6, 8, 10, 12}},
    {{"=odd"}, {1, 3, 5, 7, 9, 11}},
    {{"=*"}, kAll},
    {{"=0"}, {}},
    {{"= 3"}, {3}},
    {{"=,\t5"}, {5}},
    {{"=", "4"}, {9}},
    {{"1,3 5"}, {4, 7, 8}},
    {{",,3,,"}, {7}},
    {{"even\t3"}, {2, 5, 6, 7, 9, 10, 12}},
    {{"1-2 =12"}, {4, 5, 6, 12}},
    {{"1", "3"}, {4, 7}},
};

std::string Name(const std::vector<std::string>& words) {
  std::string s;
  for (const std::string& w : words) s += (s.empty() ? "" : " ") + std::string("'") + w + "'";
  return s;
}

TEST(LeafpickPages, WordsSelectPages) {
  const Bytes input = dvitest::ReadFileBytes(Corpus("counters.dvi"));
  DviFile in;
  ASSERT_EQ(dvitest::CheckDvi(input, &in), "");
  ASSERT_EQ(in.pages.size(), 12u);
  for (const WordCase& c : kWordCases) {
    SCOPED_TRACE(Name(c.words));
    // "--" so that words beginning with '-' are operands.
    std::vector<std::string> args{"-s", "--"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    RunResult r = Pick(args, input);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<int> selected;
    for (const auto& page : CheckedDvi(ToBytes(r.out)).pages)
      for (size_t k = 0; k < in.pages.size(); ++k)
        if (in.pages[k].counts == page.counts) selected.push_back(static_cast<int>(k) + 1);
    EXPECT_EQ(selected, c.pages);
  }
}

// Rejected words give the usage text and exit status 1, before any file is
// opened; so does a word that follows a good one.
TEST(LeafpickPages, RejectedWords) {
  const char* const rejected[] = {
      "1-2-3", "5*", "*5", "**", "1even", "even5", "even-3", "odd-", "=_2", "=_", "=1.2", "=.",
      "__1", "1_", "1=", ".=2", "1::", "=1-:3", "1a", "1;2", "1\xe9", "1.2.3.4.5.6.7.8.9.10.11",
      "1.2.3.4.5.6.7.8.9.10.",
      // Numbers are kept within 32 bits, not wrapped around.
      "2147483648", "_2147483649", "99999999999", "4294967297", "1-2147483648",
  };
  for (const char* word : rejected) {
    SCOPED_TRACE(word);
    RunResult r = Pick({"--", word, Corpus("counters.dvi"), "/nonexistent/out.dvi"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, kUsage);
  }
  RunResult r = Pick({"1", "2a", Corpus("counters.dvi")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, kUsage);
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace leafpicktest
