// Page lists: which pages of a DVI file go out, in which order.
//
// A list is comma-separated items; the output holds their pages in list
// order, repeats allowed:
//   7            the 7th page of the file (position, from 1)
//   r1, r10      the last page, the 10th from the end; `last` is r1
//   3-7, 7-3     a range of positions, both ends required (each end K, rK or
//                last), ascending or descending; `all` is 1-last
//   [WORD]       the pages a page word (pagespec.h) selects, in file order;
//                commas inside the brackets belong to WORD
//   @K, @rK, @last        the K-th numbering run (pageruns.h), the K-th from
//                the end, the last
//   @K[WORD]     the pages of run K that WORD selects, WORD matched as on a
//                file holding only that run ('=' counts within the run)
//   blank        a blank page
//   ITEM:odd, ITEM:even   only the item's pages at odd/even positions of the
//                file (a blank page has none)
//   xITEM        removes every occurrence of ITEM's pages (xblank: every
//                blank page) from what the list holds so far (the items
//                before it; the ones after it are not touched)
// Empty items, spaces, upper case and open ranges are faults of the list;
// 0, r0, @0 and numbers past the end are faults of the list against a file
// ("does not exist"), found when the list is resolved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "pageruns.h"
#include "pagespec.h"

namespace dvitk {

// An output page that is blank; every other value is a position (from 1).
inline constexpr int32_t kBlankPage = 0;

// The bytes of a blank page: bop c0[4]..c9[4] p[4], eop. No page is shorter.
inline constexpr int64_t kBlankPageBytes = 46;

// The most pages a DVI file can hold: a page takes at least 46 bytes (bop
// and eop) and the format's pointers stop at 2^31 - 1.
inline constexpr size_t kMaxOutputPages = 2147483647 / kBlankPageBytes;

// A page or run number as written: K, rK (counted from the end), or last
// (r1). Values above kListNumberCap are kept as the cap (no file has so
// many pages); messages quote the text as written.
inline constexpr int64_t kListNumberCap = int64_t{1} << 40;
struct ListNumber {
  int64_t value = 0;
  bool fromEnd = false;
  size_t at = 0;      // where it is written in the list (byte offset)
  size_t length = 0;  // and its length in bytes
};

enum class ListItemKind : uint8_t {
  Pages,  // a position or a range: from..to (the same for one position)
  Word,   // [WORD] over the whole file
  Run,    // @K, perhaps with [WORD]: `from` is the run
  Blank,
};

enum class ListParity : uint8_t { Any, Odd, Even };

struct PageListsDeleter {
  void operator()(PageList* lists) const { FreePageLists(lists); }
};

struct ListItem {
  ListItemKind kind = ListItemKind::Pages;
  bool remove = false;  // written with x in front
  bool all = false;     // `all`: nothing at all in a file without pages
  ListParity parity = ListParity::Any;
  ListNumber from, to;
  std::unique_ptr<PageList, PageListsDeleter> word;  // [WORD]; null without one
};

struct ParsedPageList {
  std::string text;  // the list as written (ListNumber offsets point into it)
  std::vector<ListItem> items;
};

// A fault of the list's syntax: item number and character (both from 1, the
// character counted in the whole list; every byte outside ASCII is itself a
// fault, so bytes and characters agree up to the first), the item as
// written, and what is wrong ("is incomplete", "has a space", ...).
struct PageListSyntaxError {
  int64_t item = 0;
  size_t character = 0;
  size_t itemAt = 0;  // where the item begins in the list (byte offset)
  std::string itemText;
  std::string what;
};

// Which items a list may hold.
enum class ListGrammar : uint8_t {
  Full,       // every item
  Positions,  // positions and ranges (K, rK, last, all, K-L) and :odd/:even;
              // blank, x, brackets and runs are faults ("is not a position")
};

// Parses a list. False with *error filled when it does not parse. Running
// out of memory throws std::bad_alloc.
bool ParsePageList(const char* text, ParsedPageList* out, PageListSyntaxError* error,
                   ListGrammar grammar = ListGrammar::Full);

// "bad page list 'TEXT': item N 'ITEM' WHAT (character C)"; control
// characters in TEXT and ITEM are shown as \xNN, and of a long TEXT or
// ITEM at most 60 characters around the fault (shown.h).
std::string FormatPageListSyntaxError(const char* text, const PageListSyntaxError& error);

// What a list is resolved against.
struct PageTable {
  int32_t pageCount = 0;
  std::span<const NumberRun> runs;
  // \count0..\count9 of page `position` (1..pageCount); needed only by
  // lists with [WORD] items.
  std::function<const int32_t*(int32_t position)> counters;
  // The length in bytes of page `position`, bop to eop; without it pages
  // count no bytes (blank pages kBlankPageBytes).
  std::function<int64_t(int32_t position)> length;
  // The most output pages a list may give, and the most bytes its pages
  // may take.
  size_t limit = kMaxOutputPages;
  int64_t byteLimit = INT64_MAX;
};

enum class ListFault : uint8_t {
  NoSuchPage,       // `number` is a page the file does not have
  NoSuchRun,        // `number` is a run the file does not have
  NothingSelected,  // the output would be empty
  TooManyPages,     // the output would pass the table's limit
  TooManyBytes,     // the output's pages would pass the table's byte limit
};

struct PageListResolveError {
  ListFault fault = ListFault::NothingSelected;
  std::string number;  // the page or run as written: "140", "r0", "last"
  int64_t have = 0;    // pages or runs the file has; the limit for TooManyPages and TooManyBytes
};

// What a list's output comes to: its pages, and the bytes they take.
struct ListSize {
  int64_t pages = 0;
  int64_t bytes = 0;
};

// The output sequence of a list against a file: positions and kBlankPage.
// False with *error filled when a page or run does not exist (the first
// the list names), when the output would be empty, or pass the table's
// limits; the size is worked out first, so that a list past them is
// refused before anything is allocated for it. *size (when given) gets the
// output's size; the time taken grows with the items and the output's
// pages (and for a word item with the pages of its range), not with their
// product.
bool ResolvePageList(const ParsedPageList& list, const PageTable& table, std::vector<int32_t>* out,
                     PageListResolveError* error, ListSize* size = nullptr);

// The positions a (ListGrammar::Positions) list names, sorted, each once,
// without position 1: where a split starts its second and later parts. An
// empty result is no error.
bool ResolveSplitPositions(const ParsedPageList& list, const PageTable& table,
                           std::vector<int32_t>* out, PageListResolveError* error);

// "page 140 does not exist: FILE has 135 pages", "run 4 does not exist: FILE
// has 3 numbering runs", "no pages selected", "the page list selects more
// than N pages", "the page list's pages pass N bytes".
std::string FormatPageListResolveError(const PageListResolveError& error, const char* fileName);

}  // namespace dvitk
