// Page words: parsing any word, matching pages against what it stored, and
// the page echo's counter text.
//
// Input: the word, a newline, then pages of 44 bytes each (ten counters and
// the page's position, big-endian).
#include <cinttypes>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "pagespec.h"

namespace {

using namespace dvitk;

struct Page {
  int32_t count[10];
  int64_t absolute;
};

void FreeLists(PageList* pl) {
  while (pl != nullptr) {
    PageList* next = pl->next;
    std::free(pl);
    pl = next;
  }
}

// Parses word; the lists stored (null when none) and the result.
PageList* Parse(const std::string& word, int* result, size_t* faultAt) {
  PageList* lists = nullptr;
  *faultAt = SIZE_MAX;
  *result = ParsePages(&lists, word.c_str(), faultAt);
  return lists;
}

std::string Describe(const PageList* pl) {
  std::string s;
  for (; pl != nullptr; pl = pl->next) {
    s += pl->absolute ? "=" : "";
    for (int k = 0; k < pl->count; ++k)
      s += std::to_string(pl->tests[k].kind) + ":" + std::to_string(pl->tests[k].low) + ":" +
           std::to_string(pl->tests[k].high) + (k + 1 < pl->count ? "." : "");
    s += " ";
  }
  return s;
}

// One counter test, written out from the kinds' meanings.
bool Passes(const CounterTest& t, int64_t v) {
  switch (t.kind) {
    case CT_BOTH: return v >= t.low && v <= t.high;
    case CT_LOW: return v >= t.low;
    case CT_HIGH: return v <= t.high;
    case CT_ANY: return true;
    case CT_EVEN: return v % 2 == 0;
    case CT_ODD: return v % 2 != 0;
  }
  return false;
}

bool Selected(const PageList* lists, const Page& page) {
  for (const PageList* pl = lists; pl != nullptr; pl = pl->next) {
    bool all = true;
    for (int k = 0; k < pl->count; ++k)
      all = all && Passes(pl->tests[k], pl->absolute ? page.absolute : page.count[k]);
    if (all) return true;
  }
  return false;
}

void CheckCounterText(const Page& page) {
  char buf[kCounterTextMax];
  int length = FormatCounters(buf, page.count);
  FUZZ_CHECK(length > 0 && static_cast<size_t>(length) < kCounterTextMax, std::to_string(length));
  FUZZ_CHECK(std::strlen(buf) == static_cast<size_t>(length), buf);
  FUZZ_CHECK(buf[0] == '[', buf);
  // Reading the text back gives the counters, with the zeros after the last
  // one shown left out.
  const char* p = buf + 1;
  for (int k = 0; k < 10; ++k) {
    if (*p == '\0') {
      FUZZ_CHECK(k > 0 && page.count[k] == 0, buf);
      continue;
    }
    char* end;
    long long v = std::strtoll(p, &end, 10);
    FUZZ_CHECK(end != p && v == page.count[k], buf);
    p = end;
    FUZZ_CHECK(*p == '.' || *p == '\0', buf);
    if (*p == '.') ++p;
  }
  FUZZ_CHECK(*p == '\0', buf);
  FUZZ_CHECK(length == 2 || buf[length - 1] != '0' || buf[length - 2] != '.', buf);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  std::string word = in.Until('\n');
  word = word.c_str();  // the word ends at its first NUL, as an argument would

  std::vector<Page> pages;
  while (!in.Empty() && pages.size() < 32) {
    Page p;
    for (int32_t& c : p.count) c = static_cast<int32_t>(in.U32());
    p.absolute = in.U32();
    pages.push_back(p);
  }
  const Page fixed[] = {{{0}, 1}, {{1, 2, 3}, 2}, {{-1, 0, 0, 0, 0, 0, 0, 0, 0, 7}, 3},
                        {{INT32_MIN, INT32_MAX}, 4294967295LL}};
  pages.insert(pages.end(), std::begin(fixed), std::end(fixed));

  int result;
  size_t faultAt;
  PageList* lists = Parse(word, &result, &faultAt);
  FUZZ_CHECK(result == PP_OK || result == PP_REJECTED, std::to_string(result));
  if (result == PP_REJECTED) FUZZ_CHECK(faultAt <= word.size(), std::to_string(faultAt));
  for (const PageList* pl = lists; pl != nullptr; pl = pl->next) {
    FUZZ_CHECK(pl->count >= 1 && pl->count <= 10, Describe(lists));
    FUZZ_CHECK(!pl->absolute || pl->count == 1, Describe(lists));
    for (int k = 0; k < pl->count; ++k)
      FUZZ_CHECK(pl->tests[k].kind >= CT_BOTH && pl->tests[k].kind <= CT_ODD, Describe(lists));
  }

  // The same word always gives the same lists.
  int again;
  size_t faultAgain;
  PageList* second = Parse(word, &again, &faultAgain);
  FUZZ_CHECK(again == result && faultAgain == faultAt && Describe(second) == Describe(lists), word);
  FreeLists(second);

  for (const Page& page : pages) {
    FUZZ_CHECK(PageIsSelected(lists, page.count, page.absolute) == Selected(lists, page), Describe(lists));
    CheckCounterText(page);
  }

  // A word of two specifications selects what either selects alone (unless
  // the first part ends in '=', which applies to the pattern after the comma).
  size_t comma = word.find(',');
  size_t lastUsed = word.find_last_not_of(" \t", comma == std::string::npos ? 0 : comma - 1);
  bool equalsCarries = comma != std::string::npos && comma > 0 && lastUsed != std::string::npos &&
                       word[lastUsed] == '=';
  if (result == PP_OK && comma != std::string::npos && !equalsCarries) {
    int r1, r2;
    size_t f1, f2;
    PageList* a = Parse(word.substr(0, comma), &r1, &f1);
    PageList* b = Parse(word.substr(comma + 1), &r2, &f2);
    if (r1 == PP_OK && r2 == PP_OK && a != nullptr && b != nullptr)
      for (const Page& page : pages)
        FUZZ_CHECK(PageIsSelected(lists, page.count, page.absolute) ==
                       (PageIsSelected(a, page.count, page.absolute) ||
                        PageIsSelected(b, page.count, page.absolute)),
                   word);
    FreeLists(a);
    FreeLists(b);
  }

  (void)IsEvenOdd(word.c_str());
  FreeLists(lists);
  return 0;
}
