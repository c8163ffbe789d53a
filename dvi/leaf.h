// leaf: the pages of DVI files in any order, one program with subcommands.
//
//   leaf pages IN LIST [-o OUT] [-n] [--pad-to N] [--booklet[=SIG]] [-q]
//   leaf join [-o OUT] [--mag M] IN [-p LIST] IN [-p LIST] ... [-q]
//   leaf split IN (--every N | --runs | --at LIST) [-o PATTERN] [-q]
//   leaf nup IN --grid CxR [-o OUT] [--sheet SIZE] [--order rows|columns]
//            [--gap LEN] [--margin LEN] [--frame] [--pages LIST] [-q]
//   leaf booklet IN [-o OUT] [--signature N] [--sheet SIZE] [-q]
//   leaf info ...
//
// The program is split by concern: leaf.cpp (dispatch, the command-line
// scanner, help and version), leaf_input.cpp (opening an input and its page
// index), leaf_write.cpp (outputs and the copy pass), and one file per
// subcommand; `leaf info` is leafinfo's own run (leafinfo.cpp). The page
// lists, numbering runs, booklet order, part names, atomic outputs, the page
// index and the output's fonts are the library's.
//
// Exit status: 0 success, 1 failure, 2 usage (nothing read or written).
// An error is one line on standard error, perhaps followed by one "hint:"
// line; on a terminal, a run that writes ends with one summary line per
// output (-q silences the summary and the warnings).
#pragma once

#include <time.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "atomicout.h"
#include "docstate.h"
#include "dviout.h"
#include "dvitool.h"
#include "fileid.h"
#include "nup.h"
#include "pageindex.h"
#include "pagelist.h"
#include "posinput.h"
#include "stream.h"
#include "specials.h"

namespace leaf {

// ---------------------------------------------------------------------------
// leaf.cpp: the command line
// ---------------------------------------------------------------------------

// What a run of leaf has been asked for beyond its subcommand's own options:
// -q, --quiet, which every subcommand takes.
struct RunState {
  bool quiet = false;  // no summary line and no warning (errors are never silenced)
};
extern RunState Run;

enum class Takes : uint8_t { Nothing, Value, ValueAfterEquals };

struct OptionSpec {
  const char* longName;  // without the dashes
  char shortName;        // 0: none
  Takes takes;
  // For ValueAfterEquals: what the value is ("signature"), named when a bare
  // number follows the option as a separate word.
  const char* valueName = nullptr;
};

// One word (or option with its value) of a subcommand's command line, in order.
struct Word {
  const OptionSpec* option;  // null: an operand
  const char* value;         // the operand, or the option's value (null: none)
  std::string text;          // the option as written, for messages
};

// The words after the subcommand's name. --help prints `help` and exits 0;
// -q and --quiet set Run.quiet; an unknown option, a missing value, and a
// bare number as the word after an option whose value goes after '=' are
// usage errors.
std::vector<Word> ScanWords(int argc, char** argv, std::span<const OptionSpec> options,
                            const char* help);

// One line "leaf SUB: ..." on standard error (a warning; the run goes on).
[[gnu::format(printf, 1, 2)]] void Warn(const char* format, ...);

// A text from the command line as messages quote it: at most 60 characters
// (then "...").
std::string Quoted(const char* text);

// One line "leaf SUB: ..." and exit 2.
[[noreturn, gnu::format(printf, 1, 2)]] void UsageError(const char* format, ...);
// One line "leaf SUB: ..." and exit 1.
[[noreturn, gnu::format(printf, 1, 2)]] void Fail(const char* format, ...);
// The same, followed by the line "hint: HINT" when `hint` is not empty: what
// to type instead, where the mistake is a known habit. A hint is the one
// second line an error may have.
[[noreturn, gnu::format(printf, 2, 3)]] void UsageErrorWithHint(const std::string& hint, const char* format, ...);
[[noreturn, gnu::format(printf, 2, 3)]] void FailWithHint(const std::string& hint, const char* format, ...);

// One line "leaf SUB: warning: ..." unless Run.quiet.
[[gnu::format(printf, 1, 2)]] void Warn(const char* format, ...);

// True when a run ends with its summary lines: standard error is a terminal
// and Run.quiet is not set.
bool SummaryWanted();

// A decimal number from `low` to `high`, all of `text`; a usage error
// naming `what` otherwise.
int64_t NumberValue(const Word& w, int64_t low, int64_t high);

// A page list; a usage error when it does not parse, with a hint where the
// list follows another tool's habit.
void ParseListOrStop(const char* text, dvitk::ParsedPageList* list,
                     dvitk::ListGrammar grammar = dvitk::ListGrammar::Full);

// True when `text` is a page list, as written or once a habit of another
// tool is mended; *list is then the list to type, and *why (when not null)
// the habit mended ("" for none).
bool LooksLikeList(const char* text, std::string* list, std::string* why = nullptr);

// `text` as a shell word: as it is when the shell leaves it so, else in
// single quotes; control characters shown as \xNN.
std::string ShellWord(const std::string& text);

// Refuses a terminal as standard output for DVI (a usage error).
void RefuseTerminalOutput();

// ---------------------------------------------------------------------------
// leaf_input.cpp: inputs
// ---------------------------------------------------------------------------

struct Input {
  std::string name;         // as given; "-" is standard input
  std::string shown;        // in messages
  int fd = -1;              // read with pread; -1 while a reopenable input is closed
  int64_t start = 0;        // file offset of the input's first byte
  dvitk::FileIdentity id{};
  bool identified = false;  // id holds the file's identity
  bool reopenable = false;  // a file opened by name: may be closed, and opened again to read its pages
  int64_t size = 0;         // the file's size and time of modification when it was indexed
  struct timespec modified {};
  dvitk::PageIndex index;
  std::string openHint;     // the hint of the error when the input cannot be opened
  dvitk::InputDocState state;  // the document state of its pages (not with --verbatim)
  dvitk::InputMap* map = nullptr;  // the pages are copied from it, when it is mapped
  uint64_t opened = 0;             // times opened again by name (each time mapped anew)

