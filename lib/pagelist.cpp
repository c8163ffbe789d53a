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

// A stretch of positions whose pages are to be removed.
struct Removal {
  int32_t low, high;
  ListParity parity;
};

bool ParityKeeps(ListParity parity, int64_t position) {
  return parity == ListParity::Any || (position % 2 == 1) == (parity == ListParity::Odd);
}

class Resolver {
 public:
  Resolver(const ParsedPageList& list, const PageTable& table, std::vector<int32_t>* out,
           PageListResolveError* error)
      : list_(list), table_(table), out_(*out), error_(*error) {}

  bool Run() {
    out_.clear();
    for (const ListItem& item : list_.items) {
      if (!item.remove) ApplyRemovals();
      if (!Item(item)) return false;
    }
    ApplyRemovals();
    return true;
  }

 private:
  bool NoSuch(ListFault fault, const ListNumber& n, int64_t have) {
    error_.fault = fault;
    error_.number = list_.text.substr(n.at, n.length);
    error_.have = have;
    return false;
  }

  // The position (or run index from 1) that n names among `count`; 0 when none.
  static int64_t Locate(const ListNumber& n, int64_t count) {
    if (n.value < 1 || n.value > count) return 0;
    return n.fromEnd ? count - n.value + 1 : n.value;
  }

  bool Room(int64_t more) {
    if (static_cast<uint64_t>(more) <= table_.limit - out_.size()) return true;
    error_.fault = ListFault::TooManyPages;
    error_.number.clear();
    error_.have = static_cast<int64_t>(table_.limit);
    return false;
  }

  // Pages low..high (either order) of the item: added to the output, or
  // noted for removal.
  bool Stretch(const ListItem& item, int64_t from, int64_t to) {
    int64_t low = std::min(from, to), high = std::max(from, to);
    if (item.remove) {
      removals_.push_back({static_cast<int32_t>(low), static_cast<int32_t>(high), item.parity});
      return true;
    }
    int64_t count = high - low + 1;
    if (item.parity == ListParity::Odd) count = (high + 1) / 2 - low / 2;
    if (item.parity == ListParity::Even) count = high / 2 - (low - 1) / 2;
    if (!Room(count)) return false;
    int64_t step = from <= to ? 1 : -1;
    for (int64_t p = from;; p += step) {
      if (ParityKeeps(item.parity, p)) out_.push_back(static_cast<int32_t>(p));
      if (p == to) break;
    }
    return true;
  }

  // The pages first..last that the item's word selects, positions within
  // the word counted from `first`.
  bool Matches(const ListItem& item, int32_t first, int32_t last) {
    for (int32_t p = first; p <= last; ++p) {
      if (!ParityKeeps(item.parity, p)) continue;
      if (!PageIsSelected(item.word.get(), table_.counters(p), int64_t{p} - first + 1)) continue;
      if (item.remove) {
        removals_.push_back({p, p, ListParity::Any});
      } else {
        if (!Room(1)) return false;
        out_.push_back(p);
      }
    }
    return true;
  }

  bool Item(const ListItem& item) {
    int64_t pages = table_.pageCount;
    switch (item.kind) {
      case ListItemKind::Blank:
        if (item.parity != ListParity::Any) return true;
        if (item.remove) {
          removeBlanks_ = true;
          return true;
        }
        if (!Room(1)) return false;
        out_.push_back(kBlankPage);
        return true;
      case ListItemKind::Word:
        return Matches(item, 1, table_.pageCount);
      case ListItemKind::Run: {
        auto runs = static_cast<int64_t>(table_.runs.size());
        int64_t k = Locate(item.from, runs);
        if (k == 0) return NoSuch(ListFault::NoSuchRun, item.from, runs);
        const NumberRun& run = table_.runs[static_cast<size_t>(k - 1)];
        if (item.word) return Matches(item, run.first, run.last);
        return Stretch(item, run.first, run.last);
      }
      case ListItemKind::Pages: {
        if (item.all && pages == 0) return true;
        int64_t from = Locate(item.from, pages);
        if (from == 0) return NoSuch(ListFault::NoSuchPage, item.from, pages);
        int64_t to = Locate(item.to, pages);
        if (to == 0) return NoSuch(ListFault::NoSuchPage, item.to, pages);
        return Stretch(item, from, to);
      }
    }
    return true;
  }

  // Removes what the x items since the last other item name: marks their
  // positions (each once per parity class, however the stretches overlap),
  // filters the output once, and clears the marks again.
  void ApplyRemovals() {
    if (removals_.empty() && !removeBlanks_) return;
    marked_.resize(static_cast<size_t>(table_.pageCount) + 1);
    std::sort(removals_.begin(), removals_.end(),
              [](const Removal& a, const Removal& b) { return a.low < b.low; });
    auto mark = [&](bool value) {
      int64_t done[3] = {0, 0, 0};  // highest position visited, per parity class
      for (const Removal& r : removals_) {
        int64_t& upTo = done[static_cast<int>(r.parity)];
        for (int64_t p = std::max<int64_t>(r.low, upTo + 1); p <= r.high; ++p)
          if (ParityKeeps(r.parity, p)) marked_[static_cast<size_t>(p)] = value;
        upTo = std::max<int64_t>(upTo, r.high);
      }
    };
    mark(true);
    std::erase_if(out_, [&](int32_t p) {
      return p == kBlankPage ? removeBlanks_ : static_cast<bool>(marked_[static_cast<size_t>(p)]);
    });
    mark(false);
    removals_.clear();
    removeBlanks_ = false;
  }

  const ParsedPageList& list_;
  const PageTable& table_;
  std::vector<int32_t>& out_;
  PageListResolveError& error_;
  std::vector<Removal> removals_;
  bool removeBlanks_ = false;
  std::vector<bool> marked_;  // by position; all clear between removals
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
  return "bad page list '" + ShownText(text) + "': item " + std::to_string(error.item) + " '" +
         ShownText(error.itemText) + "' " + error.what + " (character " + std::to_string(error.character) +
         ")";
}

bool ResolvePageList(const ParsedPageList& list, const PageTable& table, std::vector<int32_t>* out,
                     PageListResolveError* error) {
  if (!Resolver(list, table, out, error).Run()) return false;
  if (!out->empty()) return true;
  error->fault = ListFault::NothingSelected;
  error->number.clear();
  error->have = 0;
  return false;
}

bool ResolveSplitPositions(const ParsedPageList& list, const PageTable& table,
                           std::vector<int32_t>* out, PageListResolveError* error) {
  if (!Resolver(list, table, out, error).Run()) return false;
  std::erase(*out, kBlankPage);
  std::erase(*out, 1);
  std::sort(out->begin(), out->end());
  out->erase(std::unique(out->begin(), out->end()), out->end());
  return true;
}

std::string FormatPageListResolveError(const PageListResolveError& error, const char* fileName) {
  std::string have = std::to_string(error.have);
  switch (error.fault) {
    case ListFault::NoSuchPage:
      return "page " + ShownText(error.number) + " does not exist: " + fileName + " has " + have +
             (error.have == 1 ? " page" : " pages");
    case ListFault::NoSuchRun:
      return "run " + ShownText(error.number) + " does not exist: " + fileName + " has " + have +
             (error.have == 1 ? " numbering run" : " numbering runs");
    case ListFault::TooManyPages:
      return "the page list selects more than " + have + " pages";
    case ListFault::NothingSelected:
      break;
  }
  return "no pages selected";
}

}  // namespace dvitk
