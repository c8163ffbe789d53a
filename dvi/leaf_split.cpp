// leaf split: one output per part, all written or none.

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "leaf.h"
#include "partname.h"

using namespace dvitk;

namespace leaf {
namespace {

// The usage text handed to ScanWords. The naming rules it states are the ones ParsePartPattern and
// DefaultPartPattern have to honour.
const char kHelp[] =
    "Usage: leaf split IN (--every N | --runs | --at 'LIST') [-o PATTERN] [--verbatim] [-q]\n"
    "Write IN's pages in parts, one output per part, numbered from 1 in page\n"
    "order; every part is written, or (on a failure) none.\n"
    "\n"
    "  --every=N        a part of N pages, then the next\n"
    "  --runs           a part per numbering run (front matter, main matter, ...)\n"
    "  --at=LIST        a new part before each position LIST names: positions,\n"
    "                   ranges, r-numbers, last, all, :odd/:even ('10,20' or\n"
    "                   'r5'); in single quotes like every list\n"
    "  -o, --output=PATTERN   the parts' names: one %d or %0Nd (N up to 9) for the\n"
    "                   part's number, %% for a percent sign (required with IN -);\n"
    "                   default BASE-NN.dvi in the current directory, BASE being\n"
    "                   IN's name without its directory and .dvi (or .xdv, which\n"
    "                   the parts keep), NN the part's number with zeros in front,\n"
    "                   as wide as the number of parts and at least 2 digits, so\n"
    "                   that the names sort in part order\n"
    "  --verbatim       copy the pages as they are, without the state they rely on\n"
    "  -q, --quiet      no summary lines on a terminal, no warning\n"
    "\n"
    "Each part's pages start in the state they were in (colour, background, paper\n"
    "size), and each part holds the whole PostScript prologue and the PDF document\n"
    "settings (`man leaf`, DOCUMENT STATE).\n"
    "\n"
    "Existing files with the parts' names are replaced; parts left by an earlier\n"
    "split into more parts stay.\n"
    "\n"
    "Examples:\n"
    "  leaf split book.dvi --runs          (book-01.dvi, book-02.dvi, ...)\n"
    "  leaf split book.dvi --every 16 -o 'sheets-%d.dvi'\n"
    "\n"
    "Exit status: 0 success, 1 failure, 2 usage error.\n";

// Split takes any option other than -o and --verbatim as the mode, so --every, --runs and --at are
// told apart later by their long names.
const OptionSpec kOptions[] = {
    {"output", 'o', Takes::Value},
    {"every", 0, Takes::Value},
    {"runs", 0, Takes::Nothing},
    {"at", 0, Takes::Value},
    {"verbatim", 0, Takes::Nothing},
};

// An inclusive range of file positions counted from 1.
struct Part {
  int32_t first, last;
};

// Enough descriptors for every part's open output.
void AllowDescriptors(size_t parts) {
  // Every part's atomic output stays open until CommitAtomicOutputs, so all of them are open at
  // once. 32 descriptors are kept spare beyond them. If getrlimit fails, nothing is changed.
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  const rlim_t wanted = static_cast<rlim_t>(parts) + 32;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
    // Raises the soft limit no higher than the hard one. For 1000 parts with soft 256 and hard
    // 4096, the wanted limit is 1032.
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    (void)::setrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < wanted) Fail("%zu parts are more files than may be open at once", parts);
  }
}

// Refuses, before anything is written, two parts whose names lead to one
// file (through links, "..", or a link to a name another part has): the
// later would replace the earlier. The first such part, in part order, is
// named with the earlier one.
void RefusePartsOfOneFile(const std::vector<std::string>& partNames) {
  struct Named {
    OutputTarget target;
    size_t part;
  };
  std::vector<Named> named;
  for (size_t k = 0; k < partNames.size(); ++k) {
    // Names whose target IdentifyOutputTarget cannot establish are left out of the check.
    Named n{{}, k};
    if (IdentifyOutputTarget(partNames[k].c_str(), n.target)) named.push_back(std::move(n));
  }
  // Sorting by target, then by part number, puts parts that share a file next to each other, in
  // ascending part order.
  std::sort(named.begin(), named.end(), [](const Named& a, const Named& b) {
    return TargetBefore(a.target, b.target) || (!TargetBefore(b.target, a.target) && a.part < b.part);
  });
  // later becomes the smallest part number that repeats an earlier part's file, and earlier the
  // first part of that group.
  size_t earlier = 0, later = SIZE_MAX;
  for (size_t i = 1; i < named.size(); ++i) {
    if (!SameTarget(named[i - 1].target, named[i].target) || named[i].part >= later) continue;
    later = named[i].part;
    size_t first = i - 1;
    while (first > 0 && SameTarget(named[first - 1].target, named[i].target)) --first;
    earlier = named[first].part;
  }
  if (later != SIZE_MAX)
    Fail("output %s is the same file as output %s", partNames[later].c_str(), partNames[earlier].c_str());
}

}  // namespace

