// The reader of a whole DVI file: one pass, front to back, that records the
// preamble, every page and every font, and checks the file's structure as it
// goes. A problem is recorded with the offset of the command at fault and
// reading goes on while the file still makes sense. It neither prints nor
// exits: what it finds is in the FileInfo, and a caller that wants every
// command as read (a dump) gets them through hooks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "dvicmd.h"
#include "dviformat.h"
#include "stream.h"

namespace dvitk {

// One page, recorded when its eop (or, in a bad file, the next bop or the
// post) ends it.
struct PageRecord {
  int32_t count[10];           // c0..c9 of its bop
  int64_t offset;              // of its bop
  int64_t length;              // bytes from its bop to its eop, both included
  std::vector<int32_t> fonts;  // font numbers it selects, in order of first selection
  int64_t specials;            // xxx commands on it
  int64_t deepest;             // deepest push nesting on it
  int64_t directions = 0;      // pTeX's dir commands on it
  int64_t glyphRuns = 0;       // XDV's commands that draw glyphs on it (253, 254)
  int64_t glyphs = 0;          // the glyphs they draw
};

// One font number, with its first definition.
struct FontRecord {
  uint8_t kind;                // FontDefKind: fnt_def, or XDV's native definition
  int32_t number;
  uint32_t checksum;
  int32_t scale;
  int32_t design;
  int areaLength;
  std::string name;            // area then name, as in the file; a native font's file or PostScript name
  std::string native;          // a native definition's bytes after k (its identity); scale is its size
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
  const DviFormat* format = &kPlainDvi;  // the variant read
  int id = 0;
  int32_t num = 0, den = 0, mag = 0;
  std::string comment;
  std::vector<PageRecord> pages;
  std::vector<FontRecord> fonts;                  // in order of first definition
  std::unordered_map<int32_t, size_t> fontIndex;  // font number -> index in fonts
  int64_t deepest = 0;           // deepest push nesting on any page
  int64_t firstDirection = -1;   // offset of the first dir, -1: none
  int64_t directionPages = 0;    // pages holding dir
  int64_t glyphRuns = 0;         // XDV's commands that draw glyphs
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

// Called with every command as it is read, when given to ReadDviFile: its
// opcode and fixed parameters (command), its variable part a piece at a time
// (payload), and its end (end); then the trailer's filler (filler). With
// hooks every command is read one at a time; without, the runs of commands
// that change nothing the check follows are skipped as they sit in the buffer.
struct ReadHooks {
  void (*command)(void* context, int64_t offset, const DviCommand& cmd);
  void (*payload)(void* context, const unsigned char* bytes, size_t n);
  void (*end)(void* context);
  void (*filler)(void* context, int64_t offset, int64_t count);
  void* context;
};

// Reads `in`, a file of `format`, to its end (or as far as it makes sense,
// and then to its end for its size) into `info`, which must be fresh. The
// pass's state lives in the reader while it runs.
void ReadDviFile(const DviFormat& format, ByteStream* in, FileInfo& info, const ReadHooks* hooks = nullptr);

// The same for a file of any variant: the preamble's identification picks
// it (FormatOfPreambleId; plain DVI's rules for an identification no
// variant has, which is itself a fault). The commands of XDV come to the
// dump whole: their fixed parameters, then every byte after them at once.
void ReadDviFileOfAnyVariant(ByteStream* in, FileInfo& info, const ReadHooks* hooks = nullptr);

}  // namespace dvitk
