// leaf pages: the pages of a page list, in list order, perhaps padded and in
// booklet order.

#include <cctype>
#include <cstdio>
#include <cstring>

#include "booklet.h"
#include "leaf.h"
#include "pagespec.h"

using namespace dvitk;

namespace leaf {
namespace {

// The usage text handed to ScanWords together with kOptions. Its option list and its LIST grammar
// have to be kept in step with the branches of Pages and with ParsePageList.
const char kHelp[] =
    "Usage: leaf pages IN 'LIST' [-o OUT] [-n] [--pad-to N] [--booklet[=SIG]] [--verbatim] [-q]\n"
    "Write the pages of IN that LIST names, in list order, to OUT (standard\n"
    "output without -o, or with -o -). IN may be - for standard input.\n"
    "\n"
    "  -o, --output=OUT   write OUT (replaced whole only when the run succeeds)\n"
    "  -n, --dry-run      print one line per output page (position, counters,\n"
    "                     numbering run; blank) and write nothing\n"
    "      --pad-to=N     add blank pages at the end up to a multiple of N\n"
    "      --booklet      booklet order: padded to a multiple of 4, sheet by sheet\n"
    "      --booklet=SIG  booklet order for each SIG pages (a multiple of 4, given\n"
    "                     after =)\n"
    "  -q, --quiet        no summary line on a terminal, no warning\n"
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
    "  [WORD]       by printed page numbers: the pages leafpick's page word WORD\n"
    "               selects, '[5-8]', '[*.3]', '[_4-_1]'\n"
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

// Pages tells -o and -n apart by their short names and --verbatim and --pad-to by their long
// names. Any other option falls to its last branch, which here can only be --booklet. Because
// --booklet takes a value only after '=', a bare --booklet leaves w.value null and the signature
// at 0.
const OptionSpec kOptions[] = {
    {"output", 'o', Takes::Value},
    {"dry-run", 'n', Takes::Nothing},
    {"pad-to", 0, Takes::Value},
    {"booklet", 0, Takes::ValueAfterEquals, "signature"},
    {"verbatim", 0, Takes::Nothing},
};

// Compares the last four characters case-blind, so "Book.DVI" and "a.xdv" pass. The name needs at
// least one character before the extension, so ".dvi" (size 4) fails.
bool NamesDviFile(const std::string& name) {
  if (name.size() < 5) return false;
  std::string extension = name.substr(name.size() - 4);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".dvi" || extension == ".xdv";
}

// The command meant by operands that do not make IN 'LIST', where they are
// the input, page lists and perhaps an output: the input first, the lists
// as one, the output after -o. Empty when they are not, or when only the
// list itself is at fault.
std::string OperandsHint(const std::vector<const char*>& operands, bool haveOutput) {
  std::vector<std::string> files, lists;
  std::string habit;
  // Sorts each operand into lists, the ones LooksLikeList accepts (in its rewritten form), and
  // files, everything else. Only the first operand's reason is kept as the habit to mention.
  for (const char* operand : operands) {
    std::string list, why;
    if (!LooksLikeList(operand, &list, &why)) {
      files.emplace_back(operand);
      continue;
    }
    lists.push_back(std::move(list));
    if (habit.empty()) habit = std::move(why);
  }
  // A hint needs some list and one or two files. A second file is taken as the output, which is
  // believable only without -o and with a .dvi or .xdv name.
  if (lists.empty() || files.empty() || files.size() > 2) return {};
  const bool output = files.size() == 2;
  if (output && (haveOutput || !NamesDviFile(files[1]))) return {};
  std::string list;
  // Joins the lists with commas: operands "3-7" and "9" become "3-7,9".
  for (const std::string& item : lists) list += (list.empty() ? "" : ",") + item;
  ParsedPageList parsed;
  PageListSyntaxError error;
  // If even the joined list does not parse, there is no command to suggest.
  if (!ParsePageList(list.c_str(), &parsed, &error)) return {};
  std::string why;
  auto add = [&why](const std::string& text) { why += (why.empty() ? "" : "; ") + text; };
  // Compares contents, not pointers: true when the first operand was a list, not the input.
  if (files[0] != operands[0]) add("the input comes first, then the list");
  if (lists.size() > 1) add("separate the items with commas and quote the list");
  if (output) add("name the output with -o");
  // With the input first, a single list and no stray output, the operands already have the shape
  // IN 'LIST'. The fault is then the list's own, and that case gets no hint.
  if (why.empty()) return {};
  if (!habit.empty()) add(habit);
  // For operands "3-7 book.dvi out.dvi" without -o, this gives roughly "the input comes first,
  // then the list; name the output with -o; try leaf pages book.dvi '3-7' -o out.dvi". The file
  // names are quoted by ShellWord.
  return why + "; try leaf pages " + ShellWord(files[0]) + " '" + list + "'" +
         (output ? " -o " + ShellWord(files[1]) : "");
}


// One line per output page; a run of blank pages is one line ("blank" for
// one, "blank (N pages)" for more).
void PrintDryRun(const Input& in, const std::vector<int32_t>& sequence) {
  // i is advanced inside the loop, either past a whole run of blanks or by one page.
  for (size_t i = 0; i < sequence.size();) {
    const int32_t position = sequence[i];
    if (position == kBlankPage) {
      // j stops at the first non-blank page or at the end, so three blanks in a row print as
      // "blank (3 pages)".
      size_t j = i;
      while (j < sequence.size() && sequence[j] == kBlankPage) ++j;
      if (j - i == 1)
        std::puts("blank");
      else
        std::printf("blank (%zu pages)\n", j - i);
      i = j;
      continue;
    }
    char counters[kCounterTextMax];
    // Positions count from 1, so the index entry for position p is pages[p - 1].
    FormatCounters(counters, in.index.pages[static_cast<size_t>(position - 1)].count);
    // The run number is RunOfPage's result plus one, so runs print from 1, as @K counts them.
    std::printf("%ld %s] @%ld\n", static_cast<long>(position), counters,
                static_cast<long>(RunOfPage(in.index.runs, position) + 1));
    ++i;
  }
  // A failed or short write to standard output fails the command instead of exiting 0 after losing
  // lines.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) Fail("error writing standard output");
}

}  // namespace

int Pages(int argc, char** argv) {
  const char* outName = nullptr;
  bool dryRun = false;
  // A padTo of 0 means no padding, and a signature of 0 means --booklet was given without a value.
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
      // -o '' is refused here rather than later failing to open an empty name.
      if (*w.value == '\0') UsageError("option %s needs a file name, not ''", w.text.c_str());
      outName = w.value;
    } else if (w.option->shortName == 'n') {
      dryRun = true;
    } else if (std::strcmp(w.option->longName, "verbatim") == 0) {
      verbatim = true;
    } else if (std::strcmp(w.option->longName, "pad-to") == 0) {
      // --pad-to must lie from 1 to kMaxOutputPages.
      padTo = NumberValue(w, 1, kMaxOutputPages);
    } else {
      booklet = true;
      if (w.value != nullptr) {
        // At least 4; IsBookletSignature then requires a multiple of 4.
        signature = NumberValue(w, 4, kMaxOutputPages);
        if (!IsBookletSignature(signature))
          UsageError("bad value '%s' for --booklet: a multiple of 4", Quoted(w.value).c_str());
      }
    }
  }
  // Exactly two operands, IN and LIST, are accepted.
  if (operands.size() < 2)
    UsageError(operands.empty() ? "missing operands IN and 'LIST'" : "missing operand 'LIST'");
  if (operands.size() > 2)
    UsageErrorWithHint(OperandsHint(operands, outName != nullptr), "one operand too many: '%s'",
                       Quoted(operands[2]).c_str());
  ParsedPageList list;
  PageListSyntaxError error;
  // If the list does not parse, the operands are first tried as a misordered command (such as the
  // list first, or an unquoted list split at its spaces) before the list's own error is reported.
  if (!ParsePageList(operands[1], &list, &error)) {
    const std::string hint = OperandsHint(operands, outName != nullptr);
    if (hint.empty()) ParseListOrStop(operands[1], &list);  // the list's own hint
    UsageErrorWithHint(hint, "%s", FormatPageListSyntaxError(operands[1], error).c_str());
  }
  // A dry run writes only to /dev/null, so only a real run to standard output needs the terminal
  // check.
  if (!dryRun && (outName == nullptr || std::strcmp(outName, "-") == 0)) RefuseTerminalOutput();

  // The tables are filled while the input is read. --verbatim passes null, so no document state is
  // gathered or restated.
  DocStateTables tables;
  InitDocStateTables(tables);
  Input in;
  in.name = operands[0];
  OpenInput(in, verbatim ? nullptr : &tables, 0);
  // The output's size is worked out before its pages are listed, and the
  // padding's before it is added.
  ListSize used;
  // ResolveOrStop turns the list into file positions, with kBlankPage for each blank. It records
  // in used what the listed pages cost.
  std::vector<int32_t> sequence = ResolveOrStop(list, in, &used);
  const int64_t listed = static_cast<int64_t>(sequence.size());
  int64_t total = listed;
  // Rounds up to a multiple: 10 listed pages with --pad-to 4 give (10 + 3) / 4 * 4 = 12.
  if (padTo > 0) total = (total + padTo - 1) / padTo * padTo;
  // Booklet order pads again on top of any --pad-to, to a multiple of 4 or of the signature.
  if (booklet) total = BookletPageCount(total, signature);
  // The blank pages still to be added are charged, by count and by bytes, before any are added. A
  // result that is too large therefore stops before it is built.
  CountOrStop(&used, total - listed, (total - listed) * kBlankPageBytes);
  if (padTo > 0 && !PadPages(sequence, padTo)) Fail("the padded output would hold too many pages");
  // Reorders the padded sequence into sheet order, so the padding has to be in place first.
  if (booklet) sequence = BookletOrder(sequence, signature);

  Input* const inputs[] = {&in};
  OutputPart part{&in, std::move(sequence)};
  // Checked against the opened input's identity before any output file is created.
  RefuseInputAsOutput(outName, inputs);
  StateCarry carry;
  // Also refuses an output that would pass the DVI offset limit, before a byte is written.
  PlanOutput(carry, verbatim ? nullptr : &tables, {&part, 1}, inputs);
  Output out;
  // A dry run copies to nowhere first: it fails where the run would.
  if (dryRun)
    OpenDiscardedOutput(out);
  else
    OpenOutput(out, outName);
  WriteDvi(out, {&part, 1}, inputs, in.index.mag, carry);
  FinishOutput(out);
  if (dryRun) {
    // The positions are read from part, because sequence was moved into it.
    PrintDryRun(in, part.positions);
    return 0;
  }
  // The output file is replaced only here, after a complete write, flush and input check.
  CommitOutput(out);
  ReportWritten(out.shown, {&part, 1}, false);
  return 0;
}

}  // namespace leaf
