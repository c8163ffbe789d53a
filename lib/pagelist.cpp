// Page lists: parsing and resolution against a file's pages.

#include "pagelist.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "shown.h"

namespace dvitk {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsLetter(char c) { return IsLower(c) || IsUpper(c); }

// Reads one list: the text and the item being read, [begin, end).
class ListParser {
 public:
  ListParser(const std::string& text, ListGrammar grammar) : text_(text), grammar_(grammar) {}

  bool Parse(std::vector<ListItem>* items, PageListSyntaxError* error) {
    size_t begin = 0;
    for (int64_t number = 1;; ++number) {
      begin_ = begin;
      end_ = ItemEnd(begin);
      ListItem item;
      if (!ParseItem(&item)) {
        error->item = number;
        error->character = faultAt_ + 1;
        error->itemAt = begin_;
        error->itemText = text_.substr(begin_, end_ - begin_);
        error->what = std::move(what_);
        return false;
      }
      items->push_back(std::move(item));
      if (end_ == text_.size()) return true;
      begin = end_ + 1;
    }
  }

 private:
  // The end of the item starting at `begin`: the first comma outside
  // brackets, or the end of the list (a bracket never closed runs to it).
  size_t ItemEnd(size_t begin) const {
    bool inWord = false;
    for (size_t i = begin; i < text_.size(); ++i) {
      char c = text_[i];
      if (inWord) {
        if (c == ']') inWord = false;
      } else if (c == '[') {
        inWord = true;
      } else if (c == ',') {
        return i;
      }
    }
    return text_.size();
  }

  bool Fail(size_t at, std::string what) {
    faultAt_ = at;
    what_ = std::move(what);
    return false;
  }

  // Something missing at p (the item's end) or something unexpected there.
  bool FailAt(size_t p) {
    if (p >= end_) return Fail(end_, "is incomplete");
    char c = text_[p];
    if (c == ' ') return Fail(p, "has a space");
    if (IsLetter(c)) {
      size_t q = p;
      while (q < end_ && IsLetter(text_[q])) ++q;
      for (size_t i = p; i < q; ++i)
        if (IsUpper(text_[i])) return Fail(i, "has an upper-case letter");
      return Fail(p, "has an unexpected '" + text_.substr(p, q - p) + "'");
    }
    auto u = static_cast<unsigned char>(c);
    if (u > 0x20 && u < 0x7F) return Fail(p, std::string("has an unexpected '") + c + "'");
    return Fail(p, "has an unexpected character");
  }

  // The letters at p, lower case only (empty when there are none).
  std::string LettersAt(size_t p) const {
    size_t q = p;
    while (q < end_ && IsLower(text_[q])) ++q;
    if (q < end_ && IsUpper(text_[q])) return {};  // FailAt reports it
    return text_.substr(p, q - p);
  }

  // K, rK or last at *p.
  bool ParseNumber(size_t* p, ListNumber* n) {
    *n = ListNumber{};
    size_t q = *p;
    std::string letters = LettersAt(q);
    if (letters == "last") {
      n->fromEnd = true;
      n->value = 1;
      q += 4;
    } else {
      if (letters == "r") {
        n->fromEnd = true;
        ++q;
      }
      if (q >= end_ || !IsDigit(text_[q])) return FailAt(q);
      for (; q < end_ && IsDigit(text_[q]); ++q)
        n->value = std::min(n->value * 10 + (text_[q] - '0'), kListNumberCap);
    }
    n->at = *p;
    n->length = q - *p;
    *p = q;
    return true;
  }

