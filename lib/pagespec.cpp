// Page words: parsing and matching.

#include "pagespec.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace dvitk {
namespace {

bool IsSeparator(int c) { return c == ' ' || c == '\t' || c == ','; }

// End of a counter pattern: end of the word, '.', or a separator.
bool IsTerminator(int c) { return c == '\0' || c == '.' || IsSeparator(c); }

// The new list goes in front, so the chain holds specifications in the reverse of their parsing
// order. When allocation fails, *lists is left as it was.
bool StorePageList(PageList** lists, const CounterTest* tests, int count, bool absolute) {
  auto* pl = static_cast<PageList*>(std::malloc(sizeof(PageList)));
  if (pl == nullptr) return false;
  pl->count = static_cast<int16_t>(count);
  pl->absolute = absolute;
  std::memcpy(pl->tests, tests, sizeof(CounterTest) * static_cast<size_t>(count));
  pl->next = *lists;
  *lists = pl;
  return true;
}

bool TestPasses(const CounterTest& t, int64_t v) {
  switch (t.kind) {
    case CT_BOTH: return t.low <= v && v <= t.high;
    case CT_LOW: return v >= t.low;
    case CT_HIGH: return v <= t.high;
    case CT_ANY: return true;
    // On a negative value the low bit still gives parity in two's complement: -3 & 1 is 1, so -3
    // is odd.
    case CT_EVEN: return (v & 1) == 0;
    case CT_ODD: return (v & 1) != 0;
    default: return false;  // ParsePages stores no other kind
  }
}

}  // namespace

void FreePageLists(PageList* lists) {
  while (lists != nullptr) {
    PageList* next = lists->next;
    std::free(lists);
    lists = next;
  }
}

bool IsEvenOdd(const char* text) {
  // The word must end right after "even" or "odd": "evens" is not one, while "even.3" and "odd,"
  // are.
  if (std::strncmp(text, "even", 4) == 0) return IsTerminator(text[4]);
  if (std::strncmp(text, "odd", 3) == 0) return IsTerminator(text[3]);
  return false;
}

