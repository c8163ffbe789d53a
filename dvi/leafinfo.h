// leafinfo: what a DVI file holds (summary, pages, fonts), what leafpick's
// page words would select from it, a dump of its commands, and a full
// validity check, as text or as one JSON document; of one file or several,
// one after the other.
//
// The program is split by concern: leafinfo.cpp (command line and run),
// leafinfo_text.cpp (text output and the dump), leafinfo_json.cpp (JSON);
// the one pass over the file, which records and checks, is the library's
// reader (dviread.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "dvicmd.h"
#include "dviread.h"
#include "pageruns.h"
#include "pagespec.h"
#include "stream.h"

namespace leafinfo {

using dvitk::FileInfo;
using dvitk::FontRecord;
using dvitk::kMaxProblems;
using dvitk::PageRecord;
using dvitk::Problem;

// ===========================================================================
// Run state, one instance per process.
// ===========================================================================
struct RunState {
  const char* versionName = "leafinfo";  // what --version calls the program
  bool oneLineErrors = false;       // a usage error is one line, without the synopsis (leaf info)
  std::vector<const char*> inputs;  // as given; "-" or none: standard input
  const char* shownName = nullptr;  // the current input's name in messages ("<stdin>" for standard input)
  bool summary = false;             // the default when no other mode is asked for
  bool pages = false;               // -p
  bool fonts = false;               // -f
  bool select = false;              // --select
  bool dump = false;                // -d
  bool check = false;               // -c
  bool json = false;                // -j
  dvitk::PageList* pageLists = nullptr;  // --select's specifications
};
extern RunState Run;
// ===========================================================================

// leafinfo.cpp
// The whole run on a command line (argv[0] is not looked at: ProgramName
// leads the messages and the usage), once /dev/null holds any closed standard
// descriptor; returns the exit status, or ends the process.
int Main(int argc, char** argv);

// The pages --select selects (indexes in info.pages), worked out once for
// either output.
std::vector<size_t> SelectedPages(const FileInfo& info);

// leafinfo_text.cpp
// The dump of every command: the reader's hooks (dviread.h), whose context
// is a DumpState.
struct DumpState {
  const FileInfo* info;            // the file's, as far as it has been read (its format)
  int openClass = -1;              // the class of the command whose line is open; -1: none
  std::string body;                // an XDV command's bytes after its fixed part, decoded at its end
};
dvitk::ReadHooks DumpHooks(DumpState& state);
void PrintText(const FileInfo& info, const std::vector<size_t>& selected);
// Bytes in double quotes: printable ASCII as is (but " and \ escaped), the
// rest as \xNN.
std::string QuoteBytes(const std::string& bytes);
// A length in DVI units as points ("10pt", "12.5pt"), at magnification mag;
// empty when num and den do not make a unit.
std::string Points(const FileInfo& info, int64_t units, int32_t mag = 1000);
// "[c0.c1...]" as leafpick echoes a page.
std::string Counters(const int32_t count[10]);
// The numbering runs of the file's pages (pageruns.h).
std::vector<dvitk::NumberRun> NumberRuns(const FileInfo& info);
// Runs the summary lists; --pages shows every page's.
inline constexpr size_t kSummaryRuns = 8;

// leafinfo_json.cpp
void PrintJson(const FileInfo& info, const std::vector<size_t>& selected);

}  // namespace leafinfo
