// Runs of plain commands: the commands a copy loop passes on (or drops)
// byte for byte without looking at them, found and moved while they sit in
// the input's buffer, so that a loop deals one at a time only with the
// commands that change its state.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dviclass.h"
#include "dviout.h"
#include "stream.h"

namespace dvitk {

// Length of the longest prefix of p[0..n) made of whole commands that
// `lengths` calls plain: the scan stops before an opcode of length 0 and
// before a command that would run past p[n-1].
// Where the processor has AVX-512 byte permutes (VBMI), inputs of 128 bytes
// or more are scanned 64 bytes at a time; elsewhere, and for tables with a
// length above 64, one command at a time (ScanCommandsScalar). Both give the
// same result (SelectedScanPath says which one runs).
//
// `fillSerial`, when not 0, is the ByteStream::fillSerial of the stream whose
// buffer holds p: the wide scan then keeps the last 64-byte block it worked
// out, keyed by the block's address, the table's address and the serial, and
// a later scan inside that block answers from it. That holds because a
// serial is unique across every fill of every stream of the process (a new
// fill of the buffer, of any stream, has a new one) and because the tables
// passed with a serial are never changed (every caller passes a constant
// table). A caller that changes a table in place, or whose bytes at p change
// without a new fill, passes 0.
size_t ScanCommands(const unsigned char* p, size_t n, const CommandLengths& lengths,
                    uint64_t fillSerial = 0);
size_t ScanCommandsScalar(const unsigned char* p, size_t n, const CommandLengths& lengths);

// The two ways ScanCommands can scan an input of 128 bytes or more.
enum class ScanPath { kScalar, kWide };
// True when this build has the 64-byte path (not configured with
// LEAF_SCALAR_SCAN) and the processor can run it.
bool WideScanAvailable();
// The path ScanCommands takes: kWide where it is available, unless the
// environment variable DVITK_SCAN is "scalar" when the process first scans.
// Both paths give the same results; the variable is there so that tests can
// run every program on either.
ScanPath SelectedScanPath();
// True once the 64-byte path has scanned a block in this process.
bool WideScanTaken();

// The depth of a page's stack of positions and the deepest it has been.
struct StackDepth {
  int64_t depth;
  int64_t deepest;
};

// ScanCommands that also passes push and pop (DVI_PUSH and DVI_POP, which
// `lengths` must give length 0): each push deepens the stack, each pop takes
// it back. The scan stops where ScanCommands would, and before a pop on an
// empty stack, leaving that to the caller.
size_t ScanCommandsWithStack(const unsigned char* p, size_t n, const CommandLengths& lengths,
                             StackDepth& stack);

// Copies the run of plain commands waiting in in's buffer to o, as far as
// o's buffer holds it without being written out (a long run of a mapped
// input as a span, stream.h); returns the bytes copied
// (counted in o.bytesWritten). Nothing is read and nothing is written out,
// so where the input is read and the output written out (and where a write
// failure turns up) stays where the per-command path puts it; with the
// output's error indicator set nothing is copied, so that path meets the
// failure where it would have.
inline size_t OutPlainRun(DviOutput& o, ByteStream* in, const CommandLengths& lengths) {
  ByteStream* out = o.stream;
  const unsigned char* from = StreamCursor(in);
  size_t room = std::min(StreamAvailable(in), StreamAvailable(out));
  // Most runs after a state-changing command are empty: settle those here.
  if (room == 0 || lengths[*from] == 0 || StreamHasError(out)) return 0;
  size_t n = ScanCommands(from, room, lengths, in->fillSerial);
  // A long run of a mapped input is written from the map (a span).
  if (n < kMinSpanBytes || in->map == nullptr || !TakeSpan(out, from, n, in->map)) {
    std::memcpy(StreamCursor(out), from, n);
    StreamAdvance(out, n);
  }
  o.bytesWritten += static_cast<int64_t>(n);
  StreamAdvance(in, n);
  return n;
}

// Drops the run of plain commands waiting in in's buffer; returns its length.
inline size_t SkipPlainRun(ByteStream* in, const CommandLengths& lengths) {
  size_t avail = StreamAvailable(in);
  if (avail == 0) return 0;
  size_t n = ScanCommands(StreamCursor(in), avail, lengths, in->fillSerial);
  StreamAdvance(in, n);
  return n;
}

}  // namespace dvitk
