// leaf nup and leaf booklet: several pages on one sheet, each scaled by the
// output's magnification and moved into its cell (nup.h); a booklet is two
// pages a sheet in booklet order.

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "booklet.h"
#include "leaf.h"
#include "nup.h"
#include "papersize.h"

using namespace dvitk;

namespace leaf {
namespace {

// Usage text for nup, handed to ScanWords.
const char kNupHelp[] =
    "Usage: leaf nup IN --grid CxR [-o OUT] [--sheet SIZE] [--order rows|columns]\n"
    "                [--gap LEN] [--margin LEN] [--frame] [--pages 'LIST']\n"
    "Put C x R pages of IN on each sheet of OUT (standard output without -o, or\n"
    "with -o -), each scaled to fit its cell and centred in it. IN may be - for\n"
    "standard input.\n"
    "\n"
    "  -o, --output=OUT   write OUT (replaced whole only when the run succeeds)\n"
    "      --grid=CxR     C columns and R rows of pages on a sheet (2x1, 2x2, ...)\n"
    "      --sheet=SIZE   a3, a4, a5, letter, legal, tabloid, each also -landscape,\n"
    "                     or WxH with units (pt, bp, mm, cm, in): 210x297mm;\n"
    "                     default: the pages' size, turned where they come out larger\n"
    "      --order=ORDER  rows (along each row first, the default) or columns\n"
    "      --gap=LEN      space between neighbouring cells (default 0)\n"
    "      --margin=LEN   space between the cells and the sheet's edges (default 0)\n"
    "      --frame        draw each cell's border\n"
    "  -p, --pages=LIST   the pages LIST names, in list order (`leaf pages --help`),\n"
    "                     blank pages included; default all\n"
    "  -q, --quiet        no summary line on a terminal, no warning\n"
    "\n"
    "A page's size is the paper size in force at it (papersize, pdf:pagesize), else\n"
    "A4. Every page is scaled by the same factor, the one at which the largest fits\n"
    "its cell: the file's magnification, which DVI has one of.\n"
    "\n"
    "Examples:\n"
    "  leaf nup book.dvi --grid 2x1 -o twoup.dvi\n"
    "  leaf nup book.dvi --grid 2x2 --sheet a4 --margin 10mm --gap 5mm --frame -o four.dvi\n"
    "\n"
    "Exit status: 0 success, 1 failure, 2 usage error.\n";

// Usage text for booklet, handed to ScanWords.
const char kBookletHelp[] =
    "Usage: leaf booklet IN [-o OUT] [--signature N] [--sheet SIZE]\n"
    "Write IN as a booklet: its pages in booklet order (as leaf pages --booklet),\n"
    "two on each side of a landscape sheet, front and back one after the other.\n"
    "Print OUT double-sided, flipping on the short edge, fold the stack in the\n"
    "middle, and the pages read in order. IN may be - for standard input.\n"
    "\n"
    "  -o, --output=OUT     write OUT (replaced whole only when the run succeeds)\n"
    "      --signature=N    fold every N pages on their own (a multiple of 4), as\n"
    "                       leaf pages --booklet=N; default one booklet\n"
    "      --sheet=SIZE     a3, a4, a5, letter, legal, tabloid, or WxH with units\n"
    "                       (pt, bp, mm, cm, in), turned to landscape; default: the\n"
    "                       pages' size, turned\n"
    "  -q, --quiet          no summary line on a terminal, no warning\n"
    "\n"
    "Example:\n"
    "  leaf booklet book.dvi --sheet a4 -o booklet.dvi\n"
    "\n"
    "Exit status: 0 success, 1 failure, 2 usage error.\n";

// Nup tells these apart by long name, and its last branch takes any other as --pages, so a new
// entry needs its own branch there.
const OptionSpec kNupOptions[] = {
    {"output", 'o', Takes::Value}, {"grid", 0, Takes::Value},   {"sheet", 0, Takes::Value},
    {"order", 0, Takes::Value},    {"gap", 0, Takes::Value},    {"margin", 0, Takes::Value},
    {"frame", 0, Takes::Nothing},  {"pages", 'p', Takes::Value},
};

// Booklet checks -o by short letter and signature by long name, and treats any other option as
// --sheet.
const OptionSpec kBookletOptions[] = {
    {"output", 'o', Takes::Value},
    {"signature", 0, Takes::Value},
    {"sheet", 0, Takes::Value},
};

// The most columns or rows of a grid.
constexpr int64_t kMaxGridSide = 1000;

// What a sheet run is asked for, read from the command line.
struct NupJob {
  const char* outName = nullptr;
  const char* inName = nullptr;
  // columns 0 means --grid was not given, which Nup refuses; booklet sets 2x1.
  int32_t columns = 0, rows = 1;
  bool byColumns = false;
  bool sheetGiven = false;
  PaperSize sheet;
  bool landscapeSheet = false;  // the sheet turned to landscape (booklet)
  Length gap, margin;
  bool frame = false;
  const char* list = nullptr;  // null: every page
  ParsedPageList parsed;
  bool booklet = false;
  // 0 means one booklet of every page; otherwise a value IsBookletSignature accepted.
  int64_t signature = 0;
};

[[noreturn]] void BadValue(const Word& w, const char* what) {
  UsageError("bad value '%s' for %s: %s", w.value, w.text.c_str(), what);
}

// CxR: two whole numbers from 1 to kMaxGridSide.
void ParseGrid(const Word& w, NupJob& job) {
  // Splits at the first x. A value that starts or ends at the x fails, and a second x fails later
  // as a non-digit.
  const char* x = std::strchr(w.value, 'x');
  int64_t side[2] = {0, 0};
  bool ok = x != nullptr && x != w.value && x[1] != '\0';
  const char* p = w.value;
  for (int i = 0; ok && i < 2; ++i, p = x + 1) {
    // The first side runs up to the x; the second runs from after the x to the string's end.
    const char* end = i == 0 ? x : x + 1 + std::strlen(x + 1);
    for (const char* q = p; ok && q < end; ++q) {
      if (*q < '0' || *q > '9') ok = false;
      else side[i] = std::min<int64_t>(side[i] * 10 + (*q - '0'), kMaxGridSide + 1);
    }
    // For example, "2x3" gives 2 columns and 3 rows; "0x2", "2x" and "x2" all fail.
    if (side[i] < 1 || side[i] > kMaxGridSide) ok = false;
  }
  if (!ok) BadValue(w, "columns x rows, each a whole number from 1 to 1000, such as 2x1");
  job.columns = static_cast<int32_t>(side[0]);
  job.rows = static_cast<int32_t>(side[1]);
}

void ParseSheet(const Word& w, NupJob& job) {
  if (!ParsePaperSize(w.value, &job.sheet))
    BadValue(w, "a3, a4, a5, letter, legal, tabloid (each also -landscape), or WxH with units, such as 210x297mm");
  // Marks the sheet as given, so RunSheets does not replace it with FittingSheet's.
  job.sheetGiven = true;
}

Length LengthValue(const Word& w) {
  Length l;
  if (!ParseLength(w.value, &l)) BadValue(w, "a length with its unit (pt, bp, mm, cm, in), such as 5mm");
  return l;
}

// The special that set slot `slot` (a kSlot bit) last in the state after
// page `position`, whose own specials count: a special applies to its
// whole page. Null when none did.
const SlotEntry* SlotSetter(const DocStateTables& tables, const Input& in, int32_t position, uint8_t slot) {
  // state.pages is indexed by position itself, unlike index.pages, which TableOf reads at position
  // - 1.
  const int32_t state = in.state.pages[static_cast<size_t>(position)].slots;
  // slot is a single bit, and its bit number picks the entry: a slot of 4 reads entry[2]. A
  // negative entry means no special set it.
  const int32_t entry = tables.slotStates[static_cast<size_t>(state)].entry[std::countr_zero(slot)];
  return entry < 0 ? nullptr : &tables.entries[static_cast<size_t>(entry)];
}

// Its text, when it is short enough to be kept by its bytes (a paper or
// background special always is in practice); else empty, which no special
// of either kind reads as.
std::span<const unsigned char> SetterText(const DocStateTables& tables, const SlotEntry& e) {
  // The span views the tables' own string, so it is valid only while tables lives and that text is
  // unchanged.
  const std::string& bytes = tables.texts[static_cast<size_t>(e.text)].bytes;
  return {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
}

// The paper size in force at a page: that of the paper special that last
// set it, if leaf can read it; else A4.
PaperSize PageSize(const DocStateTables& tables, const Input& in, int32_t position) {
  // Starts at A4 and keeps it when no paper special set the slot or PaperSpecialSize cannot read
  // the one that did.
  PaperSize size = A4Paper();
  if (const SlotEntry* e = SlotSetter(tables, in, position, kSlotSvgPaper)) {
    PaperSize read;
    if (PaperSpecialSize(SetterText(tables, *e), in.index.mag, &read)) size = read;
  }
  return size;
}

// The colour of a page's background, as the later of the background
// specials in force sets it; "" for none, for white, and for a colour leaf
// cannot read.
std::string PageBackground(const DocStateTables& tables, const Input& in, int32_t position) {
  const SlotEntry* svg = SlotSetter(tables, in, position, kSlotSvgBackground);
  const SlotEntry* pdf = SlotSetter(tables, in, position, kSlotPdfBackground);
  // When both kinds are set, the one with the larger offset wins, and svg wins a tie. For example,
  // svg at 300 and pdf at 120 pick svg; with only pdf set, pdf is taken.
  const SlotEntry* e = svg == nullptr ? pdf : pdf == nullptr || svg->offset >= pdf->offset ? svg : pdf;
  std::string spec;
  // No setter, an unreadable colour and white all give "", so a cell gets no background.
  if (e == nullptr || !BackgroundColour(SetterText(tables, *e), &spec) || IsWhiteColour(spec)) return "";
  return spec;
}

// The sheet text comes from the lengths as written. TooFar, and None, fall through to the final
// message, which reports the layout's computed mag.
[[noreturn]] void LayoutFailed(LayoutFault fault, const NupJob& job, const SheetLayout& l, const Input& in) {
  const std::string sheet = job.sheet.width.text + " x " + job.sheet.height.text;
  const SheetRequest& r = l.request;
  switch (fault) {
    case LayoutFault::NoRoom:
      Fail("no room for the pages on a %s sheet: the margins and gaps take it all", sheet.c_str());
    case LayoutFault::BadUnits:
      Fail("%s: pages of magnification %ld in units %ld/%ld cannot be scaled", in.shown.c_str(),
           static_cast<long>(r.inputMag), static_cast<long>(r.num), static_cast<long>(r.den));
    case LayoutFault::MagZero:
      Fail("the pages cannot be made small enough for a %s sheet: their magnification would round to 0",
           sheet.c_str());
    case LayoutFault::MagTooLarge:
      Fail("the pages cannot be made large enough for a %s sheet: their magnification would pass 2147483647",
           sheet.c_str());
    case LayoutFault::TooFar:
    case LayoutFault::None: break;
  }
  Fail("a %s sheet is too large for a DVI file at magnification %ld: its distances would pass 2147483647 units",
       sheet.c_str(), static_cast<long>(l.mag));
}

int RunSheets(NupJob& job) {
  // Refused before the input is read, so an unwanted terminal costs no work.
  if (job.outName == nullptr || std::strcmp(job.outName, "-") == 0) RefuseTerminalOutput();

  Input in;
  in.name = job.inName;
  DocStateTables tables;
  InitDocStateTables(tables);
  // Tables are always recorded here, even though there is no verbatim mode, because page sizes and
  // backgrounds are read from them.
  OpenInput(in, &tables, 0);
  std::vector<int32_t> sequence;
  ListSize used;
  if (job.list != nullptr) {
    // Resolved against the output limits; used then holds the list's pages and bytes.
    sequence = ResolveOrStop(job.parsed, in, &used);
  } else {
    const auto count = static_cast<int32_t>(in.index.pages.size());
    if (count == 0) Fail("no pages selected: %s has no pages", in.shown.c_str());
    for (int32_t p = 1; p <= count; ++p) sequence.push_back(p);
  }
  if (job.booklet) {
    // The blank cells that pad the booklet draw nothing.
    const auto listed = static_cast<int64_t>(sequence.size());
    // Padding adds pages but no bytes. For example, 10 listed pages that BookletPageCount pads to
    // 12 add 2 to used.pages with 0 bytes, and are checked against kMaxOutputPages.
    CountOrStop(&used, BookletPageCount(listed, job.signature) - listed, 0);
    // From here sequence may hold kBlankPage, which the cell loop gives no size or background.
    sequence = BookletOrder(sequence, job.signature);
  }

  // The cells sized for the largest page.
  std::vector<SheetCell> cells;
  cells.reserve(sequence.size());
  // Width and height are maxima taken separately, possibly from different pages. Pages of 595x842
  // bp and 842x595 bp give an 842x842 box, with each side's Length taken from the page that set
  // it.
  double pageWidth = 0, pageHeight = 0;
  PaperSize pageBox = A4Paper();
  for (int32_t position : sequence) {
    SheetCell c{&in, position, 0, 0, ""};
    if (position != kBlankPage) {
      c.background = PageBackground(tables, in, position);
      const PaperSize size = PageSize(tables, in, position);
      c.width = size.width.bp;
      c.height = size.height.bp;
      if (size.width.bp > pageWidth) pageWidth = size.width.bp, pageBox.width = size.width;
      if (size.height.bp > pageHeight) pageHeight = size.height.bp, pageBox.height = size.height;
    }
    cells.push_back(c);
  }
  // With only blank cells, the box keeps A4 from pageBox's start.
  if (pageWidth == 0) {  // only blank pages
    pageWidth = pageBox.width.bp;
    pageHeight = pageBox.height.bp;
  }

  SheetRequest r;
  r.columns = job.columns;
  r.rows = job.rows;
  r.byColumns = job.byColumns;
  r.gap = job.gap.bp;
  r.margin = job.margin.bp;
  r.pageWidth = pageWidth;
  r.pageHeight = pageHeight;
  r.inputMag = in.index.mag;
  r.num = in.index.num;
  r.den = in.index.den;
  // Without --sheet the sheet comes from the largest page's box and the request's grid.
  if (!job.sheetGiven) job.sheet = FittingSheet(pageBox, r);
  // Only booklet turns the sheet, and only when it is portrait, whether it was given or fitted.
  if (job.landscapeSheet && job.sheet.width.bp < job.sheet.height.bp) job.sheet = Turned(job.sheet);
  r.sheetWidth = job.sheet.width.bp;
  r.sheetHeight = job.sheet.height.bp;

  SheetPlan plan;
  // The request is stored before LayOutSheet so LayoutFailed can report its magnification and
  // units.
  plan.layout.request = r;
  const LayoutFault fault = LayOutSheet(r, &plan.layout);
  if (fault != LayoutFault::None) LayoutFailed(fault, job, plan.layout, in);
  plan.sheet = PaperSizeSpecial(job.sheet);
  plan.frame = job.frame;
  plan.cells = std::move(cells);

  Input* const inputs[] = {&in};
  RefuseInputAsOutput(job.outName, inputs);
  // Planned before OpenOutput, so a failure here leaves no output.
  PlanSheets(plan, tables, in);
  Output out;
  OpenOutput(out, job.outName);
  const SheetsWritten written = WriteSheets(out, plan, inputs);
  FinishOutput(out);
  CommitOutput(out);
  // Warned only after the output is committed, from what WriteSheets reports.
  WarnFixedSpecials(written, in);
  const OutputPart part{&in, std::move(sequence)};
  // The part holds the sequence, padding included, and the sheet count is passed separately for
  // the summary.
  ReportWritten(out.shown, {&part, 1}, false, written.sheets);
  return 0;
}

}  // namespace

int Nup(int argc, char** argv) {
  NupJob job;
  // Gap and margin default to zero, with "0bp" as their text.
  job.gap = job.margin = Length{0, "0bp"};
  std::vector<const char*> operands;
  for (const Word& w : ScanWords(argc, argv, kNupOptions, kNupHelp)) {
    if (w.option == nullptr) {
      operands.push_back(w.value);
      continue;
    }
    const std::string name = w.option->longName;
    if (name == "output") {
      if (job.outName != nullptr) UsageError("option -o given twice");
      job.outName = w.value;
    } else if (name == "grid") {
      ParseGrid(w, job);
    } else if (name == "sheet") {
      ParseSheet(w, job);
    } else if (name == "order") {
      if (std::strcmp(w.value, "rows") == 0) job.byColumns = false;
      else if (std::strcmp(w.value, "columns") == 0) job.byColumns = true;
      else BadValue(w, "rows or columns");
    } else if (name == "gap") {
      job.gap = LengthValue(w);
    } else if (name == "margin") {
      job.margin = LengthValue(w);
    } else if (name == "frame") {
      job.frame = true;
    } else {
      // The last branch is --pages, since it is the only option left in kNupOptions.
      if (job.list != nullptr) UsageError("option --pages given twice");
      job.list = w.value;
    }
  }
  if (operands.empty()) UsageError("missing operand IN");
  if (operands.size() > 1) UsageError("one operand too many: '%s'", operands[1]);
  // A grid is required for nup; without one, columns is still 0.
  if (job.columns == 0) UsageError("missing option --grid CxR (such as --grid 2x1)");
  job.inName = operands[0];
  // The list is parsed only after all words are scanned and the operand count is checked.
  if (job.list != nullptr) ParseListOrStop(job.list, &job.parsed);
  return RunSheets(job);
}

// A booklet is a fixed 2x1 grid on a landscape sheet with no --pages option, so every page is
// listed before booklet order.
int Booklet(int argc, char** argv) {
  NupJob job;
  job.gap = job.margin = Length{0, "0bp"};
  job.columns = 2;
  job.rows = 1;
  job.booklet = true;
  job.landscapeSheet = true;
  std::vector<const char*> operands;
  for (const Word& w : ScanWords(argc, argv, kBookletOptions, kBookletHelp)) {
    if (w.option == nullptr) {
      operands.push_back(w.value);
    } else if (w.option->shortName == 'o') {
      if (job.outName != nullptr) UsageError("option -o given twice");
      job.outName = w.value;
    } else if (std::strcmp(w.option->longName, "signature") == 0) {
      // NumberValue bounds the value to 4..kMaxOutputPages; IsBookletSignature then requires a
      // multiple of 4.
      job.signature = NumberValue(w, 4, static_cast<int64_t>(kMaxOutputPages));
      if (!IsBookletSignature(job.signature)) BadValue(w, "a multiple of 4");
    } else {
      ParseSheet(w, job);
    }
  }
  if (operands.empty()) UsageError("missing operand IN");
  if (operands.size() > 1) UsageError("one operand too many: '%s'", operands[1]);
  job.inName = operands[0];
  return RunSheets(job);
}

}  // namespace leaf