  // [WORD] at *p.
  bool ParseWord(size_t* p, ListItem* item) {
    size_t open = *p;
    size_t close = text_.find(']', open);
    if (close == std::string::npos || close >= end_) return Fail(end_, "is incomplete");
    std::string word = text_.substr(open + 1, close - open - 1);
    // Blanks separate a page word's specifications, but never in a list.
    for (size_t i = 0; i < word.size(); ++i)
      if (word[i] == ' ' || word[i] == '\t')
        return Fail(open + 1 + i, word[i] == ' ' ? "has a space" : "has an unexpected character");
    PageList* lists = nullptr;
    size_t faultAt = 0;
    int r = ParsePages(&lists, word.c_str(), &faultAt);
    item->word.reset(lists);
    if (r == PP_NO_MEMORY) throw std::bad_alloc();
    if (r == PP_REJECTED) return Fail(open + 1 + std::min(faultAt, word.size()), "has a bad page word");
    if (lists == nullptr) return Fail(close, "has an empty page word");
    *p = close + 1;
    return true;
  }

  bool NotAPosition() { return Fail(begin_, "is not a position"); }

  bool ParseItem(ListItem* item) {
    size_t p = begin_;
    if (p == end_) return Fail(p, "is empty");
    bool positions = grammar_ == ListGrammar::Positions;
    if (text_[p] == 'x') {
      if (positions) return NotAPosition();
      item->remove = true;
      ++p;
    }
    if (p == end_) return FailAt(p);
    char c = text_[p];
    std::string letters = LettersAt(p);
    if (c == '[') {
      if (positions) return NotAPosition();
      item->kind = ListItemKind::Word;
      if (!ParseWord(&p, item)) return false;
    } else if (c == '@') {
      if (positions) return NotAPosition();
      item->kind = ListItemKind::Run;
      ++p;
      if (!ParseNumber(&p, &item->from)) return false;
      if (p < end_ && text_[p] == '[' && !ParseWord(&p, item)) return false;
    } else if (letters == "blank") {
      if (positions) return NotAPosition();
      item->kind = ListItemKind::Blank;
      p += 5;
    } else if (letters == "all") {
      item->all = true;
      item->from = {1, false, p, 3};
      item->to = {1, true, p, 3};
      p += 3;
    } else {
      if (!ParseNumber(&p, &item->from)) return false;
      item->to = item->from;
      if (p < end_ && text_[p] == '-') {
        ++p;
        if (!ParseNumber(&p, &item->to)) return false;
      }
    }
    if (p < end_ && text_[p] == ':') {
      ++p;
      std::string suffix = LettersAt(p);
      if (suffix == "odd")
        item->parity = ListParity::Odd;
      else if (suffix == "even")
        item->parity = ListParity::Even;
      else
        return FailAt(p);
      p += suffix.size();
    }
    if (p < end_) return FailAt(p);
    return true;
  }

  const std::string& text_;
  ListGrammar grammar_;
  size_t begin_ = 0, end_ = 0;  // the item being read
  size_t faultAt_ = 0;
  std::string what_;
};

// The positions 1..count of a file, each free or taken, with the next (or
// previous) free position of a parity found in amortized near-constant
// time: per parity class, a union-find over the class's positions (path
// halving) in each direction. Nothing is allocated until a position is
// taken; until then every position is free.
class FreePositions {
 public:
  explicit FreePositions(int32_t count) : count_(count) {}

  void Clear() {
    for (int c = 0; c < 2; ++c) {
      up_[c].clear();
      down_[c].clear();
    }
  }

  void Take(int32_t p) {
    if (up_[0].empty()) Allocate();
    const int c = ClassOf(p);
    const uint32_t i = IndexOf(p);
    up_[c][i] = i + 1;
    down_[c][i + 1] = i;
  }

  // The first free position >= p with the parity; 0 when there is none.
  int32_t NextFree(int64_t p, ListParity parity) {
    if (p < 1) p = 1;
    if (p > count_) return 0;
    int32_t best = 0;
    for (int c = 0; c < 2; ++c) {
      if (!ClassKept(c, parity)) continue;
      int32_t q = NextInClass(c, static_cast<int32_t>(p));
      if (q != 0 && (best == 0 || q < best)) best = q;
    }
    return best;
  }