int Split(int argc, char** argv) {
  const char* pattern = nullptr;
  // Points into words, which is kept in a named vector so that the pointer stays valid after the
  // loop.
  const Word* how = nullptr;
  bool verbatim = false;
  std::vector<const char*> operands;
  const std::vector<Word> words = ScanWords(argc, argv, kOptions, kHelp);
  for (const Word& w : words) {
    if (w.option == nullptr) {
      operands.push_back(w.value);
    } else if (w.option->shortName == 'o') {
      if (pattern != nullptr) UsageError("option -o given twice");
      pattern = w.value;
    } else if (std::strcmp(w.option->longName, "verbatim") == 0) {
      verbatim = true;
    } else {
      if (how != nullptr) UsageError("give one of --every, --runs and --at, once");
      how = &w;
    }
  }
  if (operands.empty()) UsageError("missing operand IN");
  if (operands.size() > 1) UsageError("one operand too many: '%s'", Quoted(operands[1]).c_str());
  if (how == nullptr) UsageError("give one of --every N, --runs and --at 'LIST'");
  int64_t every = 0;
  ParsedPageList at;
  // Part sizes run from 1 to the int32 maximum.
  if (std::strcmp(how->option->longName, "every") == 0) every = NumberValue(*how, 1, 2147483647);
  // The --at list uses the Positions grammar, with no printed page numbers, blanks or removals.
  if (std::strcmp(how->option->longName, "at") == 0) ParseListOrStop(how->value, &at, ListGrammar::Positions);
  PartPattern names;
  if (pattern != nullptr) {
    PartPatternError error;
    if (!ParsePartPattern(pattern, &names, &error)) UsageError("%s", FormatPartPatternError(pattern, error).c_str());
  } else if (std::strcmp(operands[0], "-") == 0) {
    UsageError("with standard input, -o PATTERN is required");
  }

  DocStateTables tables;
  InitDocStateTables(tables);
  Input in;
  in.name = operands[0];
  OpenInput(in, verbatim ? nullptr : &tables, 0);
  const auto count = static_cast<int32_t>(in.index.pages.size());
  // An empty input is refused, since it would give no part to write.
  if (count == 0) Fail("no pages selected: %s has no pages", in.shown.c_str());
  std::vector<Part> parts;
  if (every > 0) {
    // first is 64-bit so that adding every near the int32 maximum cannot overflow. For 10 pages
    // with --every 4, the parts are [1,4], [5,8] and [9,10].
    for (int64_t first = 1; first <= count; first += every)
      parts.push_back({static_cast<int32_t>(first), static_cast<int32_t>(std::min<int64_t>(first + every - 1, count))});
  } else if (std::strcmp(how->option->longName, "runs") == 0) {
    // One part for each numbering run of the index, with its first and last positions.
    for (const NumberRun& r : in.index.runs) parts.push_back({r.first, r.last});
  } else {
    std::vector<int32_t> starts;
    PageListResolveError error;
    // Each start s ends the part before it at s - 1. Starts {10, 20} in 30 pages give [1,9],
    // [10,19] and [20,30].
    if (!ResolveSplitPositions(at, TableOf(in), &starts, &error)) FailToResolve(error, in);
    int32_t first = 1;
    for (int32_t s : starts) {
      parts.push_back({first, s - 1});
      first = s;
    }
    parts.push_back({first, count});
  }

  // The default pattern needs the number of parts to choose its zero-padded width.
  if (pattern == nullptr) names = DefaultPartPattern(operands[0], static_cast<int64_t>(parts.size()));

  Input* const inputs[] = {&in};
  std::vector<std::string> partNames;
  // Every name is made and checked against the input before any output is opened.
  for (size_t k = 0; k < parts.size(); ++k) {
    partNames.push_back(PartName(names, static_cast<int64_t>(k + 1)));
    RefuseInputAsOutput(partNames.back().c_str(), inputs);
  }
  RefusePartsOfOneFile(partNames);
  AllowDescriptors(parts.size());
  std::vector<AtomicOutput> outputs;
  outputs.reserve(parts.size());
  // Each part is written in full to its own atomic output, with its own plan for the document
  // state. It is not committed yet.
  for (size_t k = 0; k < parts.size(); ++k) {
    OutputPart part{&in, {}};
    for (int32_t p = parts[k].first; p <= parts[k].last; ++p) part.positions.push_back(p);
    StateCarry carry;
    PlanOutput(carry, verbatim ? nullptr : &tables, {&part, 1}, inputs);
    Output out;
    OpenOutput(out, partNames[k].c_str());
    WriteDvi(out, {&part, 1}, inputs, in.index.mag, carry);
    FinishOutput(out);
    outputs.push_back(std::move(out.atomic));
  }
  OutputError error;
  // All parts are committed together, so a failure earlier in the loop leaves no part replaced.
  if (!CommitAtomicOutputs(outputs, &error)) Fail("%s", FormatOutputError(error).c_str());
  // The summaries come only after the commit, and SummaryWanted is checked on every pass. Each
  // part's positions are rebuilt here because the OutputParts of the write loop were not kept.
  for (size_t k = 0; k < parts.size() && SummaryWanted(); ++k) {
    OutputPart part{&in, {}};
    for (int32_t p = parts[k].first; p <= parts[k].last; ++p) part.positions.push_back(p);
    ReportWritten(partNames[k], {&part, 1}, false);
  }
  return 0;
}

}  // namespace leaf