int ParsePages(PageList** lists, const char* word, size_t* faultAt) {
  CounterTest tests[10] = {};
  int i = 0;                  // index of the current counter
  bool absolute = false;
  bool rangeSeen = false;     // '-' or ':' met in this counter
  bool numberStarted = false;
  bool negative = false;
  int64_t value = 0;          // the number being read, always within 32 bits
  bool even = false, odd = false, lowSet = false, highSet = false;

  const char* p = word;
  auto reject = [&] {
    if (faultAt != nullptr) *faultAt = static_cast<size_t>(p - word);
    return PP_REJECTED;
  };
  for (;;) {
    int c = static_cast<unsigned char>(*p);
    // Between specifications (nothing read yet but perhaps '=').
    if (i == 0 && !numberStarted && !rangeSeen) {
      if (c == '\0') return PP_OK;
      if (IsSeparator(c)) {
        ++p;
        continue;
      }
    }
    // "even" and "odd" fill a whole pattern: "3even" or "-even" is rejected. Afterwards c is the
    // terminator that IsEvenOdd checked, so control falls through to the end of the counter.
    if ((c == 'e' || c == 'o') && IsEvenOdd(p)) {
      if (numberStarted || rangeSeen) return reject();
      if (c == 'e') {
        even = true;
        p += 4;
      } else {
        odd = true;
        p += 3;
      }
      c = static_cast<unsigned char>(*p);
    } else if (c == '_') {
      // '_' starts a negative number at 0, and later digits are subtracted: "_12" goes 0, -1, -12.
      // It is refused inside an absolute specification and after digits.
      if (numberStarted || absolute) return reject();
      numberStarted = true;
      negative = true;
      value = 0;
      ++p;
      continue;
    } else if (c == '=') {
      if (numberStarted || rangeSeen || i != 0) return reject();
      absolute = true;
      negative = false;
      value = 0;
      ++p;
      continue;
    } else if (c >= '0' && c <= '9') {
      int d = c - '0';
      if (!numberStarted) {
        numberStarted = true;
        negative = false;
        value = d;
      } else {
        value = negative ? value * 10 - d : value * 10 + d;
      }
      // This check runs after every digit, so value never leaves 32 bits and the next
      // multiplication by 10 cannot overflow 64 bits.
      if (value > INT32_MAX || value < INT32_MIN) return reject();  // no wrapping around
      ++p;
      continue;
    } else if (c == '-' || c == ':') {
      // A counter takes one range mark. A bound before it becomes low, so "-5" sets only high
      // (CT_HIGH) and "3-" only low (CT_LOW).
      if (rangeSeen) return reject();
      if (numberStarted) {
        tests[i].low = static_cast<int32_t>(value);
        lowSet = true;
      }
      rangeSeen = true;
      numberStarted = false;
      ++p;
      continue;
    } else if (c == '*') {
      // '*' must stand alone, with nothing before it and a terminator right after. It sets no
      // bound and so gives CT_ANY.
      if (numberStarted || rangeSeen) return reject();
      ++p;
      c = static_cast<unsigned char>(*p);
      if (!IsTerminator(c)) return reject();
    } else if (IsTerminator(c)) {
      // A lone number sets both bounds, so "7" becomes low = high = 7 with CT_BOTH.
      if (numberStarted) {
        tests[i].high = static_cast<int32_t>(value);
        highSet = true;
        if (!rangeSeen) {
          tests[i].low = tests[i].high;
          lowSet = true;
        }
      }
    } else {
      return reject();
    }

    // End of the counter; p points at its terminator c.
    CounterTest& t = tests[i];
    if (even)
      t.kind = CT_EVEN;
    else if (odd)
      t.kind = CT_ODD;
    else if (lowSet && highSet)
      t.kind = CT_BOTH;
    else if (lowSet)
      t.kind = CT_LOW;
    else if (highSet)
      t.kind = CT_HIGH;
    else
      t.kind = CT_ANY;
    // An absolute specification allows one pattern, so '.' after it is a fault. An eleventh
    // counter is also rejected, because tests has ten slots.
    if (c == '.') {
      if (absolute) return reject();
      if (++i == 10) return reject();
    } else {
      // A blank, tab, comma or the end completes a specification holding i + 1 tests. Its tests
      // are copied, so tests can be reused for the next one.
      if (!StorePageList(lists, tests, i + 1, absolute)) return PP_NO_MEMORY;
      i = 0;
      absolute = false;
      if (c == '\0') return PP_OK;
    }
    // Per-counter state is reset here, and ++p steps past the terminator.
    rangeSeen = numberStarted = false;
    even = odd = lowSet = highSet = false;
    ++p;
  }
}

// A page is selected when all tests of any one specification pass. An empty chain selects nothing.
// An absolute list holds one test, and it is applied to the position.
bool PageIsSelected(const PageList* lists, const int32_t count[10], int64_t absolute) {
  for (const PageList* pl = lists; pl != nullptr; pl = pl->next) {
    bool passes = true;
    for (int k = 0; k < pl->count && passes; ++k)
      passes = TestPasses(pl->tests[k], pl->absolute ? absolute : count[k]);
    if (passes) return true;
  }
  return false;
}

int FormatCounters(char* buf, const int32_t count[10]) {
  // [c0, then .ck for every nonzero ck, with the zeros between shown as .0;
  // zeros after the last nonzero counter are left out.
  size_t size = kCounterTextMax;
  // At most ten numbers of up to 11 characters each, plus a bracket and dots, is 120 bytes. That
  // fits kCounterTextMax, so length never passes size.
  int length = std::snprintf(buf, size, "[%ld", static_cast<long>(count[0]));
  int zeros = 0;
  for (int k = 1; k < 10; ++k) {
    if (count[k] == 0) {
      ++zeros;
      continue;
    }
    for (; zeros > 0; --zeros) length += std::snprintf(buf + length, size - length, ".0");
    length += std::snprintf(buf + length, size - length, ".%ld", static_cast<long>(count[k]));
  }
  return length;
}

}  // namespace dvitk