  // The last free position <= p with the parity; 0 when there is none.
  int32_t PreviousFree(int64_t p, ListParity parity) {
    if (p > count_) p = count_;
    if (p < 1) return 0;
    int32_t best = 0;
    for (int c = 0; c < 2; ++c) {
      if (!ClassKept(c, parity)) continue;
      best = std::max(best, PreviousInClass(c, static_cast<int32_t>(p)));
    }
    return best;
  }

 private:
  // Class 0 holds the odd positions (1, 3, 5, ...), class 1 the even ones;
  // a position's index within its class counts from 0.
  static int ClassOf(int32_t p) { return p % 2 == 1 ? 0 : 1; }
  static uint32_t IndexOf(int32_t p) { return static_cast<uint32_t>((p - 1) / 2); }
  static int32_t PositionOf(int c, uint32_t i) { return static_cast<int32_t>(2 * i + 1 + c); }
  static bool ClassKept(int c, ListParity parity) {
    return parity == ListParity::Any || (parity == ListParity::Odd) == (c == 0);
  }
  uint32_t ClassSize(int c) const { return static_cast<uint32_t>(c == 0 ? (count_ + 1) / 2 : count_ / 2); }

  void Allocate() {
    for (int c = 0; c < 2; ++c) {
      const uint32_t n = ClassSize(c);
      up_[c].resize(size_t{n} + 1);
      down_[c].resize(size_t{n} + 1);
      for (uint32_t i = 0; i <= n; ++i) up_[c][i] = down_[c][i] = i;
    }
  }

  static uint32_t Find(std::vector<uint32_t>& parent, uint32_t i) {
    while (parent[i] != i) {
      parent[i] = parent[parent[i]];
      i = parent[i];
    }
    return i;
  }

  // up_[c] over the class's indices and one past them (none above): a free
  // index is its own root, a taken one leads upwards. down_[c] over the
  // indices shifted by one, 0 standing for none below.
  int32_t NextInClass(int c, int32_t p) {
    const uint32_t n = ClassSize(c);
    const uint32_t i = static_cast<uint32_t>(c == 0 ? p / 2 : (p - 1) / 2);  // first of the class at or after p
    if (i >= n) return 0;
    if (up_[c].empty()) return PositionOf(c, i);
    const uint32_t j = Find(up_[c], i);
    return j == n ? 0 : PositionOf(c, j);
  }
  int32_t PreviousInClass(int c, int32_t p) {
    if (p < 1 + c) return 0;
    const uint32_t n = ClassSize(c);
    const uint32_t i = std::min(static_cast<uint32_t>((p - 1 - c) / 2), n - 1);  // last at or before p
    if (down_[c].empty()) return PositionOf(c, i);
    const uint32_t k = Find(down_[c], i + 1);
    return k == 0 ? 0 : PositionOf(c, k - 1);
  }

  int32_t count_;
  std::vector<uint32_t> up_[2], down_[2];
};

// Resolves a list. An occurrence of a page stays in the output unless an x
// item after it names the page, so the list is walked backwards: the x items
// seen so far are exactly those that apply to the item at hand, and the
// positions they name are taken from the free ones. Each item then costs the
// pages it adds (taken positions are skipped, not visited), each position is
// taken once, and a word item tests the free pages of its range once. The
// first walk only counts the output, so that a list too long for the
// table's limits is refused before anything is allocated for it; the second
// builds it.
class Resolver {
 public:
  Resolver(const ParsedPageList& list, const PageTable& table, PageListResolveError* error)
      : list_(list), table_(table), error_(*error), free_(table.pageCount) {}

  // Every page and run the list names exists (faults in list order).
  bool Check() {
    const int64_t pages = table_.pageCount, runs = static_cast<int64_t>(table_.runs.size());
    for (const ListItem& item : list_.items) {
      if (item.kind == ListItemKind::Run && Locate(item.from, runs) == 0)
        return NoSuch(ListFault::NoSuchRun, item.from, runs);
      if (item.kind != ListItemKind::Pages || (item.all && pages == 0)) continue;
      if (Locate(item.from, pages) == 0) return NoSuch(ListFault::NoSuchPage, item.from, pages);
      if (Locate(item.to, pages) == 0) return NoSuch(ListFault::NoSuchPage, item.to, pages);
    }
    return true;
  }

