// Page words: the page specifications leafpick's operands hold, parsed into
// lists of counter tests, and the test of one page against them.
//
// A word holds specifications separated by blanks, tabs or commas; a
// specification is up to ten counter patterns separated by '.', the first
// optionally preceded by '=' (absolute: the page's position in the input,
// one pattern only). A pattern is empty or '*' (any), "even", "odd", a
// number, or a range [number](-|:)[number]; '_' is the minus sign.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dvitk {

// The test on one counter.
enum CounterKind : int16_t {
  CT_BOTH = 0,  // low <= v <= high
  CT_LOW = 1,   // v >= low
  CT_HIGH = 2,  // v <= high
  CT_ANY = 3,   // always
  CT_EVEN = 4,  // v even
  CT_ODD = 5,   // v odd
};

struct CounterTest {
  int16_t kind;
  int32_t low;
  int32_t high;
};

// One stored page specification: up to ten counter tests, or with `absolute`
// one test of the page's position in the input.
struct PageList {
  PageList* next;  // the list stored before this one
  int16_t count;   // tests in use, 1..10
  bool absolute;
  CounterTest tests[10];
};

// Results of ParsePages.
inline constexpr int PP_OK = 0;         // the whole word is accepted
inline constexpr int PP_REJECTED = -1;  // a fault in the word
inline constexpr int PP_NO_MEMORY = -2; // a list could not be allocated

// Parses every page specification of one word and puts each complete one in
// front of *lists. Specifications completed before a fault stay stored. On
// PP_REJECTED, *faultAt (when not null) is the offset in the word of the
// byte where the fault was found (the word's length for a fault at its end).
int ParsePages(PageList** lists, const char* word, size_t* faultAt = nullptr);

// Frees every list of a chain ParsePages stored (null does nothing).
void FreePageLists(PageList* lists);

// True when text begins with the word "even" or "odd" standing alone
// (followed by the end, '.', a blank, a tab or a comma).
bool IsEvenOdd(const char* text);

// True when a specification of lists selects the page with counters
// count[0..9] at position `absolute` (from 1) in its file.
bool PageIsSelected(const PageList* lists, const int32_t count[10], int64_t absolute);

// The page's counters as the page echo shows them: "[c0", then ".ck" for
// every counter up to the last nonzero one (no closing bracket). Returns the
// length written; buf must hold at least kCounterTextMax bytes.
inline constexpr size_t kCounterTextMax = 128;
int FormatCounters(char* buf, const int32_t count[10]);

}  // namespace dvitk
