// Page lists: parsing any list, then resolving it against a made-up file,
// checked against a plain model of what each item means; split positions,
// blank padding and booklet order of the result; split part patterns; the
// hints for lists that do not parse, and the summary of an output.
//
// Input: the list, a newline, then the file: a byte for the page count
// (0..64), a byte for the output limit, a byte for the booklet signature,
// then two bytes a page (\count0 as a signed byte, so that numbering runs
// form; \count1 from 0 to 3), then a byte for the byte limit (0: none).
// Page p takes 46 + p % 7 bytes.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "booklet.h"
#include "fuzz_input.h"
#include "pagelist.h"
#include "listhint.h"
#include "pagesummary.h"
#include "partname.h"

namespace {

using namespace dvitk;

struct File {
  std::vector<std::array<int32_t, 10>> counts;
  std::vector<NumberRun> runs;
  PageTable table;
};

std::string Show(const std::vector<int32_t>& pages) {
  std::string s;
  for (int32_t p : pages) s += std::to_string(p) + ",";
  return s;
}

// The model's answer: the output, or the fault.
struct Outcome {
  bool ok = true;
  std::vector<int32_t> pages;
  PageListResolveError error;
};

bool Keeps(ListParity parity, int64_t p) {
  return parity == ListParity::Any || (parity == ListParity::Odd ? p % 2 == 1 : p % 2 == 0);
}

// Where a number points among `count` things, 0 when nowhere.
int64_t Where(const ListNumber& n, int64_t count) {
  if (n.value < 1 || n.value > count) return 0;
  return n.fromEnd ? count + 1 - n.value : n.value;
}

Outcome Model(const ParsedPageList& list, const File& file) {
  Outcome o;
  auto fail = [&](ListFault fault, const ListNumber* n, int64_t have) {
    o.ok = false;
    o.error.fault = fault;
    o.error.number = n != nullptr ? list.text.substr(n->at, n->length) : "";
    o.error.have = have;
    return o;
  };
  int64_t n = file.table.pageCount;
  for (const ListItem& item : list.items) {
    std::vector<int32_t> pages;
    if (item.kind == ListItemKind::Blank) {
      if (item.parity == ListParity::Any) pages.push_back(kBlankPage);
    } else if (item.kind == ListItemKind::Pages) {
      if (!(item.all && n == 0)) {
        int64_t a = Where(item.from, n), b = Where(item.to, n);
        if (a == 0) return fail(ListFault::NoSuchPage, &item.from, n);
        if (b == 0) return fail(ListFault::NoSuchPage, &item.to, n);
        for (int64_t p = a;; p += a <= b ? 1 : -1) {
          if (Keeps(item.parity, p)) pages.push_back(static_cast<int32_t>(p));
          if (p == b) break;
        }
      }
    } else {
      int64_t first = 1, last = n;
      if (item.kind == ListItemKind::Run) {
        int64_t k = Where(item.from, static_cast<int64_t>(file.runs.size()));
        if (k == 0) return fail(ListFault::NoSuchRun, &item.from, static_cast<int64_t>(file.runs.size()));
        first = file.runs[k - 1].first;
        last = file.runs[k - 1].last;
      }
      for (int64_t p = first; p <= last; ++p)
        if (Keeps(item.parity, p) &&
            (!item.word || PageIsSelected(item.word.get(), file.counts[p - 1].data(), p - first + 1)))
          pages.push_back(static_cast<int32_t>(p));
    }
    if (item.remove)
      std::erase_if(o.pages, [&](int32_t p) { return std::find(pages.begin(), pages.end(), p) != pages.end(); });
    else
      o.pages.insert(o.pages.end(), pages.begin(), pages.end());
  }
  // The limits hold for the whole output, counted from its end (the first
  // limit passed is the fault).
  int64_t count = 0, bytes = 0;
  for (auto it = o.pages.rbegin(); it != o.pages.rend(); ++it) {
    ++count;
    bytes += *it == kBlankPage ? kBlankPageBytes : file.table.length(*it);
    if (static_cast<uint64_t>(count) > file.table.limit)
      return fail(ListFault::TooManyPages, nullptr, static_cast<int64_t>(file.table.limit));
    if (bytes > file.table.byteLimit) return fail(ListFault::TooManyBytes, nullptr, file.table.byteLimit);
  }
  if (o.pages.empty()) return fail(ListFault::NothingSelected, nullptr, 0);
  return o;
}

void CheckSyntaxError(const std::string& text, const PageListSyntaxError& e) {
  FUZZ_CHECK(e.item >= 1 && e.character >= 1 && e.character <= text.size() + 1, text);
  FUZZ_CHECK(!e.what.empty() && text.find(e.itemText) != std::string::npos, text);
  FUZZ_CHECK(FormatPageListSyntaxError(text.c_str(), e).starts_with("bad page list '"), text);
}

void CheckBooklet(const std::vector<int32_t>& pages, int64_t signature) {
  std::vector<int32_t> order = BookletOrder(pages, signature);
  FUZZ_CHECK(order.size() % 4 == 0 && order.size() >= pages.size() && order.size() < pages.size() + 4 * (1 + pages.size() / 4),
             Show(pages));
  // The same pages, plus blank ones.
  std::vector<int32_t> a = pages, b = order;
  std::erase(a, kBlankPage);
  std::erase(b, kBlankPage);
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  FUZZ_CHECK(a == b, Show(pages) + " -> " + Show(order));
  std::vector<int32_t> padded = pages;
  FUZZ_CHECK(PadPages(padded, 4) && padded.size() % 4 == 0 && padded.size() < pages.size() + 4, Show(pages));
}

void CheckPartPattern(const std::string& text) {
  PartPattern p;
  PartPatternError e;
  if (!ParsePartPattern(text.c_str(), &p, &e)) {
    FUZZ_CHECK(e.character >= 1 && e.character <= text.size() + 1 && !e.what.empty(), text);
    return;
  }
  FUZZ_CHECK(p.width >= 0 && p.width <= 9, text);
  std::string name = PartName(p, 42);
  FUZZ_CHECK(name.starts_with(p.before) && name.ends_with(p.after), text);
  std::string number = name.substr(p.before.size(), name.size() - p.before.size() - p.after.size());
  FUZZ_CHECK(number.size() == std::max<size_t>(2, static_cast<size_t>(p.width)), text + " " + name);
}

// A hint for a list that does not parse names a habit and gives another
// list, which parses.
void CheckHint(const std::string& text, ListGrammar grammar) {
  ListHint hint;
  if (!HintForList(text, grammar, &hint)) return;
  ParsedPageList mended;
  PageListSyntaxError syntax;
  FUZZ_CHECK(!hint.why.empty() && hint.list != text, text);
  FUZZ_CHECK(ParsePageList(hint.list.c_str(), &mended, &syntax, grammar), text + " -> " + hint.list);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  std::string text = in.Until('\n');
  text = text.c_str();  // a list ends at its first NUL, as an argument would

  File file;
  int32_t pages = in.Byte() % 65;
  file.table.limit = in.Byte() % 2 == 0 ? kMaxOutputPages : in.Byte() % 100;
  int64_t signature = 4 * (in.Byte() % 4);
  std::vector<int32_t> count0;
  for (int32_t p = 0; p < pages; ++p) {
    auto c0 = static_cast<int32_t>(static_cast<int8_t>(in.Byte()));
    file.counts.push_back({c0, in.Byte() % 4});
    count0.push_back(c0);
  }
  const int byteLimit = in.Byte();
  file.table.byteLimit = byteLimit == 0 ? INT64_MAX : 8 * byteLimit;
  file.table.length = [pages](int32_t p) {
    FUZZ_CHECK(p >= 1 && p <= pages, std::to_string(p));
    return int64_t{46 + p % 7};
  };
  file.runs = FindNumberRuns(count0);
  file.table.pageCount = pages;
  file.table.runs = file.runs;
  file.table.counters = [&file](int32_t p) {
    FUZZ_CHECK(p >= 1 && p <= static_cast<int32_t>(file.counts.size()), std::to_string(p));
    return file.counts[static_cast<size_t>(p - 1)].data();
  };

  // The runs cover the pages in order, each run as the rule says.
  int32_t next = 1;
  for (const NumberRun& r : file.runs) {
    FUZZ_CHECK(r.first == next && r.last >= r.first, std::to_string(r.first));
    for (int32_t p = r.first + 1; p <= r.last; ++p) FUZZ_CHECK(ContinuesRun(count0[p - 2], count0[p - 1]), "");
    if (r.last < pages) FUZZ_CHECK(!ContinuesRun(count0[r.last - 1], count0[r.last]), "");
    next = r.last + 1;
  }
  FUZZ_CHECK(next == pages + 1, std::to_string(next));

  ParsedPageList list;
  PageListSyntaxError syntax;
  if (!ParsePageList(text.c_str(), &list, &syntax)) {
    CheckSyntaxError(text, syntax);
    CheckHint(text, ListGrammar::Full);
  } else {
    FUZZ_CHECK(!list.items.empty() && list.text == text, text);
    std::vector<int32_t> out;
    PageListResolveError error;
    ListSize size;
    bool ok = ResolvePageList(list, file.table, &out, &error, &size);
    Outcome model = Model(list, file);
    FUZZ_CHECK(ok == model.ok, text);
    if (ok) {
      int64_t bytes = 0;
      for (int32_t p : out) bytes += p == kBlankPage ? kBlankPageBytes : file.table.length(p);
      FUZZ_CHECK(size.pages == static_cast<int64_t>(out.size()) && size.bytes == bytes, text);
      FUZZ_CHECK(out == model.pages, text + ": " + Show(out) + " model " + Show(model.pages));
      for (int32_t p : out) FUZZ_CHECK(p == kBlankPage || (p >= 1 && p <= pages), text);
      FUZZ_CHECK(out.size() <= file.table.limit, text);
      CheckBooklet(out, signature);
      const std::string shown = PositionsText(out);
      FUZZ_CHECK(static_cast<size_t>(std::count(shown.begin(), shown.end(), ',')) < kSummaryPieces, shown);
    } else {
      FUZZ_CHECK(error.fault == model.error.fault && error.number == model.error.number &&
                     error.have == model.error.have,
                 text + ": " + FormatPageListResolveError(error, "f") + " model " +
                     FormatPageListResolveError(model.error, "f"));
    }
  }

  // The positions grammar accepts a subset, and gives sorted positions past 1.
  ParsedPageList positions;
  if (ParsePageList(text.c_str(), &positions, &syntax, ListGrammar::Positions)) {
    FUZZ_CHECK(!list.items.empty(), text);  // the full grammar took it too
    std::vector<int32_t> at;
    PageListResolveError error;
    if (ResolveSplitPositions(positions, file.table, &at, &error)) {
      FUZZ_CHECK(std::is_sorted(at.begin(), at.end()) && std::adjacent_find(at.begin(), at.end()) == at.end(), text);
      for (int32_t p : at) FUZZ_CHECK(p >= 2 && p <= pages, text);
      // Every position an item names, past 1.
      std::vector<int32_t> named;
      for (const ListItem& item : positions.items) {
        if (item.all && pages == 0) continue;
        const int64_t a = Where(item.from, pages), b = Where(item.to, pages);
        for (int64_t p = std::min(a, b); p <= std::max(a, b); ++p)
          if (p > 1 && Keeps(item.parity, p)) named.push_back(static_cast<int32_t>(p));
      }
      std::sort(named.begin(), named.end());
      named.erase(std::unique(named.begin(), named.end()), named.end());
      FUZZ_CHECK(at == named, text + ": " + Show(at) + " model " + Show(named));
    }
  } else {
    CheckSyntaxError(text, syntax);
    CheckHint(text, ListGrammar::Positions);
  }

  CheckPartPattern(text);
  return 0;
}