  // The output's size, within the table's limits.
  bool Measure(ListSize* size) {
    ListSize s;
    const bool fits = Walk([&](int32_t p) {
      s.pages += 1;
      s.bytes += p == kBlankPage ? kBlankPageBytes : table_.length ? table_.length(p) : 0;
      if (static_cast<uint64_t>(s.pages) > table_.limit) return Over(ListFault::TooManyPages, table_.limit);
      if (s.bytes > table_.byteLimit) return Over(ListFault::TooManyBytes, table_.byteLimit);
      return true;
    });
    *size = s;
    return fits;
  }

  void Build(std::vector<int32_t>* out) {
    Walk([out](int32_t p) {
      out->push_back(p);
      return true;
    });
    std::reverse(out->begin(), out->end());
  }

  // Marks every position the items name, then lists the marked ones in
  // order: a split's first pages.
  void MarkAll(std::vector<int32_t>* out) {
    free_.Clear();
    for (const ListItem& item : list_.items) {
      int64_t from = 0, to = 0;
      if (!StretchOf(item, &from, &to)) continue;
      for (int32_t p = free_.NextFree(std::min(from, to), item.parity); p != 0 && p <= std::max(from, to);
           p = free_.NextFree(int64_t{p} + 1, item.parity))
        free_.Take(p);
    }
    // The taken positions are those no longer free, in order.
    for (int32_t p = 1; p <= table_.pageCount; ++p)
      if (free_.NextFree(p, ListParity::Any) != p) out->push_back(p);
  }

 private:
  bool NoSuch(ListFault fault, const ListNumber& n, int64_t have) {
    error_.fault = fault;
    error_.number = list_.text.substr(n.at, n.length);
    error_.have = have;
    return false;
  }

  bool Over(ListFault fault, int64_t limit) {
    error_.fault = fault;
    error_.number.clear();
    error_.have = limit;
    return false;
  }

  // The position (or run index from 1) that n names among `count`; 0 when none.
  static int64_t Locate(const ListNumber& n, int64_t count) {
    if (n.value < 1 || n.value > count) return 0;
    return n.fromEnd ? count - n.value + 1 : n.value;
  }

  // The positions from..to (either order) an item without a word spans;
  // false for an item that spans none (blank, or `all` in a file without
  // pages). Check() has found every page and run named.
  bool StretchOf(const ListItem& item, int64_t* from, int64_t* to) const {
    const int64_t pages = table_.pageCount;
    if (item.kind == ListItemKind::Run) {
      const NumberRun& run = table_.runs[static_cast<size_t>(Locate(item.from, static_cast<int64_t>(table_.runs.size())) - 1)];
      *from = run.first;
      *to = run.last;
      return true;
    }
    if (item.kind != ListItemKind::Pages || (item.all && pages == 0)) return false;
    *from = Locate(item.from, pages);
    *to = Locate(item.to, pages);
    return true;
  }

