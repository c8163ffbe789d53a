// leaf pages: the pages of a page list, in list order, perhaps padded and in
// booklet order.

#include <cstdio>
#include <cstring>

#include "booklet.h"
#include "leaf.h"
#include "pagespec.h"

using namespace dvitk;

namespace leaf {
namespace {

const char kHelp[] =
    "Usage: leaf pages IN 'LIST' [-o OUT] [-n] [--pad-to N] [--booklet[=SIG]] [--verbatim]\n"
    "Write the pages of IN that LIST names, in list order, to OUT (standard\n"
    "output without -o, or with -o -). IN may be - for standard input.\n"
    "\n"
    "  -o, --output=OUT   write OUT (replaced whole only when the run succeeds)\n"
    "  -n, --dry-run      print one line per output page (position, counters,\n"
    "                     numbering run; blank) and write nothing\n"
    "      --pad-to=N     add blank pages at the end up to a multiple of N\n"
    "      --booklet      booklet order: padded to a multiple of 4, sheet by sheet\n"
    "      --booklet=SIG  booklet order for each SIG pages (a multiple of 4)\n"
    "      --verbatim     copy the pages as they are, without the state they rely on\n"
    "\n"
    "Each output page starts in the state its page was in (colour, background,\n"
    "paper size); the PostScript prologue and the PDF document settings stay\n"
    "whole and come first (`man leaf`, DOCUMENT STATE).\n"
    "\n"
    "LIST is comma-separated items; repeats are allowed:\n"
    "  7            the 7th page of the file (position, from 1)\n"
    "  r1, r10      the last page, the 10th from the end; last = r1\n"
    "  3-7, 7-3     a range of positions, ascending or descending; all = 1-last;\n"
    "               'r10-last' is the last ten pages ('last-10' runs backwards)\n"
    "  ITEM:odd     only the item's pages at odd (or :even) positions of the file\n"
    "  [WORD]       the pages leafpick's page word WORD selects: '[*.3]', '[_4-_1]'\n"
    "  @K, @rK, @last   the K-th numbering run, the K-th from the end, the last\n"
    "  @K[WORD]     the pages of run K that WORD selects ('@2[1-16]', '@2[=1]')\n"
    "  xITEM        removes the item's pages from the pages listed before it\n"
    "  blank        a blank page\n"
    "A numbering run is a stretch of pages whose \\count0 keeps its sign and grows:\n"
    "a LaTeX book's front matter, main matter, appendix; `leaf info -p` shows them.\n"
    "Give the list in single quotes: zsh refuses unquoted brackets, and bash may\n"
    "replace them with a file name.\n"
    "\n"
    "Examples:\n"
    "  leaf pages book.dvi '@2[1-16]' -o chapter1.dvi\n"
    "  leaf pages book.dvi 'r10-last' -o last10.dvi\n"
    "  leaf pages book.dvi 'all,x1' -o notitle.dvi\n"
    "  leaf pages book.dvi 'all' --booklet -o booklet.dvi\n"
    "\n"
    "Exit status: 0 success, 1 failure, 2 usage error.\n";

const OptionSpec kOptions[] = {
    {"output", 'o', Takes::Value},
    {"dry-run", 'n', Takes::Nothing},
    {"pad-to", 0, Takes::Value},
    {"booklet", 0, Takes::ValueAfterEquals},
    {"verbatim", 0, Takes::Nothing},
};

void PrintDryRun(const Input& in, const std::vector<int32_t>& sequence) {
  for (int32_t position : sequence) {
    if (position == kBlankPage) {
      std::puts("blank");
      continue;
    }
    char counters[kCounterTextMax];
    FormatCounters(counters, in.index.pages[static_cast<size_t>(position - 1)].count);
    std::printf("%ld %s] @%ld\n", static_cast<long>(position), counters,
                static_cast<long>(RunOfPage(in.index.runs, position) + 1));
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) Fail("error writing standard output");
}

}  // namespace

int Pages(int argc, char** argv) {
  const char* outName = nullptr;
  bool dryRun = false;
  int64_t padTo = 0;
  bool booklet = false;
  bool verbatim = false;
  int64_t signature = 0;
  std::vector<const char*> operands;
  for (const Word& w : ScanWords(argc, argv, kOptions, kHelp)) {
    if (w.option == nullptr) {
      operands.push_back(w.value);
    } else if (w.option->shortName == 'o') {
      if (outName != nullptr) UsageError("option -o given twice");
      outName = w.value;
    } else if (w.option->shortName == 'n') {
      dryRun = true;
    } else if (std::strcmp(w.option->longName, "verbatim") == 0) {
      verbatim = true;
    } else if (std::strcmp(w.option->longName, "pad-to") == 0) {
      padTo = NumberValue(w, 1, kMaxOutputPages);
    } else {
      booklet = true;
      if (w.value != nullptr) {
        signature = NumberValue(w, 4, kMaxOutputPages);
        if (!IsBookletSignature(signature))
          UsageError("bad value '%s' for --booklet: a multiple of 4", w.value);
      }
    }
  }
  if (operands.size() < 2)
    UsageError(operands.empty() ? "missing operands IN and 'LIST'" : "missing operand 'LIST'");
  if (operands.size() > 2) UsageError("one operand too many: '%s'", operands[2]);
  ParsedPageList list;
  ParseListOrStop(operands[1], &list);
  if (!dryRun && (outName == nullptr || std::strcmp(outName, "-") == 0)) RefuseTerminalOutput();

  DocStateTables tables;
  InitDocStateTables(tables);
  Input in;
  in.name = operands[0];
  OpenInput(in, verbatim || dryRun ? nullptr : &tables, 0);
  std::vector<int32_t> sequence = ResolveOrStop(list, in);
  if (padTo > 0 && !PadPages(sequence, padTo)) Fail("the padded output would hold too many pages");
  if (booklet) sequence = BookletOrder(sequence, signature);
  if (dryRun) {
    PrintDryRun(in, sequence);
    return 0;
  }

  Input* const inputs[] = {&in};
  std::vector<OutputPage> pages;
  pages.reserve(sequence.size());
  for (int32_t position : sequence) pages.push_back({&in, position});
  RefuseInputAsOutput(outName, inputs);
  StateCarry carry;
  PlanOutput(carry, verbatim ? nullptr : &tables, pages, inputs);
  Output out;
  OpenOutput(out, outName);
  WriteDvi(out, pages, inputs, in.index.mag, carry);
  FinishOutput(out);
  CommitOutput(out);
  return 0;
}

}  // namespace leaf
