// Page lists: every kind of item resolved against a small book, the faults
// of syntax with their item and character, the faults against a file, the
// output limit, and the positions-only grammar of a split.
#include "pagelist.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace dvitk {
namespace {

// A book of 12 pages numbered as LaTeX numbers them: front matter 1-3, main
// matter 1-6 (\count1 the chapter: 1,1,2,2,3,3), an appendix 1-3 (\count1 9).
//   position: 1 2 3 | 4 5 6 7 8 9 | 10 11 12
struct Book {
  // Each page's ten counters: \count0 and \count1 come from the tables below, and the other eight
  // are zero because the braced initializer sets only the first two elements.
  std::vector<std::array<int32_t, 10>> counts;
  // The numbering runs found from \count0 alone, positions 1-3, 4-9 and 10-12; a run item such as
  // @2 resolves against these.
  std::vector<NumberRun> runs;
  Book() {
    const int32_t c0[] = {1, 2, 3, 1, 2, 3, 4, 5, 6, 1, 2, 3};
    const int32_t c1[] = {0, 0, 0, 1, 1, 2, 2, 3, 3, 9, 9, 9};
    for (int i = 0; i < 12; ++i) counts.push_back({c0[i], c1[i]});
    // The runs break where \count0 falls back: 3 then 1 at position 4, and 6 then 1 at position
    // 10, which gives three runs.
    runs = FindNumberRuns(std::vector<int32_t>(std::begin(c0), std::end(c0)));
  }
  // Page p takes 100 + p bytes.
  PageTable Table(size_t limit = kMaxOutputPages, int64_t byteLimit = INT64_MAX) const {
    // Each call builds a fresh table, so a test can set its own page limit or byte limit without
    // touching the others.
    PageTable t;
    t.pageCount = static_cast<int32_t>(counts.size());
    t.runs = runs;
    // The lambda captures this, so the table is only usable while the Book lives; positions are
    // 1-based, hence p - 1, and at() throws on a position outside 1 to 12.
    t.counters = [this](int32_t p) { return counts.at(static_cast<size_t>(p - 1)).data(); };
    // Page p weighs 100 + p bytes, so pages 1 to 3 weigh 101 + 102 + 103 = 306; the byte-limit
    // cases below rest on this.
    t.length = [](int32_t p) { return int64_t{100 + p}; };
    // limit caps how many pages the output holds, and byteLimit caps the sum of their lengths.
    t.limit = limit;
    t.byteLimit = byteLimit;
    return t;
  }
};

// The list parsed (or its syntax error) and resolved: the output as
// "3,2,b" (b a blank page), or the message of the fault.
std::string Resolve(const std::string& text, const PageTable& table,
                    ListGrammar grammar = ListGrammar::Full) {
  ParsedPageList list;
  PageListSyntaxError syntax;
  // A syntax error ends the call before any resolution, and its message quotes the whole list
  // text.
  if (!ParsePageList(text.c_str(), &list, &syntax, grammar))
    return FormatPageListSyntaxError(text.c_str(), syntax);
  std::vector<int32_t> out;
  PageListResolveError fault;
  // The Full grammar takes every kind of item; the Positions grammar goes through the split
  // resolver, which accepts only positions and ranges.
  bool ok = grammar == ListGrammar::Full ? ResolvePageList(list, table, &out, &fault)
                                         : ResolveSplitPositions(list, table, &out, &fault);
  if (!ok) return FormatPageListResolveError(fault, "book.dvi");
  std::string s;
  // kBlankPage in the output stands for an inserted blank page and is shown as "b".
  for (int32_t p : out) s += (s.empty() ? "" : ",") + (p == kBlankPage ? "b" : std::to_string(p));
  return s;
}

// One list text and the output it must give, or the message of the fault it must raise.
struct Case {
  const char* list;
  const char* expected;
};

TEST(PageList, EachKindOfItem) {
  // Worked examples: @2:odd takes run 2 (positions 4-9) and keeps its odd positions 5, 7 and 9.
  // [5-10] matches \count0 from 5 to 10, which are positions 8 and 9. For last-1,x3-12:odd,x10-4,
  // the first item gives 12 down to 1, the second removes 3, 5, 7, 9 and 11, and the third removes
  // 4, 6, 8 and 10, which leaves 12,2,1.
  const Case cases[] = {
      // Positions, from the end, ranges both ways.
      {"7", "7"},
      {"r1", "12"},
      {"last", "12"},
      {"r10", "3"},
      {"3-7", "3,4,5,6,7"},
      {"7-3", "7,6,5,4,3"},
      {"r3-last", "10,11,12"},
      {"last-10", "12,11,10"},
      {"all", "1,2,3,4,5,6,7,8,9,10,11,12"},
      {"5,5,1", "5,5,1"},
      {"007", "7"},
      // Parity of positions in the file, whatever the item.
      {"all:even", "2,4,6,8,10,12"},
      {"last-1:even", "12,10,8,6,4,2"},
      {"3-7:odd", "3,5,7"},
      {"@2:odd", "5,7,9"},
      // Page words, in file order, with their commas.
      {"[2]", "2,5,11"},
      {"[*.2]", "6,7"},
      {"[5-10]", "8,9"},
      {"[=3]", "3"},
      {"[2,3]", "2,3,5,6,11,12"},
      {"[=2,=1]", "1,2"},
      {"[7-3],1", "1"},
      {"[2]:odd", "5,11"},
      // Numbering runs, and words matched within a run.
      {"@1", "1,2,3"},
      {"@r1", "10,11,12"},
      {"@last", "10,11,12"},
      {"@2[=1]", "4"},
      {"@2[1-3]", "4,5,6"},
      {"@2[2]", "5"},
      {"@3[=2-3]", "11,12"},
      {"@2[*.2]:even", "6"},
      // Blank pages.
      {"blank", "b"},
      {"1,blank,2", "1,b,2"},
      {"blank:odd,1", "1"},
      {"1,blank,blank,xblank,2,blank", "1,2,b"},
      {"blank,xblank:even", "b"},
      // Removal of every occurrence, from what the list holds so far.
      {"all,x1", "2,3,4,5,6,7,8,9,10,11,12"},
      {"all,x@1", "4,5,6,7,8,9,10,11,12"},
      {"all,x1-10:odd", "2,4,6,8,10,11,12"},
      {"1,1,2,x1", "2"},
      {"x1,1", "1"},
      {"1-5,x2,x4,3", "1,3,5,3"},
      {"all,x[2]", "1,3,4,6,7,8,9,10,12"},
      {"all,x@2[=1]", "1,2,3,5,6,7,8,9,10,11,12"},
      {"all,xall,5", "5"},
      {"all,x1-5,x3-8:even,x2,x12-12", "7,9,10,11"},
      {"last-1,x3-12:odd,x10-4", "12,2,1"},
      // Removals of parts of what earlier removals left, and items after them.
      {"last-1,x2-11:even,x5", "12,11,9,7,3,1"},
      {"all:even,x1-12:odd,x4-8,all:odd,x12", "2,10,1,3,5,7,9,11"},
      {"12-1:odd,x[2],x@1", "9,7"},
      {"x1-12,all,x1-12,5", "5"},
      {"3-9,x5,9-3,x4,x6,4-6", "3,7,8,9,9,8,7,5,3,4,5,6"},
      {"@2,@2[=2-3]:odd,x@2[2-3],@2[=1]", "4,7,8,9,4"},
  };
  Book book;
  // A single table serves every case, because resolution only reads it.
  PageTable table = book.Table();
  for (const Case& c : cases) EXPECT_EQ(Resolve(c.list, table), c.expected) << c.list;
}

// Characters are counted from 1 over the whole list text. An incomplete item points one past its
// end: in [1,2],3- the second item ends at character 8, so the fault is at 9. A comma inside
// brackets belongs to the page word and does not start a new item.
TEST(PageList, FaultsOfSyntaxNameTheItemAndCharacter) {
  const Case cases[] = {
      {"3-,x", "item 1 '3-' is incomplete (character 3)"},
      {"1,,2", "item 2 '' is empty (character 3)"},
      {"1,", "item 2 '' is empty (character 3)"},
      {"", "item 1 '' is empty (character 1)"},
      {"-3", "item 1 '-3' has an unexpected '-' (character 1)"},
      {"1, 2", "item 2 ' 2' has a space (character 3)"},
      {"Last", "item 1 'Last' has an upper-case letter (character 1)"},
      {"r1-lAst", "item 1 'r1-lAst' has an upper-case letter (character 5)"},
      {"odd", "item 1 'odd' has an unexpected 'odd' (character 1)"},
      {"3:odds", "item 1 '3:odds' has an unexpected 'odds' (character 3)"},
      {"3:", "item 1 '3:' is incomplete (character 3)"},
      {"3:odd:even", "item 1 '3:odd:even' has an unexpected ':' (character 6)"},
      {"x", "item 1 'x' is incomplete (character 2)"},
      {"xx1", "item 1 'xx1' has an unexpected 'x' (character 2)"},
      {"r", "item 1 'r' is incomplete (character 2)"},
      {"r-3", "item 1 'r-3' has an unexpected '-' (character 2)"},
      {"rx", "item 1 'rx' has an unexpected 'rx' (character 1)"},
      {"@", "item 1 '@' is incomplete (character 2)"},
      {"@2-3", "item 1 '@2-3' has an unexpected '-' (character 3)"},
      {"1-2-3", "item 1 '1-2-3' has an unexpected '-' (character 4)"},
      {"3-all", "item 1 '3-all' has an unexpected 'all' (character 3)"},
      {"blank3", "item 1 'blank3' has an unexpected '3' (character 6)"},
      {"lastx", "item 1 'lastx' has an unexpected 'lastx' (character 1)"},
      {"[1,2", "item 1 '[1,2' is incomplete (character 5)"},
      {"[1,2],3-", "item 2 '3-' is incomplete (character 9)"},
      {"[]", "item 1 '[]' has an empty page word (character 2)"},
      {"[,]", "item 1 '[,]' has an empty page word (character 3)"},
      {"[1x]", "item 1 '[1x]' has a bad page word (character 3)"},
      {"@2[3", "item 1 '@2[3' is incomplete (character 5)"},
      {"5,[1 2]", "item 2 '[1 2]' has a space (character 5)"},
      {"3[1]", "item 1 '3[1]' has an unexpected '[' (character 2)"},
      {"1]", "item 1 '1]' has an unexpected ']' (character 2)"},
  };
  Book book;
  for (const Case& c : cases)
    EXPECT_EQ(Resolve(c.list, book.Table()), "bad page list '" + std::string(c.list) + "': " + c.expected)
        << c.list;
}

// The tab at character 4 is shown as \x09 in both the list and the item, while the two bytes of é
// are echoed unchanged.
TEST(PageList, FaultMessagesCountCharactersAndShowControlCharacters) {
  Book book;
  EXPECT_EQ(Resolve("1,\xc3\xa9", book.Table()),
            "bad page list '1,\xc3\xa9': item 2 '\xc3\xa9' has an unexpected character (character 3)");
  EXPECT_EQ(Resolve("1,2\t", book.Table()),
            "bad page list '1,2\\x09': item 2 '2\\x09' has an unexpected character (character 4)");
}

TEST(PageList, FaultsAgainstTheFile) {
  // An out-of-range item is named as written, whether r13 or a number too large for any integer.
  // An empty result is a fault of its own: [99] matches no page, position 4 is not odd, and 1,x1
  // removes all that was selected.
  const Case cases[] = {
      {"13", "page 13 does not exist: book.dvi has 12 pages"},
      {"0", "page 0 does not exist: book.dvi has 12 pages"},
      {"r0", "page r0 does not exist: book.dvi has 12 pages"},
      {"r13-1", "page r13 does not exist: book.dvi has 12 pages"},
      {"3-99999999999999999999", "page 99999999999999999999 does not exist: book.dvi has 12 pages"},
      {"1,x13", "page 13 does not exist: book.dvi has 12 pages"},
      {"@0", "run 0 does not exist: book.dvi has 3 numbering runs"},
      {"@r4[1]", "run r4 does not exist: book.dvi has 3 numbering runs"},
      {"[99]", "no pages selected"},
      {"blank:even", "no pages selected"},
      {"4:odd", "no pages selected"},
      {"1,x1", "no pages selected"},
  };
  Book book;
  for (const Case& c : cases) EXPECT_EQ(Resolve(c.list, book.Table()), c.expected) << c.list;
}

TEST(PageList, FilesWithOnePageAndWithNone) {
  // A default-constructed table stands for a file with no pages and no runs: all selects nothing,
  // while a blank page can still be output.
  PageTable none;
  EXPECT_EQ(Resolve("all", none), "no pages selected");
  EXPECT_EQ(Resolve("all,blank", none), "b");
  EXPECT_EQ(Resolve("last", none), "page last does not exist: book.dvi has 0 pages");
  EXPECT_EQ(Resolve("@1", none), "run 1 does not exist: book.dvi has 0 numbering runs");
  const NumberRun run[] = {{1, 1}};
  PageTable one;
  one.pageCount = 1;
  one.runs = run;
  // The messages switch to the singular for one page and one run.
  EXPECT_EQ(Resolve("2", one), "page 2 does not exist: book.dvi has 1 page");
  EXPECT_EQ(Resolve("@2", one), "run 2 does not exist: book.dvi has 1 numbering run");
}

// The limits hold for the output as a whole, what later x items remove
// taken off: pages, and the bytes of the pages (100 + p for page p here, 46
// for a blank page).
TEST(PageList, OutputLimitsHoldForTheWholeOutput) {
  Book book;
  // With a limit of 5, exactly five pages pass, but 1-5,blank fails because a blank page counts
  // toward the limit. all,x1-10 passes a limit of 2 because the limit is checked on what remains
  // after removals.
  EXPECT_EQ(Resolve("1-5", book.Table(5)), "1,2,3,4,5");
  EXPECT_EQ(Resolve("all:odd,x1,x3,2,4", book.Table(6)), "5,7,9,11,2,4");
  EXPECT_EQ(Resolve("4-6:odd", book.Table(1)), "5");
  EXPECT_EQ(Resolve("5-8:even", book.Table(2)), "6,8");
  EXPECT_EQ(Resolve("all,x1-10", book.Table(2)), "11,12");
  EXPECT_EQ(Resolve("all", book.Table(5)), "the page list selects more than 5 pages");
  EXPECT_EQ(Resolve("1-5,blank", book.Table(5)), "the page list selects more than 5 pages");
  EXPECT_EQ(Resolve("1-4,[2]", book.Table(5)), "the page list selects more than 5 pages");
  // 101 + 102 + 103 = 306 bytes, so a limit of 306 passes and 305 fails.
  EXPECT_EQ(Resolve("1-3", book.Table(kMaxOutputPages, 306)), "1,2,3");
  EXPECT_EQ(Resolve("1-3", book.Table(kMaxOutputPages, 305)), "the page list's pages pass 305 bytes");
  // A blank page weighs 46 bytes, so 101 + 46 + 46 = 193 fits a limit of 193 but not 192.
  EXPECT_EQ(Resolve("1,blank,blank", book.Table(kMaxOutputPages, 193)), "1,b,b");
  EXPECT_EQ(Resolve("1,blank,blank", book.Table(kMaxOutputPages, 192)), "the page list's pages pass 192 bytes");
  // Page 12 listed twice weighs 2 × 112 = 224 bytes, once x1-11 has removed the other pages.
  EXPECT_EQ(Resolve("all,all,x1-11", book.Table(kMaxOutputPages, 224)), "12,12");
  // The size comes with the pages.
  ParsedPageList list;
  PageListSyntaxError syntax;
  ASSERT_TRUE(ParsePageList("3,blank,x3,12", &list, &syntax));
  std::vector<int32_t> out;
  PageListResolveError fault;
  ListSize size;
  // The optional ListSize out-parameter reports the count and weight of the final output.
  ASSERT_TRUE(ResolvePageList(list, book.Table(), &out, &fault, &size));
  EXPECT_EQ(size.pages, 2);
  // Page 3 is removed by x3, leaving the blank page (46 bytes) and page 12 (112 bytes).
  EXPECT_EQ(size.bytes, 46 + 112);
}

TEST(PageList, SplitPositionsAreSortedOnceWithoutTheFirst) {
  // The positions are deduplicated, sorted, and position 1 is dropped: 5,1,3,5,r1 becomes
  // 1,3,5,12, which leaves 3,5,12. A list of only 1 therefore gives an empty result rather than a
  // fault. Parity and from-end forms are accepted, but blank, removals, page words and runs are
  // rejected as not positions.
  const Case cases[] = {
      {"5,1,3,5,r1", "3,5,12"},
      {"1", ""},
      {"all:odd", "3,5,7,9,11"},
      {"last-10", "10,11,12"},
      {"2-6:even,all:even,r3-r1,4", "2,4,6,8,10,11,12"},
      {"13", "page 13 does not exist: book.dvi has 12 pages"},
      {"blank", "bad page list 'blank': item 1 'blank' is not a position (character 1)"},
      {"2,x3", "bad page list '2,x3': item 2 'x3' is not a position (character 3)"},
      {"[1]", "bad page list '[1]': item 1 '[1]' is not a position (character 1)"},
      {"@1", "bad page list '@1': item 1 '@1' is not a position (character 1)"},
      {"3-", "bad page list '3-': item 1 '3-' is incomplete (character 3)"},
  };
  Book book;
  for (const Case& c : cases)
    EXPECT_EQ(Resolve(c.list, book.Table(), ListGrammar::Positions), c.expected) << c.list;
}

TEST(PageList, ParsedItemsKeepWhatWasWritten) {
  ParsedPageList list;
  PageListSyntaxError error;
  // The first item combines a removal, a from-end start, a last end and a parity; the second is a
  // run with a page word.
  ASSERT_TRUE(ParsePageList("xr10-last:even,@2[*.3]", &list, &error));
  ASSERT_EQ(list.items.size(), 2u);
  const ListItem& a = list.items[0];
  EXPECT_EQ(a.kind, ListItemKind::Pages);
  EXPECT_TRUE(a.remove);
  EXPECT_EQ(a.parity, ListParity::Even);
  EXPECT_TRUE(a.from.fromEnd);
  EXPECT_EQ(a.from.value, 10);
  // at and length index into list.text, so each bound's original spelling can be recovered, for
  // example to echo it in a fault.
  EXPECT_EQ(list.text.substr(a.from.at, a.from.length), "r10");
  EXPECT_EQ(list.text.substr(a.to.at, a.to.length), "last");
  const ListItem& b = list.items[1];
  EXPECT_EQ(b.kind, ListItemKind::Run);
  EXPECT_EQ(b.from.value, 2);
  ASSERT_NE(b.word, nullptr);
  // \count0 is 5 and \count1 is 3, which *.3 matches whatever the first counter is.
  int32_t chapter3[10] = {5, 3};
  EXPECT_TRUE(PageIsSelected(b.word.get(), chapter3, 1));
}

}  // namespace
}  // namespace dvitk
