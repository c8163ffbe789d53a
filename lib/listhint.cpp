// Hints for page lists in other tools' habits.

#include "listhint.h"

#include <vector>

namespace dvitk {
namespace {

// The habits, one bit each, in the order their explanations are given.
enum Habit : unsigned {
  // Bit n of a habits mask is explained by kWhy[n], so HintForList joins the explanations by
  // walking the bits from 0 up. A new habit needs its bit and its text at the same index.
  kBlanks = 1u << 0,
  kLastWord = 1u << 1,
  kFromEnd = 1u << 2,
  kOpenRange = 1u << 3,
  kParityAlone = 1u << 4,
  kParityColon = 1u << 5,
  kBlankPage = 1u << 6,
};

const char* const kWhy[] = {
    "separate the items with commas, without blanks",
    "the last page is 'last' (or 'r1')",
    "pages from the end are 'r1' (the last), 'r2', ... ('[_1]' is the page numbered -1)",
    "a range names both its ends ('1' the first page, 'last' the last)",
    "the odd or even pages of the whole file are 'all:odd' or 'all:even'",
    "':odd' and ':even' follow the item after a colon",
    "a blank page is 'blank'",
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool AllDigits(std::string_view s) {
  // An empty string is not all digits, so a lone "_" is left as typed by MendEnd.
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool EndsWith(std::string_view s, std::string_view end) {
  // The size test comes first because the offset s.size() - end.size() would wrap around for a
  // longer `end`.
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// The list's items: split at commas outside brackets, and at blanks too
// when `atBlanks` (then blanks next to a '-' are dropped first, so that
// "1 - 3" stays one range, and empty items are dropped).
std::vector<std::string> Items(std::string_view text, bool atBlanks) {
  std::string s;
  if (atBlanks) {
    bool inWord = false;
    for (size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      // Blanks between brackets are part of the item, not separators.
      if (c == '[') inWord = true;
      if (c == ']') inWord = false;
      if (!inWord && IsBlank(c)) {
        size_t j = i;
        while (j < text.size() && IsBlank(text[j])) ++j;
        // Neither blank run in "1 - 3" adds a comma: the first is followed by '-', and the second
        // follows the '-' already copied. The result is "1-3", while "1 3" becomes "1,3".
        const bool nextToDash = (!s.empty() && s.back() == '-') || (j < text.size() && text[j] == '-');
        if (!nextToDash) s += ',';
        // Skips the whole blank run; the loop's ++i lands on its first non-blank.
        i = j - 1;
        continue;
      }
      s += c;
    }
  } else {
    s = text;
  }
  // Starts with one empty item so that the first character has somewhere to go. An empty text thus
  // gives one empty item.
  std::vector<std::string> items(1);
  bool inWord = false;
  for (char c : s) {
    if (c == '[') inWord = true;
    if (c == ']') inWord = false;
    if (c == ',' && !inWord) {
      items.emplace_back();
      continue;
    }
    items.back() += c;
  }
  // Blanks at either end, or next to a comma, leave empty items. They are dropped only here, so a
  // list without blanks keeps its shape.
  if (atBlanks) std::erase(items, std::string());
  return items;
}

// One end of a range, mended.
std::string MendEnd(const std::string& end, bool first, unsigned* habits) {
  // An open end becomes the first or the last page: "3-" becomes "3-last" and "-3" becomes "1-3".
  if (end.empty()) {
    *habits |= kOpenRange;
    return first ? "1" : "last";
  }
  if (end == "end" || end == "z") {
    *habits |= kLastWord;
    return "last";
  }
  // "_2" becomes "r2", a page counted from the end.
  if (end[0] == '_' && AllDigits(std::string_view(end).substr(1))) {
    *habits |= kFromEnd;
    return "r" + end.substr(1);
  }
  return end;
}

std::string MendItem(const std::string& item, unsigned* habits) {
  std::string rest = item, prefix, suffix;
  // A leading 'x' is set aside and put back in front of whatever the item becomes.
  if (!rest.empty() && rest[0] == 'x') {
    prefix = "x";
    rest.erase(0, 1);
  }
  // Bracketed and '@' items are returned as typed.
  if (rest.empty() || rest[0] == '[' || rest[0] == '@') return item;
  if (rest == "{}") {
    *habits |= kBlankPage;
    return prefix + "blank";
  }
  if (rest == "odd" || rest == "even") {
    *habits |= kParityAlone;
    return prefix + "all:" + rest;
  }
  // A ":odd" that is already there is stripped and put back without a habit. A glued "odd" after
  // something, as in "1-endodd", becomes ":odd" with kParityColon. Only the first parity that
  // matches is taken.
  for (std::string_view parity : {"odd", "even"}) {
    const std::string colon = ":" + std::string(parity);
    if (EndsWith(rest, colon)) {
      rest.resize(rest.size() - colon.size());
    } else if (EndsWith(rest, parity) && rest.size() > parity.size()) {
      rest.resize(rest.size() - parity.size());
      *habits |= kParityColon;
    } else {
      continue;
    }
    suffix = colon;
    break;
  }
  const size_t dash = rest.find('-');
  // A single page such as "end" becomes "last". An item that was only a parity suffix is returned
  // unchanged.
  if (dash == std::string::npos) return rest.empty() ? item : prefix + MendEnd(rest, true, habits) + suffix;
  // Two dashes are not a range this can mend, so the item is returned as typed.
  if (rest.find('-', dash + 1) != std::string::npos) return item;
  return prefix + MendEnd(rest.substr(0, dash), true, habits) + "-" + MendEnd(rest.substr(dash + 1), false, habits) +
         suffix;
}

}  // namespace

bool HintForList(std::string_view text, ListGrammar grammar, ListHint* hint) {
  // Blanks found outside brackets decide both the kBlanks habit and whether Items splits at
  // blanks.
  bool blanks = false, inWord = false;
  for (char c : text) {
    if (c == '[') inWord = true;
    if (c == ']') inWord = false;
    if (!inWord && IsBlank(c)) blanks = true;
  }
  unsigned habits = blanks ? static_cast<unsigned>(kBlanks) : 0u;
  std::string mended;
  bool first = true;
  for (const std::string& item : Items(text, blanks)) {
    if (!first) mended += ',';
    mended += MendItem(item, &habits);
    first = false;
  }
  if (habits == 0 || mended == text) return false;
  ParsedPageList parsed;
  PageListSyntaxError error;
  // No hint unless the mended list parses in the grammar asked for. On false, *hint is left
  // untouched.
  if (!ParsePageList(mended.c_str(), &parsed, &error, grammar)) return false;
  hint->why.clear();
  for (unsigned bit = 0; bit < std::size(kWhy); ++bit) {
    if ((habits & (1u << bit)) == 0) continue;
    if (!hint->why.empty()) hint->why += "; ";
    hint->why += kWhy[bit];
  }
  hint->list = std::move(mended);
  return true;
}

std::string FormatListHint(const ListHint& hint) { return hint.why + "; try '" + hint.list + "'"; }

std::string HintForResolveError(const PageListResolveError& error) {
  // Only the number r0 gets a hint here; any other fault or number gives the empty string.
  if (error.number != "r0") return {};
  if (error.fault == ListFault::NoSuchPage) return "the last page is 'r1' (or 'last')";
  if (error.fault == ListFault::NoSuchRun) return "the last run is '@r1' (or '@last')";
  return {};
}

}  // namespace dvitk