  Input() = default;
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  ~Input();
};

// The reopenable inputs open now, the least recently indexed or read
// first: at most kOpenInputFiles, so that a join of thousands of files needs
// no more descriptors than that (and a run of a few inputs opens each once).
inline constexpr size_t kOpenInputFiles = 16;
struct InputFiles {
  std::vector<Input*> open;
};
extern InputFiles OpenInputFiles;

// Opens the input and builds its page index; a failure ends the run (exit
// 1). An input that cannot be read at any offset (standard input or a named
// pipe, say) is first copied to an unlinked temporary file. With `tables`,
// the index pass records the input's document state in in.state, as input
// `number` of the run (docstate.h).
void OpenInput(Input& in, dvitk::DocStateTables* tables = nullptr, int32_t number = 0);

// The input's descriptor for pread: a reopenable input that was closed is
// opened again by name (the oldest open one closed when kOpenInputFiles are
// open), and
// must still be the file that was indexed ("X changed while it was read",
// exit 1, otherwise).
int InputDescriptor(Input& in);

// Where the input's pages are read from now: InputDescriptor's descriptor,
// and the map of the input as it is open now (a reopened input is mapped
// again).
dvitk::InputPlace PlaceOf(Input& in);

// The table a page list is resolved against, its limits what an output may
// still take after `used`.
dvitk::PageTable TableOf(const Input& in, const dvitk::ListSize& used = {});

// What the pages of one output may take: a DVI file holds no more than
// kMaxOutputPages pages, and its pages no more than kMaxPageBytes bytes (the
// largest offset a DVI file holds, less its preamble, postamble and trailer
// at their longest, fonts aside).
inline constexpr int64_t kFrameBytes = 15 + 255 + 29 + 8;
inline constexpr int64_t kMaxPageBytes = 2147483647 - kFrameBytes;

// The output sequence of `list` on `in`, within what the output may still
// take after *used, to which its size is added; a failure ends the run
// (exit 1) before the sequence is built. With `emptyAllowed` a list that
// selects nothing gives an empty sequence.
std::vector<int32_t> ResolveOrStop(const dvitk::ParsedPageList& list, const Input& in, dvitk::ListSize* used,
                                   bool emptyAllowed = false);

// Adds `pages` pages of `bytes` bytes to *used; an output past what a DVI
// file holds ends the run (exit 1).
void CountOrStop(dvitk::ListSize* used, int64_t pages, int64_t bytes);

// Ends the run (exit 1) with the message of a list's fault against `in`,
// and its hint.
[[noreturn]] void FailToResolve(const dvitk::PageListResolveError& error, const Input& in);

// ---------------------------------------------------------------------------
// leaf_write.cpp: outputs and the copy pass
// ---------------------------------------------------------------------------

// The pages of one input that go out, in order: positions of `input`
// (from 1), or dvitk::kBlankPage for a blank page.
struct OutputPart {
  Input* input;
  std::vector<int32_t> positions;
};

struct Output {
  std::string shown;            // in messages
  bool toStdout = false;
  dvitk::AtomicOutput atomic;
  dvitk::DviOutput dvi{nullptr, 0};
  std::span<Input* const> sources;  // the inputs WriteDvi wrote it from
};

// Refuses an output that is one of the inputs (exit 1); `name` null or "-"
// is standard output.
void RefuseInputAsOutput(const char* name, std::span<Input* const> inputs);

// What an output carries of its pages' document state (docstate.h): the
// specials written at the start of each page, the prologue and document
// specials moved, and those left out. Empty (tables null) with --verbatim:
// the pages are copied as they are.
struct StateCarry {
  const dvitk::DocStateTables* tables = nullptr;
  std::vector<dvitk::PlanInput> inputs;
  std::vector<dvitk::PlanPage> pages;
  dvitk::StatePlan plan;
};

// Plans what the pages of `parts` carry (nothing when `tables` is null:
// --verbatim); in a join only the first input's document information and
// first-page settings. Warns once for each sort of state a page cannot be
// given back. Refuses, before anything is written, an output that would
// pass the largest offset a DVI file holds, counting what the plan adds.
void PlanOutput(StateCarry& carry, const dvitk::DocStateTables* tables, std::span<const OutputPart> parts,
                std::span<Input* const> inputs);

// The variant of an output of `parts` and the identification it is written
// with: XDV when any input whose pages are taken is XDV (the latest of
// them: 6 with 7 is 7), else DVI (post_post 3 when a page written holds
// pTeX's dir). XDV 5 with XDV 6 or 7, and pages holding dir with XDV, end
// the run (exit 1) naming both inputs and their variants.
struct OutputVariant {
  const dvitk::DviFormat* format;
  int id;
};
OutputVariant VariantOf(std::span<const OutputPart> parts, std::span<Input* const> inputs);

// Opens the output (standard output for null or "-"); exit 1 on failure.
void OpenOutput(Output& out, const char* name);

// Opens an output that goes nowhere (/dev/null): a dry run's, which checks
// all that the copy checks.
void OpenDiscardedOutput(Output& out);

// Writes the DVI file of `parts`, carrying what `carry` (PlanOutput's plan
// of the same pages) says: the preamble's units and comment come from
// inputs[0], the magnification is `mag`, post's maxima are the largest of
// the inputs' (as the inputs state them, negative ones included) and its
// stack depth the deepest page written.
void WriteDvi(Output& out, std::span<const OutputPart> parts, std::span<Input* const> inputs,
              int32_t mag, const StateCarry& carry);

// Sheets of several pages (leaf nup, leaf booklet): cell k of the plan is
// cell k % CellsPerSheet of sheet k / CellsPerSheet.
struct SheetCell {
  Input* input;
  int32_t position;        // the page, or dvitk::kBlankPage: nothing drawn
  double width, height;    // the page's size, bp
  std::string background;  // the colour of its background ("rgb 1 1 0.8"); "" for none or white
};

struct SheetPlan {
  dvitk::SheetLayout layout;
  std::string sheet;  // the special stating the sheet's size, first on every sheet
  bool frame = false; // each cell's border drawn
  std::vector<SheetCell> cells;
  // The document state of the cells' pages, each cell that is not blank
  // an output page of the carry (PlanSheets).
  StateCarry carry;
};

// What the sheets' pages held that does not follow the scaling.
struct SheetsWritten {
  int64_t sheets = 0;
  int64_t fixed[dvitk::kFixedSpecials] = {};  // specials by FixedSpecial
};

// Plans what the cells carry of their pages' state (the colour stack, the
// prologue; not their paper and background, which the sheet states for
// itself) into plan.carry. Refuses, before anything is written, sheets
// that would pass the largest offset a DVI file holds.
void PlanSheets(SheetPlan& plan, const dvitk::DocStateTables& tables, Input& in);

// Writes the DVI file of the plan's sheets: each a bop (\count0 the sheet's
// number), the sheet's size, the cells' backgrounds, the frames, then every
// cell's page in push, the movement to its place, the state its page is
// drawn in, its commands without its paper and background specials, pop.
// The magnification is the layout's, the units and comment those of the
// one input, inputs[0].
SheetsWritten WriteSheets(Output& out, const SheetPlan& plan, std::span<Input* const> inputs);

// One warning naming the specials of the sheets that do not follow the
// scaling, and how many; nothing when there are none.
void WarnFixedSpecials(const SheetsWritten& written, const Input& in);

// Writes out what the stream holds; for a file, leaves it ready to commit.
// Exit 1 on a write error.
void FinishOutput(Output& out);

// Renames the finished output into place; exit 1 on failure.
void CommitOutput(Output& out);

// The summary line of an output written (when SummaryWanted()): its name
// (as shown), its page count, and for the pages of each input in turn their positions,
// their printed numbers, their numbering runs and whether they are in file
// order; the inputs are named when `nameInputs`; ", on N sheets" after
// them when `sheets` (leaf nup, leaf booklet: the pages are the cells').
void ReportWritten(const std::string& output, std::span<const OutputPart> parts, bool nameInputs,
                   int64_t sheets = 0);

// ---------------------------------------------------------------------------
// The subcommands
// ---------------------------------------------------------------------------
int Pages(int argc, char** argv);
int Join(int argc, char** argv);
int Split(int argc, char** argv);
int Nup(int argc, char** argv);
int Booklet(int argc, char** argv);

}  // namespace leaf
