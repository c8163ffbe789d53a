// Runs of plain commands against a command-by-command reference: the scan
// from any start and of any length, a run copied into an output buffer with
// any room left (or with its error indicator set), and a run dropped, over
// the tools' own tables and over a table the input makes up; with the
// buffer's contents named or not, so that scans reuse the block an earlier
// one worked out (ScanCommands's cache) or always start afresh.
//
// Input: a selector byte (table, output room, error indicator, contents
// named), then the bytes to scan.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "dviclass.h"
#include "dviscan.h"
#include "dviwalk.h"
#include "fuzz_input.h"

namespace {

using namespace dvitk;

// The tables the tools scan with, built as they build them: the commands a
// page passes on whole (rules, nop, push, pop, movements), with the
// characters, and with the font selections a dropped page skips too.
const CommandLengths kToolTables[] = {
    RunTable(kPassThroughClasses),
    RunTable(kPassThroughClasses | kCharacterClasses),
    RunTable(kPassThroughClasses | kCharacterClasses | ClassSet{DT_FNTNUM}),
};

// A table from the bytes: every length 0..255 can occur.
CommandLengths MadeUp(const std::string& bytes) {
  CommandLengths t{};
  for (int op = 0; op < 256; ++op) {
    uint8_t b = bytes.empty() ? static_cast<uint8_t>(op) : static_cast<uint8_t>(bytes[op % bytes.size()] + op);
    t[op] = b % 16 == 15 ? 255 : b % 16 < 12 ? b % 6 : b;
  }
  return t;
}

size_t Reference(const unsigned char* p, size_t n, const CommandLengths& t) {
  size_t i = 0;
  while (i < n && t[p[i]] != 0 && t[p[i]] <= n - i) i += t[p[i]];
  return i;
}

std::string N(size_t v) { return std::to_string(v); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  uint8_t selector = in.Byte();
  uint8_t room = in.Byte();
  std::vector<unsigned char> bytes;
  for (char c : in.Rest()) bytes.push_back(static_cast<unsigned char>(c));
  const std::string tableSeed(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 7));
  const CommandLengths madeUp = MadeUp(tableSeed);
  const CommandLengths& t = selector % 4 == 3 ? madeUp : kToolTables[selector % 4];
  const size_t n = bytes.size();
  const unsigned char* p = bytes.data();
  // A number of its own for every input, as a stream gives every read.
  const uint64_t contents = selector & 0x10 ? NextFillSerial() : 0;

  // Every start near the front and every length near the end, where the scan
  // turns from its unchecked stretch to the checked one. The reference for
  // a length m: the last command boundary within m reached before a stop.
  for (size_t start = 0; start <= std::min<size_t>(n, 4); ++start) {
    std::vector<size_t> bounds{0};
    for (size_t i = 0; i < n - start && t[p[start + i]] != 0;) {
      i += t[p[start + i]];
      bounds.push_back(i);
    }
    size_t len = n - start;
    for (size_t cut = 0; cut <= std::min<size_t>(len, 270); ++cut) {
      size_t m = len - cut;
      size_t want = *(std::upper_bound(bounds.begin(), bounds.end(), m) - 1);
      size_t got = ScanCommands(p + start, m, t, contents);
      FUZZ_CHECK(got == want, "start " + N(start) + " length " + N(m) + ": " + N(got) + " for " + N(want));
    }
  }

  // A copy loop's walk: a run, then one command by hand (or one byte where
  // the run stopped at a stop or a cut command), until the input is used up.
  std::vector<unsigned char> outBuf(n + 300, 0xEE);
  size_t outCap = std::min(outBuf.size(), static_cast<size_t>(room) + 1 + (selector & 0x40 ? n : 0));
  ByteStream input = MemoryInputStream(bytes.data(), n);
  ByteStream output = MemoryOutputStream(outBuf.data(), outCap);
  output.error = selector & 0x80 ? true : false;
  input.fillSerial = contents;  // named, or 0: never reused
  DviOutput o{&output, 0};
  const bool drop = selector & 0x20;
  auto inAt = [&input] { return static_cast<size_t>(StreamOffset(&input)); };
  auto outAt = [&output, &outBuf] { return static_cast<size_t>(StreamCursor(&output) - outBuf.data()); };
  while (inAt() < n) {
    size_t before = inAt(), outBefore = outAt();
    size_t expected = Reference(p + before, n - before, t);
    if (drop) {
      FUZZ_CHECK(SkipPlainRun(&input, t) == expected, "skip at " + N(before));
      FUZZ_CHECK(inAt() == before + expected, "skip at " + N(before));
    } else {
      size_t space = outCap - outBefore;
      size_t limit = std::min(n - before, space);
      size_t want = StreamHasError(&output) ? 0 : Reference(p + before, limit, t);
      size_t got = OutPlainRun(o, &input, t);
      FUZZ_CHECK(got == want, "run at " + N(before) + ": " + N(got) + " for " + N(want));
      FUZZ_CHECK(inAt() == before + got && outAt() == outBefore + got, "positions at " + N(before));
      FUZZ_CHECK(o.bytesWritten == static_cast<int64_t>(outAt()), "count at " + N(before));
      FUZZ_CHECK(std::memcmp(outBuf.data() + outBefore, p + before, got) == 0, "bytes at " + N(before));
      FUZZ_CHECK(outAt() == outBuf.size() || outBuf[outAt()] == 0xEE, "written past the run at " + N(before));
    }
    // The per-command path: one byte on, and the output buffer written out
    // (emptied) when full.
    if (inAt() < n) {
      const int c = GetByte(&input);
      if (!drop && !StreamHasError(&output)) {
        if (outAt() == outCap) {
          std::fill(outBuf.begin(), outBuf.end(), 0xEE);
          output = MemoryOutputStream(outBuf.data(), outCap);
        }
        PutByte(&output, c);
        o.bytesWritten = static_cast<int64_t>(outAt());
      }
    }
  }
  return 0;
}
