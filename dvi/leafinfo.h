// leafinfo: what a DVI file holds (summary, pages, fonts), what leafpick's
// page words would select from it, a dump of its commands, and a full
// validity check, as text or as one JSON document; of one file or several,
// one after the other.
//
// The program is split by concern: leafinfo.cpp (command line and run),
// leafinfo_read.cpp (the one pass over the file, which records and checks),
// leafinfo_text.cpp (text output and the dump), leafinfo_json.cpp (JSON).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "dvicmd.h"
#include "pagespec.h"
#include "stream.h"

namespace leafinfo {

// One page, recorded when its eop (or, in a bad file, the next bop or the
// post) ends it.
struct PageRecord {
  int32_t count[10];           // c0..c9 of its bop
  int64_t offset;              // of its bop
  int64_t length;              // bytes from its bop to its eop, both included
  std::vector<int32_t> fonts;  // font numbers it selects, in order of first selection
  int64_t specials;            // xxx commands on it
  int64_t deepest;             // deepest push nesting on it
};

// One font number, with its first definition.
struct FontRecord {
  int32_t number;
  uint32_t checksum;
  int32_t scale;
  int32_t design;
  int areaLength;
  std::string name;            // area then name, as in the file
  int64_t offset;              // of its first definition
  bool inPages;                // defined before the postamble
  bool inPostamble;            // defined in the postamble
  int64_t firstPage;           // position of the first page that selects it; 0: none
  int64_t pageCount;           // pages that select it
  int64_t lastPage;            // position of the last page counted in pageCount
};

// A problem found by the check: an error makes the file invalid, a note
// does not.
struct Problem {
  int64_t offset;
  bool note;
  std::string message;
};

// Problems kept (and shown); beyond this they are only counted.
inline constexpr size_t kMaxProblems = 1000;

// Everything the pass over the file found.
struct FileInfo {
  int64_t size = 0;              // bytes read
  bool preambleRead = false;
  int id = 0;
  int32_t num = 0, den = 0, mag = 0;
  std::string comment;
  std::vector<PageRecord> pages;
  std::vector<FontRecord> fonts;                  // in order of first definition
  std::unordered_map<int32_t, size_t> fontIndex;  // font number -> index in fonts
  int64_t deepest = 0;           // deepest push nesting on any page
  bool postRead = false;
  int64_t postOffset = -1;
  int32_t postPointer = 0, maxHeight = 0, maxWidth = 0;
  int maxStack = 0, totalPages = 0;
  bool postPostRead = false;
  int64_t postPostOffset = -1;
  int32_t postPostPointer = 0;
  int postPostId = 0;
  int64_t filler = 0;            // bytes 223 after post_post
  std::vector<Problem> problems; // the first kMaxProblems
  int64_t errorCount = 0;        // every error found, kept or not
  int64_t problemCount = 0;      // every problem found, kept or not
  bool gaveUp = false;           // reading stopped where the file stopped making sense
  bool readError = false;        // the input could not be read to its end
  int readErrno = 0;
};

// ===========================================================================
// Run state, one instance per process.
// ===========================================================================
struct RunState {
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
  FileInfo info;                    // the current input's
};
extern RunState Run;
// ===========================================================================

// leafinfo_read.cpp: the one pass over the input, front to back.
void ReadDviFile(dvitk::ByteStream* in, FileInfo& info);

// leafinfo_text.cpp
void DumpCommand(int64_t offset, const dvitk::DviCommand& cmd);
void DumpPayload(const unsigned char* bytes, size_t n);
void DumpEnd();
void DumpFiller(int64_t offset, int64_t count);
void PrintText(const FileInfo& info);
// Bytes in double quotes: printable ASCII as is (but " and \ escaped), the
// rest as \xNN.
std::string QuoteBytes(const std::string& bytes);
// A length in DVI units as points ("10pt", "12.5pt"), at magnification mag;
// empty when num and den do not make a unit.
std::string Points(const FileInfo& info, int64_t units, int32_t mag = 1000);
// "[c0.c1...]" as leafpick echoes a page.
std::string Counters(const int32_t count[10]);

// leafinfo_json.cpp
void PrintJson(const FileInfo& info);

}  // namespace leafinfo
