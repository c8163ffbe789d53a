// leaf join: the inputs in order, each with an optional page list.

#include <cstring>
#include <deque>

#include "leaf.h"

using namespace dvitk;

namespace leaf {
namespace {

// Usage text handed to ScanWords with the options. The --mag range it states matches the bounds
// NumberValue enforces below.
const char kHelp[] =
    "Usage: leaf join [-o OUT] [--mag M] [--verbatim] [-q] IN [-p 'LIST'] IN [-p 'LIST'] ...\n"
    "Write the pages of the inputs, in order, to OUT (standard output without -o,\n"
    "or with -o -). -p after an input takes the pages its LIST names (every page\n"
    "without -p); `leaf pages --help` shows the list's items. Give each list in\n"
    "single quotes: zsh refuses unquoted brackets, and bash may replace them with\n"
    "a file name. One IN may be - for standard input.\n"
    "\n"
    "  -o, --output=OUT   write OUT (replaced whole only when the run succeeds)\n"
    "  -p, --pages=LIST   the pages of the input before it\n"
    "      --mag=M        the output's magnification (1 to 2147483647); without it\n"
    "                     every input must have the first one's\n"
    "      --verbatim     copy the pages as they are, without the state they rely on\n"
    "  -q, --quiet        no summary line on a terminal, no warning\n"
    "\n"
    "The preamble's comment and units come from the first input; an input with\n"
    "other units is an error. Fonts that agree in name, scale and design size\n"
    "are one font of the output. Each page starts in the state it was in (colour,\n"
    "background, paper size); each input's PostScript prologue comes whole, once;\n"
    "the PDF document settings are the first input's (`man leaf`, DOCUMENT STATE).\n"
    "\n"
    "Example:\n"
    "  leaf join -o book.dvi front.dvi -p 'r1' main.dvi -p '@1' appendix.dvi\n"
    "\n"
    "Exit status: 0 success, 1 failure, 2 usage error.\n";

// Join tells these apart by short letter for -o and -p and by long name for verbatim, and takes
// any other option as --mag. A new entry therefore needs its own branch there.
const OptionSpec kOptions[] = {
    {"output", 'o', Takes::Value},
    {"pages", 'p', Takes::Value},
    {"mag", 0, Takes::Value},
    {"verbatim", 0, Takes::Nothing},
};

// One operand and the -p list that follows it. `list` points into argv; `parsed` is filled from it
// only after all words are scanned.
struct JoinInput {
  Input input;
  const char* list = nullptr;  // -p's; null: every page
  ParsedPageList parsed;
};

}  // namespace

// Scans all words, parses every list, opens every input, checks units and magnification, resolves
// pages against the whole output's limits and refuses unjoinable variants, all before OpenOutput.
// A failure therefore leaves no partial output.
int Join(int argc, char** argv) {
  const char* outName = nullptr;
  int64_t mag = 0;  // 0: the first input's
  bool verbatim = false;
  // A deque's emplace_back keeps earlier elements at their addresses, which the Input pointers in
  // inputs and in each OutputPart rely on.
  std::deque<JoinInput> joined;  // never moved: the outputs point at their inputs
  bool standardInput = false;
  for (const Word& w : ScanWords(argc, argv, kOptions, kHelp)) {
    if (w.option == nullptr) {
      // Standard input can be read only once, so a second - is a usage error.
      if (std::strcmp(w.value, "-") == 0) {
        if (standardInput) UsageError("standard input (-) given twice");
        standardInput = true;
      }
      // Each operand opens a new entry; a later -p attaches to the last one.
      joined.emplace_back();
      joined.back().input.name = w.value;
    } else if (w.option->shortName == 'o') {
      if (outName != nullptr) UsageError("option -o given twice");
      if (*w.value == '\0') UsageError("option %s needs a file name, not ''", w.text.c_str());
      outName = w.value;
    } else if (w.option->shortName == 'p') {
      if (joined.empty()) UsageError("-p '%s' comes before the first input", Quoted(w.value).c_str());
      if (joined.back().list != nullptr)
        UsageError("two page lists for %s", joined.back().input.name.c_str());
      joined.back().list = w.value;
    } else if (std::strcmp(w.option->longName, "verbatim") == 0) {
      verbatim = true;
    } else {
      // The only option left is --mag. Bounding it to 1..2147483647 keeps the int32_t cast for
      // WriteDvi exact, and 0 stays free to mean "not given".
      mag = NumberValue(w, 1, 2147483647);
    }
  }
  if (joined.empty()) UsageError("missing operand IN");
  // Every list is parsed before any input is opened, so a syntax error stops the run without
  // reading a file.
  for (JoinInput& j : joined)
    if (j.list != nullptr) ParseListOrStop(j.list, &j.parsed);
  // "book.dvi 31-60": a list where an input's -p list belongs, said when
  // no file of that name can be read.
  for (size_t k = 1; k < joined.size(); ++k) {
    std::string list;
    // Only an operand after one with no list of its own gets the hint, and OpenInput shows it only
    // if that name cannot be opened.
    if (joined[k - 1].list == nullptr && LooksLikeList(joined[k].input.name.c_str(), &list))
      joined[k].input.openHint = "an input's pages follow it after -p; try " +
                                 ShellWord(joined[k - 1].input.name) + " -p '" + list + "'";
  }
  if (outName == nullptr || std::strcmp(outName, "-") == 0) RefuseTerminalOutput();

  DocStateTables tables;
  InitDocStateTables(tables);
  std::vector<Input*> inputs;
  for (JoinInput& j : joined) {
    // With --verbatim no tables are passed and no document state is recorded. The number is the
    // input's place among those already opened: 0 for the first.
    OpenInput(j.input, verbatim ? nullptr : &tables, static_cast<int32_t>(inputs.size()));
    inputs.push_back(&j.input);
  }
  const Input& first = joined.front().input;
  for (const Input* in : inputs) {
    // Units must equal the first input's exactly.
    if (in->index.num != first.index.num || in->index.den != first.index.den)
      Fail("%s: units %ld/%ld differ from %s's %ld/%ld", in->shown.c_str(), static_cast<long>(in->index.num),
           static_cast<long>(in->index.den), first.shown.c_str(), static_cast<long>(first.index.num),
           static_cast<long>(first.index.den));
    // With --mag given, magnifications may differ, since the output's comes from the option.
    if (mag == 0 && in->index.mag != first.index.mag)
      Fail("%s: magnification %ld differs from %s's %ld (--mag sets the output's)", in->shown.c_str(),
           static_cast<long>(in->index.mag), first.shown.c_str(), static_cast<long>(first.index.mag));
  }

  // Each input's pages, within what the output may still take: the limits
  // hold for the whole output, and are checked before a list is built.
  std::vector<OutputPart> parts;
  // Running pages and bytes of the whole output. Each input adds to it in turn, so the limits
  // TableOf computes shrink for later inputs.
  ListSize used;
  for (JoinInput& j : joined) {
    OutputPart part{&j.input, {}};
    // Without a list every page is taken in order. For example, pages of lengths 100 and 200 give
    // count 2, bytes 300 and positions {1, 2}; CountOrStop fails once the totals pass
    // kMaxOutputPages or kMaxPageBytes.
    if (j.list == nullptr) {
      const auto count = static_cast<int32_t>(j.input.index.pages.size());
      int64_t bytes = 0;
      for (const IndexedPage& page : j.input.index.pages) bytes += page.length;
      CountOrStop(&used, count, bytes);
      part.positions.resize(static_cast<size_t>(count));
      for (int32_t p = 1; p <= count; ++p) part.positions[static_cast<size_t>(p - 1)] = p;
    } else {
      // emptyAllowed is true: a list that selects nothing here leaves this input out rather than
      // failing. Only an empty output as a whole fails.
      part.positions = ResolveOrStop(j.parsed, j.input, &used, true);
    }
    // An input with no selected pages gets no part, but stays in inputs.
    if (!part.positions.empty()) parts.push_back(std::move(part));
  }
  if (parts.empty()) Fail("no pages selected");

  VariantOf(parts, inputs);  // refuses variants that cannot be joined, before any output
  RefuseInputAsOutput(outName, inputs);
  StateCarry carry;
  PlanOutput(carry, verbatim ? nullptr : &tables, parts, inputs);
  Output out;
  OpenOutput(out, outName);
  // The output's magnification is --mag's when given, else the first input's, which the loop above
  // made every input share.
  WriteDvi(out, parts, inputs, mag != 0 ? static_cast<int32_t>(mag) : first.index.mag, carry);
  FinishOutput(out);
  CommitOutput(out);
  ReportWritten(out.shown, parts, true);
  return 0;
}

}  // namespace leaf
