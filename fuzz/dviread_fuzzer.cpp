// The reader of whole DVI files (leafinfo's pass) on any bytes: it reads
// to the end of the input and records what it found consistently; the pass
// that skips runs of plain commands (no hooks) and the pass that reads every
// command one at a time (with the dump's hooks) find the same pages, fonts
// and problems; the dump's commands come in file order inside the input.
// Each file is read twice so: as plain DVI, and as the variant its preamble
// names (pTeX's DVI, XeTeX's XDV).
//
// Input: the DVI file's bytes.
#include <string>
#include <vector>

#include "dviformat.h"
#include "dviread.h"
#include "fontdef.h"
#include "fuzz_input.h"
#include "stream.h"

namespace {

using namespace dvitk;

std::string N(int64_t v) { return std::to_string(v); }

// What the dump's hooks saw.
struct Dump {
  int64_t lastOffset = -1;
  int64_t commands = 0;
  int64_t payloadBytes = 0;
  int64_t ends = 0;
  bool filler = false;
  bool ordered = true;
};

const ReadHooks kHooks = {
    [](void* d, int64_t offset, const DviCommand&) {
      auto& dump = *static_cast<Dump*>(d);
      if (offset <= dump.lastOffset) dump.ordered = false;
      dump.lastOffset = offset;
      ++dump.commands;
    },
    [](void* d, const unsigned char*, size_t n) { static_cast<Dump*>(d)->payloadBytes += static_cast<int64_t>(n); },
    [](void* d) { ++static_cast<Dump*>(d)->ends; },
    [](void* d, int64_t, int64_t) { static_cast<Dump*>(d)->filler = true; },
    nullptr,
};

// Reads as plain DVI (leafpick's and leafjoin's rules), or as the variant
// the preamble names (leaf's and leafinfo's).
FileInfo Read(const uint8_t* data, size_t size, Dump* dump, bool variants) {
  ByteStream in = MemoryInputStream(data, size);
  FileInfo info;
  ReadHooks hooks = kHooks;
  hooks.context = dump;
  if (variants)
    ReadDviFileOfAnyVariant(&in, info, dump != nullptr ? &hooks : nullptr);
  else
    ReadDviFile(kPlainDvi, &in, info, dump != nullptr ? &hooks : nullptr);
  return info;
}

void CheckConsistent(const FileInfo& info, size_t size, const char* pass) {
  const std::string where = std::string(pass) + ": ";
  FUZZ_CHECK(info.size == static_cast<int64_t>(size), where + "size " + N(info.size) + " of " + N(size));
  FUZZ_CHECK(!info.readError, where + "a read error from memory");
  FUZZ_CHECK(info.errorCount <= info.problemCount, where + "more errors than problems");
  FUZZ_CHECK(info.problems.size() == std::min<size_t>(kMaxProblems, info.problemCount),
             where + "problems kept " + N(info.problems.size()) + " of " + N(info.problemCount));
  for (const Problem& p : info.problems)
    FUZZ_CHECK(p.offset >= 0 && p.offset <= info.size, where + "problem offset " + N(p.offset));
  int64_t end = 0;
  for (const PageRecord& page : info.pages) {
    FUZZ_CHECK(page.offset >= end && page.length > 0 && page.offset + page.length <= info.size,
               where + "page at " + N(page.offset) + " length " + N(page.length));
    end = page.offset + page.length;
    FUZZ_CHECK(page.deepest >= 0 && page.deepest <= info.deepest, where + "page depth");
    FUZZ_CHECK(page.glyphRuns >= 0 && page.glyphs >= 0 && page.directions >= 0, where + "page counts");
  }
  int64_t glyphRuns = 0, directionPages = 0;
  for (const PageRecord& page : info.pages) {
    glyphRuns += page.glyphRuns;
    directionPages += page.directions > 0;
  }
  FUZZ_CHECK(glyphRuns <= info.glyphRuns && directionPages == info.directionPages, where + "variant counts");
  FUZZ_CHECK((info.directionPages > 0) == (info.firstDirection >= 0), where + "first dir");
  for (const FontRecord& f : info.fonts)
    FUZZ_CHECK(f.kind == FK_FNTDEF ? f.native.empty() : f.native.size() >= 9, where + "native font bytes");
  FUZZ_CHECK(info.fontIndex.size() == info.fonts.size(), where + "font index");
  for (const auto& [number, index] : info.fontIndex)
    FUZZ_CHECK(index < info.fonts.size() && info.fonts[index].number == number, where + "font " + N(number));
  const bool valid = info.errorCount == 0 && !info.gaveUp;
  if (valid)
    FUZZ_CHECK(info.preambleRead && info.postRead && info.postPostRead, where + "valid without its parts");
}

bool SamePages(const PageRecord& a, const PageRecord& b) {
  return std::equal(a.count, a.count + 10, b.count) && a.offset == b.offset && a.length == b.length &&
         a.fonts == b.fonts && a.specials == b.specials && a.deepest == b.deepest && a.glyphRuns == b.glyphRuns &&
         a.glyphs == b.glyphs && a.directions == b.directions;
}

void CheckBoth(const uint8_t* data, size_t size, bool variants) {
  const FileInfo fast = Read(data, size, nullptr, variants);
  Dump dump;
  const FileInfo slow = Read(data, size, &dump, variants);
  CheckConsistent(fast, size, "runs skipped");
  CheckConsistent(slow, size, "every command");

  FUZZ_CHECK(fast.pages.size() == slow.pages.size(), "pages " + N(fast.pages.size()) + " and " + N(slow.pages.size()));
  for (size_t i = 0; i < fast.pages.size(); ++i)
    FUZZ_CHECK(SamePages(fast.pages[i], slow.pages[i]), "page " + N(static_cast<int64_t>(i) + 1) + " differs");
  FUZZ_CHECK(fast.fonts.size() == slow.fonts.size(), "fonts differ");
  for (size_t i = 0; i < fast.fonts.size(); ++i) {
    const FontRecord &a = fast.fonts[i], &b = slow.fonts[i];
    FUZZ_CHECK(a.number == b.number && a.name == b.name && a.offset == b.offset && a.pageCount == b.pageCount &&
                   a.firstPage == b.firstPage && a.inPostamble == b.inPostamble,
               "font " + N(a.number) + " differs");
  }
  FUZZ_CHECK(fast.problemCount == slow.problemCount && fast.errorCount == slow.errorCount,
             "problems " + N(fast.problemCount) + " and " + N(slow.problemCount));
  for (size_t i = 0; i < fast.problems.size(); ++i)
    FUZZ_CHECK(fast.problems[i].offset == slow.problems[i].offset &&
                   fast.problems[i].message == slow.problems[i].message,
               "problem " + N(static_cast<int64_t>(i)) + ": " + fast.problems[i].message + " / " +
                   slow.problems[i].message);
  FUZZ_CHECK(fast.gaveUp == slow.gaveUp && fast.deepest == slow.deepest && fast.filler == slow.filler,
             "the passes end differently");

  FUZZ_CHECK(dump.ordered, "the dump's commands out of order");
  FUZZ_CHECK(dump.lastOffset < static_cast<int64_t>(size), "a dumped command past the end");
  FUZZ_CHECK(dump.ends <= dump.commands, "more ends than commands");
  FUZZ_CHECK(dump.payloadBytes <= static_cast<int64_t>(size), "more payload than input");
  FUZZ_CHECK(!dump.filler || slow.postPostRead, "filler without post_post");
  FUZZ_CHECK(fast.format == slow.format && fast.glyphRuns == slow.glyphRuns, "the variants differ");
  if (!variants) FUZZ_CHECK(fast.format == &kPlainDvi, "plain DVI read as a variant");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckBoth(data, size, false);
  CheckBoth(data, size, true);
  // A valid file of identification 2 without dir and with post_post 2 is
  // plain DVI: plain DVI's reader finds it valid, with the same pages.
  const FileInfo plain = Read(data, size, nullptr, false);
  const FileInfo any = Read(data, size, nullptr, true);
  if (any.format == &kPtexDvi && any.errorCount == 0 && !any.gaveUp && any.firstDirection < 0 &&
      any.postPostId == 2)
    FUZZ_CHECK(plain.errorCount == 0 && !plain.gaveUp && plain.pages.size() == any.pages.size(),
               "plain DVI read differently as pTeX's");
  return 0;
}
