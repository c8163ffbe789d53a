// leaf: the pages of DVI files in any order, one program with subcommands.
//
//   leaf pages IN LIST [-o OUT] [-n] [--pad-to N] [--booklet[=SIG]]
//   leaf join [-o OUT] [--mag M] IN [-p LIST] IN [-p LIST] ...
//   leaf split IN (--every N | --runs | --at LIST) [-o PATTERN]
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
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "atomicout.h"
#include "dviout.h"
#include "dvitool.h"
#include "fileid.h"
#include "pageindex.h"
#include "pagelist.h"

namespace leaf {

// ---------------------------------------------------------------------------
// leaf.cpp: the command line
// ---------------------------------------------------------------------------

enum class Takes : uint8_t { Nothing, Value, ValueAfterEquals };

struct OptionSpec {
  const char* longName;  // without the dashes
  char shortName;        // 0: none
  Takes takes;
};

// One word (or option with its value) of a subcommand's command line, in order.
struct Word {
  const OptionSpec* option;  // null: an operand
  const char* value;         // the operand, or the option's value (null: none)
  std::string text;          // the option as written, for messages
};

// The words after the subcommand's name. --help prints `help` and exits 0;
// an unknown option or a missing value is a usage error.
std::vector<Word> ScanWords(int argc, char** argv, std::span<const OptionSpec> options,
                            const char* help);

// One line "leaf SUB: ..." and exit 2.
[[noreturn, gnu::format(printf, 1, 2)]] void UsageError(const char* format, ...);
// One line "leaf SUB: ..." and exit 1.
[[noreturn, gnu::format(printf, 1, 2)]] void Fail(const char* format, ...);

// A decimal number from `low` to `high`, all of `text`; a usage error
// naming `what` otherwise.
int64_t NumberValue(const Word& w, int64_t low, int64_t high);

// A page list; a usage error when it does not parse.
void ParseListOrStop(const char* text, dvitk::ParsedPageList* list,
                     dvitk::ListGrammar grammar = dvitk::ListGrammar::Full);

// Refuses a terminal as standard output for DVI (a usage error).
void RefuseTerminalOutput();

// ---------------------------------------------------------------------------
// leaf_input.cpp: inputs
// ---------------------------------------------------------------------------

struct Input {
  std::string name;         // as given; "-" is standard input
  std::string shown;        // in messages
  int fd = -1;              // read with pread
  int64_t start = 0;        // file offset of the input's first byte
  dvitk::FileIdentity id{};
  bool identified = false;  // id holds the file's identity
  dvitk::PageIndex index;

  Input() = default;
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  ~Input() { dvitk::FreePageIndex(index); }
};

// Opens the input (a pipe is first copied to an unlinked temporary file)
// and builds its page index; a failure ends the run (exit 1).
void OpenInput(Input& in);

// The table a page list is resolved against.
dvitk::PageTable TableOf(const Input& in);

// The output sequence of `list` on `in`; a failure ends the run (exit 1).
std::vector<int32_t> ResolveOrStop(const dvitk::ParsedPageList& list, const Input& in);

// ---------------------------------------------------------------------------
// leaf_write.cpp: outputs and the copy pass
// ---------------------------------------------------------------------------

// One output page: the page at `position` of `input`, or a blank page
// (position dvitk::kBlankPage).
struct OutputPage {
  Input* input;
  int32_t position;
};

struct Output {
  std::string shown;            // in messages
  bool toStdout = false;
  dvitk::AtomicOutput atomic;
  dvitk::DviOutput dvi{nullptr, 0};
};

// Refuses an output that is one of the inputs (exit 1); `name` null or "-"
// is standard output.
void RefuseInputAsOutput(const char* name, std::span<Input* const> inputs);

// The variant of an output of `pages` and the identification it is written
// with: XDV when any input whose pages are taken is XDV (the latest of
// them: 6 with 7 is 7), else DVI (post_post 3 when a page written holds
// pTeX's dir). XDV 5 with XDV 6 or 7, and pages holding dir with XDV, end
// the run (exit 1) naming both inputs and their variants.
struct OutputVariant {
  const dvitk::DviFormat* format;
  int id;
};
OutputVariant VariantOf(std::span<const OutputPage> pages, std::span<Input* const> inputs);

// Refuses, before anything is written, an output that would pass the
// largest offset a DVI file holds.
void RefuseOversizedOutput(std::span<const OutputPage> pages);

// Opens the output (standard output for null or "-"); exit 1 on failure.
void OpenOutput(Output& out, const char* name);

// Writes the DVI file of `pages`: the preamble's units and comment come from
// inputs[0], the magnification is `mag`, post's maxima are the largest of
// the inputs' and its stack depth the deepest page written.
void WriteDvi(Output& out, std::span<const OutputPage> pages, std::span<Input* const> inputs,
              int32_t mag);

// Writes out what the stream holds; for a file, leaves it ready to commit.
// Exit 1 on a write error.
void FinishOutput(Output& out);

// Renames the finished output into place; exit 1 on failure.
void CommitOutput(Output& out);

// ---------------------------------------------------------------------------
// The subcommands
// ---------------------------------------------------------------------------
int Pages(int argc, char** argv);
int Join(int argc, char** argv);
int Split(int argc, char** argv);

}  // namespace leaf
