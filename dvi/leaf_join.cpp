// leaf join: the inputs in order, each with an optional page list.

#include <cstring>
#include <deque>

#include "leaf.h"

using namespace dvitk;

namespace leaf {
namespace {

const char kHelp[] =
    "Usage: leaf join [-o OUT] [--mag M] IN [-p 'LIST'] IN [-p 'LIST'] ...\n"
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
    "\n"
    "The preamble's comment and units come from the first input; an input with\n"
    "other units is an error. Fonts that agree in name, scale and design size\n"
    "are one font of the output.\n"
    "\n"
    "Example:\n"
    "  leaf join -o book.dvi front.dvi -p 'r1' main.dvi -p '@1' appendix.dvi\n"
    "\n"
    "Exit status: 0 success, 1 failure, 2 usage error.\n";

const OptionSpec kOptions[] = {
    {"output", 'o', Takes::Value},
    {"pages", 'p', Takes::Value},
    {"mag", 0, Takes::Value},
};

struct JoinInput {
  Input input;
  const char* list = nullptr;  // -p's; null: every page
  ParsedPageList parsed;
};

}  // namespace

int Join(int argc, char** argv) {
  const char* outName = nullptr;
  int64_t mag = 0;  // 0: the first input's
  std::deque<JoinInput> joined;  // never moved: the outputs point at their inputs
  bool standardInput = false;
  for (const Word& w : ScanWords(argc, argv, kOptions, kHelp)) {
    if (w.option == nullptr) {
      if (std::strcmp(w.value, "-") == 0) {
        if (standardInput) UsageError("standard input (-) given twice");
        standardInput = true;
      }
      joined.emplace_back();
      joined.back().input.name = w.value;
    } else if (w.option->shortName == 'o') {
      if (outName != nullptr) UsageError("option -o given twice");
      outName = w.value;
    } else if (w.option->shortName == 'p') {
      if (joined.empty()) UsageError("-p '%s' comes before the first input", w.value);
      if (joined.back().list != nullptr)
        UsageError("two page lists for %s", joined.back().input.name.c_str());
      joined.back().list = w.value;
    } else {
      mag = NumberValue(w, 1, 2147483647);
    }
  }
  if (joined.empty()) UsageError("missing operand IN");
  for (JoinInput& j : joined)
    if (j.list != nullptr) ParseListOrStop(j.list, &j.parsed);
  if (outName == nullptr || std::strcmp(outName, "-") == 0) RefuseTerminalOutput();

  std::vector<Input*> inputs;
  for (JoinInput& j : joined) {
    OpenInput(j.input);
    inputs.push_back(&j.input);
  }
  const Input& first = joined.front().input;
  for (const Input* in : inputs) {
    if (in->index.num != first.index.num || in->index.den != first.index.den)
      Fail("%s: units %ld/%ld differ from %s's %ld/%ld", in->shown.c_str(), static_cast<long>(in->index.num),
           static_cast<long>(in->index.den), first.shown.c_str(), static_cast<long>(first.index.num),
           static_cast<long>(first.index.den));
    if (mag == 0 && in->index.mag != first.index.mag)
      Fail("%s: magnification %ld differs from %s's %ld (--mag sets the output's)", in->shown.c_str(),
           static_cast<long>(in->index.mag), first.shown.c_str(), static_cast<long>(first.index.mag));
  }

  std::vector<OutputPage> pages;
  for (JoinInput& j : joined) {
    if (j.list == nullptr) {
      const auto count = static_cast<int32_t>(j.input.index.pages.size());
      for (int32_t p = 1; p <= count; ++p) pages.push_back({&j.input, p});
      continue;
    }
    PageListResolveError error;
    std::vector<int32_t> sequence;
    PageTable table = TableOf(j.input);
    if (!ResolvePageList(j.parsed, table, &sequence, &error) && error.fault != ListFault::NothingSelected)
      Fail("%s", FormatPageListResolveError(error, j.input.shown.c_str()).c_str());
    for (int32_t p : sequence) pages.push_back({&j.input, p});
  }
  if (pages.empty()) Fail("no pages selected");

  VariantOf(pages, inputs);  // refuses variants that cannot be joined, before any output
  RefuseInputAsOutput(outName, inputs);
  RefuseOversizedOutput(pages);
  Output out;
  OpenOutput(out, outName);
  WriteDvi(out, pages, inputs, mag != 0 ? static_cast<int32_t>(mag) : first.index.mag);
  FinishOutput(out);
  CommitOutput(out);
  return 0;
}

}  // namespace leaf