  // Walks the items backwards; emit(position) receives the output's pages
  // last to first and returns false to stop the walk (then false).
  template <typename Emit>
  bool Walk(Emit emit) {
    free_.Clear();
    bool removeBlanks = false;  // an xblank comes later
    for (auto it = list_.items.rbegin(); it != list_.items.rend(); ++it) {
      const ListItem& item = *it;
      if (item.kind == ListItemKind::Blank) {
        if (item.parity != ListParity::Any) continue;
        if (item.remove)
          removeBlanks = true;
        else if (!removeBlanks && !emit(kBlankPage))
          return false;
        continue;
      }
      int64_t from = 0, to = 0;
      if (!StretchOf(item, &from, &to)) {
        if (item.kind != ListItemKind::Word) continue;
        from = 1;
        to = table_.pageCount;
      }
      const int64_t low = std::min(from, to), high = std::max(from, to);
      if (item.word) {
        // Its pages in file order; positions within the word counted from low.
        auto selected = [&](int32_t p) {
          return PageIsSelected(item.word.get(), table_.counters(p), int64_t{p} - low + 1);
        };
        if (item.remove) {
          for (int32_t p = free_.NextFree(low, item.parity); p != 0 && p <= high; p = free_.NextFree(int64_t{p} + 1, item.parity))
            if (selected(p)) free_.Take(p);
        } else {
          for (int32_t p = free_.PreviousFree(high, item.parity); p != 0 && p >= low; p = free_.PreviousFree(int64_t{p} - 1, item.parity))
            if (selected(p) && !emit(p)) return false;
        }
      } else if (item.remove) {
        for (int32_t p = free_.NextFree(low, item.parity); p != 0 && p <= high; p = free_.NextFree(int64_t{p} + 1, item.parity))
          free_.Take(p);
      } else if (from <= to) {  // ascending in the output: emitted from the top down
        for (int32_t p = free_.PreviousFree(high, item.parity); p != 0 && p >= low; p = free_.PreviousFree(int64_t{p} - 1, item.parity))
          if (!emit(p)) return false;
      } else {
        for (int32_t p = free_.NextFree(low, item.parity); p != 0 && p <= high; p = free_.NextFree(int64_t{p} + 1, item.parity))
          if (!emit(p)) return false;
      }
    }
    return true;
  }

  const ParsedPageList& list_;
  const PageTable& table_;
  PageListResolveError& error_;
  FreePositions free_;
};

}  // namespace

bool ParsePageList(const char* text, ParsedPageList* out, PageListSyntaxError* error,
                   ListGrammar grammar) {
  ParsedPageList list;
  list.text = text;
  ListParser parser(list.text, grammar);
  if (!parser.Parse(&list.items, error)) return false;
  *out = std::move(list);
  return true;
}

std::string FormatPageListSyntaxError(const char* text, const PageListSyntaxError& error) {
  const size_t at = error.character - 1;
  return "bad page list '" + ShownAround(text, at) + "': item " + std::to_string(error.item) + " '" +
         ShownAround(error.itemText, at - std::min(at, error.itemAt)) + "' " + error.what + " (character " +
         std::to_string(error.character) + ")";
}

bool ResolvePageList(const ParsedPageList& list, const PageTable& table, std::vector<int32_t>* out,
                     PageListResolveError* error, ListSize* size) {
  out->clear();
  Resolver resolver(list, table, error);
  ListSize measured;
  if (!resolver.Check() || !resolver.Measure(&measured)) return false;
  if (size != nullptr) *size = measured;
  if (measured.pages == 0) {
    error->fault = ListFault::NothingSelected;
    error->number.clear();
    error->have = 0;
    return false;
  }
  out->reserve(static_cast<size_t>(measured.pages));
  resolver.Build(out);
  return true;
}

bool ResolveSplitPositions(const ParsedPageList& list, const PageTable& table,
                           std::vector<int32_t>* out, PageListResolveError* error) {
  out->clear();
  Resolver resolver(list, table, error);
  if (!resolver.Check()) return false;
  resolver.MarkAll(out);
  std::erase(*out, 1);
  return true;
}

std::string FormatPageListResolveError(const PageListResolveError& error, const char* fileName) {
  std::string have = std::to_string(error.have);
  switch (error.fault) {
    case ListFault::NoSuchPage:
      return "page " + ShownText(error.number, kShownLength) + " does not exist: " + fileName + " has " + have +
             (error.have == 1 ? " page" : " pages");
    case ListFault::NoSuchRun:
      return "run " + ShownText(error.number, kShownLength) + " does not exist: " + fileName + " has " + have +
             (error.have == 1 ? " numbering run" : " numbering runs");
    case ListFault::TooManyPages:
      return "the page list selects more than " + have + " pages";
    case ListFault::TooManyBytes:
      return "the page list's pages pass " + have + " bytes";
    case ListFault::NothingSelected:
      break;
  }
  return "no pages selected";
}

}  // namespace dvitk
