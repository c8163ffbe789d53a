// Runs of plain commands: which prefix of the buffered bytes a scan takes,
// and how a run is copied or dropped without the streams ever reading or
// writing out.
#include "dviscan.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "unit_helpers.h"

namespace dvitk {
namespace {

using unittest::ByteVec;

// Opcodes of the small table most cases use.
constexpr uint8_t kOne = 1;     // a 1-byte command
constexpr uint8_t kFive = 2;    // a 5-byte command
constexpr uint8_t kStop = 3;    // ends a run
constexpr uint8_t kLong = 4;    // a 255-byte command, the longest a table can give

CommandLengths SmallTable() {
  CommandLengths t{};
  t[kOne] = 1;
  t[kFive] = 5;
  t[kLong] = 255;
  return t;  // kStop and every other opcode: 0
}

size_t Scan(const ByteVec& b, size_t n, const CommandLengths& t = SmallTable()) {
  return ScanCommands(b.data(), n, t);
}

TEST(ScanCommands, StopsBeforeAZeroLengthOpcodeAndBeforeACommandCutByTheEnd) {
  struct Case {
    const char* what;
    ByteVec bytes;
    size_t expected;
  };
  const Case cases[] = {
      {"empty", {}, 0},
      {"stop first", {kStop, kOne}, 0},
      {"stop after two", {kOne, kOne, kStop, kOne}, 2},
      {"unknown opcode stops", {kOne, 200, kOne}, 1},
      {"all plain to the end", {kOne, kFive, 9, 9, 9, 9, kOne}, 7},
      {"arguments that look like stops are skipped", {kFive, kStop, kStop, 200, 0, kOne}, 6},
      {"five-byte command cut after four", {kOne, kFive, 9, 9, 9}, 1},
      {"five-byte command cut after its opcode", {kOne, kOne, kFive}, 2},
      {"255-byte command cut by one", [] {
         ByteVec b{kOne, kLong};
         b.resize(1 + 254, 0);
         return b;
       }(), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Scan(c.bytes, c.bytes.size()), c.expected);
  }
  EXPECT_EQ(ScanCommands(nullptr, 0, SmallTable()), 0u);
}

// One command at a time: what a scan must agree with.
size_t ReferenceScan(const unsigned char* p, size_t n, const CommandLengths& t) {
  size_t i = 0;
  while (i < n && t[p[i]] != 0 && t[p[i]] <= n - i) i += t[p[i]];
  return i;
}

// A stream of random commands of every length 1..9 and now and then 255,
// with a rare stop, scanned from every length and from several starting
// points: long inputs take a path of their own until close to the end.
TEST(ScanCommands, AgreesWithACommandByCommandScanAtEveryLength) {
  CommandLengths t{};
  for (int op = 0; op < 256; ++op) t[op] = static_cast<uint8_t>(op % 10);  // 0 stops
  t[255] = 255;
  std::mt19937 random(12345);
  ByteVec bytes;
  while (bytes.size() < 3000) {
    int r = static_cast<int>(random() % 1000);
    uint8_t op = r < 1 ? 10 : r < 30 ? 255 : static_cast<uint8_t>(1 + random() % 250);
    if (op % 10 == 0 && op != 10) ++op;
    bytes.push_back(op);
    for (int k = 1; k < t[op]; ++k) bytes.push_back(static_cast<uint8_t>(random()));
  }
  for (size_t start : {0, 1, 2, 3}) {
    for (size_t n = 0; start + n <= bytes.size(); ++n) {
      const unsigned char* p = bytes.data() + start;
      ASSERT_EQ(ScanCommands(p, n, t), ReferenceScan(p, n, t)) << "start " << start << " n " << n;
    }
  }
}

// Lengths as the copy loops' tables give them (1 for most, up to 9, a few
// stops) on random command streams long enough for the 64-byte path: every
// start in the first block, every length around the block edges, and stops
// dense and sparse. The scalar scan must agree as well.
TEST(ScanCommands, SixtyFourBytesAtATimeAgreesWithACommandByCommandScan) {
  CommandLengths t{};
  for (int op = 0; op < 128; ++op) t[op] = 1;
  for (int op = 128; op < 256; ++op) t[op] = static_cast<uint8_t>(1 + op % 9);
  for (int op : {139, 140, 171, 200, 243, 248}) t[op] = 0;  // stops
  std::mt19937 random(777);
  for (int stopsPerMille : {0, 2, 20, 200}) {
    for (int charsPercent : {0, 60, 95}) {
      ByteVec bytes;
      while (bytes.size() < 2500) {
        uint8_t op;
        if (static_cast<int>(random() % 1000) < stopsPerMille)
          op = 139;
        else if (static_cast<int>(random() % 100) < charsPercent)
          op = static_cast<uint8_t>(random() % 128);
        else
          op = static_cast<uint8_t>(128 + random() % 128);
        bytes.push_back(op);
        // Arguments are random bytes: stops and long opcodes among them.
        for (int k = 1; k < t[op]; ++k) bytes.push_back(static_cast<uint8_t>(random()));
      }
      SCOPED_TRACE("stops per mille " + std::to_string(stopsPerMille) + ", chars % " +
                   std::to_string(charsPercent));
      // These contents' own number, as a fill of a stream's buffer gets one:
      // the block a scan keeps from earlier contents at the same address is
      // never taken for these, whatever ran before.
      const uint64_t serial = NextFillSerial();
      for (size_t start = 0; start < 64; ++start) {
        const unsigned char* p = bytes.data() + start;
        for (size_t n : {size_t{127}, size_t{128}, size_t{129}, size_t{191}, size_t{192},
                         size_t{193}, size_t{1000}, bytes.size() - start}) {
          size_t want = ReferenceScan(p, n, t);
          ASSERT_EQ(ScanCommands(p, n, t), want) << "start " << start << " n " << n;
          ASSERT_EQ(ScanCommandsScalar(p, n, t), want) << "start " << start << " n " << n;
        }
        // From every command start that the reference passes through, and
        // from every byte, naming the buffer's contents so that a scan may
        // reuse the block an earlier one worked out; with the buffer's end
        // moving in as the output's room would.
        if (start == 0) {
          for (size_t i = 0; i < bytes.size() && t[bytes[i]] != 0; i += t[bytes[i]])
            ASSERT_EQ(ScanCommands(bytes.data() + i, bytes.size() - i, t, serial),
                      ReferenceScan(bytes.data() + i, bytes.size() - i, t))
                << "from " << i;
          for (size_t i = 0; i < bytes.size(); ++i) {
            for (size_t cut : {size_t{0}, size_t{70}}) {
              if (cut > bytes.size() - i) continue;
              ASSERT_EQ(ScanCommands(bytes.data() + i, bytes.size() - i - cut, t, serial),
                        ReferenceScan(bytes.data() + i, bytes.size() - i - cut, t))
                  << "from " << i << " cut " << cut;
            }
          }
        }
      }
    }
  }
}

// New contents in the same buffer come with a new number: nothing worked out
// from the old contents is used.
TEST(ScanCommands, NewContentsOfTheSameBufferAreScannedAfresh) {
  CommandLengths t{};
  for (int op = 0; op < 256; ++op) t[op] = 1;
  t[kStop] = 0;
  ByteVec bytes(512, kOne);
  bytes[100] = kStop;
  const uint64_t first = NextFillSerial();
  EXPECT_EQ(ScanCommands(bytes.data(), bytes.size(), t, first), 100u);
  EXPECT_EQ(ScanCommands(bytes.data() + 1, bytes.size() - 1, t, first), 99u);
  bytes[100] = kOne;
  bytes[20] = kStop;
  const uint64_t second = NextFillSerial();
  EXPECT_EQ(ScanCommands(bytes.data() + 1, bytes.size() - 1, t, second), 19u);
  EXPECT_EQ(ScanCommands(bytes.data() + 21, bytes.size() - 21, t, second), bytes.size() - 21);
}

// Streams over the test's own buffers: a run never reads or writes out.
struct Streams {
  ByteVec inBytes, outBytes;
  ByteStream in{}, out{};
  DviOutput o{};
  Streams(const ByteVec& input, size_t outCapacity, size_t outUsed)
      : inBytes(input), outBytes(outCapacity, 0xEE) {
    in = MemoryInputStream(inBytes.data(), inBytes.size());
    out = MemoryOutputStream(outBytes.data(), outCapacity);
    StreamAdvance(&out, outUsed);
    o = {&out, 1000};
  }
  size_t InPos() const { return static_cast<size_t>(StreamOffset(&in)); }
  size_t OutPos() const { return static_cast<size_t>(StreamCursor(&out) - outBytes.data()); }
  void InTo(size_t at) { StreamAdvance(&in, at - InPos()); }  // forward only
  ByteVec Written() const { return ByteVec(outBytes.begin(), outBytes.begin() + OutPos()); }
};

TEST(OutPlainRun, CopiesTheRunAndCountsIt) {
  Streams s({kOne, kFive, 1, 2, 3, 4, kOne, kStop, kOne}, 64, 0);
  EXPECT_EQ(OutPlainRun(s.o, &s.in, SmallTable()), 7u);
  EXPECT_EQ(s.Written(), ByteVec({kOne, kFive, 1, 2, 3, 4, kOne}));
  EXPECT_EQ(s.InPos(), 7u);
  EXPECT_EQ(s.o.bytesWritten, 1007);
  // At the stop nothing more goes.
  EXPECT_EQ(OutPlainRun(s.o, &s.in, SmallTable()), 0u);
  EXPECT_EQ(s.InPos(), 7u);
  EXPECT_EQ(s.o.bytesWritten, 1007);
  EXPECT_FALSE(s.out.error);
}

// The output buffer is never written out by a run: it stops at the last
// whole command that fits, leaving the rest to the per-command path.
TEST(OutPlainRun, StopsWhereTheOutputBufferIsFull) {
  struct Case {
    const char* what;
    size_t room;
    size_t expected;
  };
  const ByteVec input{kOne, kOne, kFive, 1, 2, 3, 4, kOne, kOne};
  const Case cases[] = {
      {"no room", 0, 0},
      {"room up to the five-byte command", 2, 2},
      {"five-byte command one short", 6, 2},
      {"five-byte command just fits", 7, 7},
      {"everything fits exactly", 9, 9},
      {"more room than input", 20, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Streams s(input, 32, 32 - c.room);
    EXPECT_EQ(OutPlainRun(s.o, &s.in, SmallTable()), c.expected);
    EXPECT_EQ(s.InPos(), c.expected);
    EXPECT_EQ(s.OutPos(), 32 - c.room + c.expected);
    EXPECT_EQ(s.o.bytesWritten, 1000 + static_cast<int64_t>(c.expected));
    EXPECT_FALSE(s.out.error);
    EXPECT_EQ(ByteVec(s.outBytes.begin() + (32 - c.room), s.outBytes.begin() + s.OutPos()),
              ByteVec(input.begin(), input.begin() + c.expected));
  }
}

TEST(OutPlainRun, CopiesNothingFromAnEmptyBufferOrToAFailedOutput) {
  Streams empty({kOne, kOne}, 16, 0);
  empty.InTo(empty.inBytes.size());
  EXPECT_EQ(OutPlainRun(empty.o, &empty.in, SmallTable()), 0u);
  EXPECT_EQ(empty.OutPos(), 0u);

  Streams failed({kOne, kOne}, 16, 0);
  failed.out.error = true;
  EXPECT_EQ(OutPlainRun(failed.o, &failed.in, SmallTable()), 0u);
  EXPECT_EQ(failed.InPos(), 0u);
  EXPECT_EQ(failed.OutPos(), 0u);
  EXPECT_EQ(failed.o.bytesWritten, 1000);
}

TEST(SkipPlainRun, DropsTheRunUpToTheStopOrTheCutCommand) {
  Streams s({kOne, kFive, 1, 2, 3, 4, kStop, kOne, kFive, 1}, 16, 0);
  EXPECT_EQ(SkipPlainRun(&s.in, SmallTable()), 6u);
  EXPECT_EQ(s.InPos(), 6u);
  EXPECT_EQ(SkipPlainRun(&s.in, SmallTable()), 0u);
  s.InTo(7);
  EXPECT_EQ(SkipPlainRun(&s.in, SmallTable()), 1u);  // the five-byte command is cut short
  EXPECT_EQ(s.InPos(), 8u);
  s.InTo(s.inBytes.size());
  EXPECT_EQ(SkipPlainRun(&s.in, SmallTable()), 0u);
  EXPECT_EQ(s.OutPos(), 0u);
}

// Push and pop move the depth; a pop on an empty stack, a stop and a cut
// command end the scan, the depth counted up to there.
TEST(ScanCommandsWithStack, CountsTheDepthAndStopsBeforeAPopOnAnEmptyStack) {
  constexpr uint8_t kPush = DVI_PUSH, kPop = DVI_POP;  // length 0 in SmallTable
  CommandLengths t = SmallTable();
  struct Case {
    const char* what;
    ByteVec bytes;
    int64_t depthBefore;
    size_t scanned;
    int64_t depth, deepest;
  };
  const Case cases[] = {
      {"balanced", {kPush, kOne, kPush, kPop, kPop, kOne}, 0, 6, 0, 2},
      {"pop on an empty stack", {kPush, kPop, kPop, kOne}, 0, 2, 0, 1},
      {"pop of a depth from before", {kPop, kPop, kPop}, 2, 2, 0, 2},
      {"stop", {kPush, kPush, kStop, kPop}, 0, 2, 2, 2},
      {"cut command", {kPush, kFive, 1, 2}, 0, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StackDepth stack{c.depthBefore, c.depthBefore};
    EXPECT_EQ(ScanCommandsWithStack(c.bytes.data(), c.bytes.size(), t, stack), c.scanned);
    EXPECT_EQ(stack.depth, c.depth);
    EXPECT_EQ(stack.deepest, c.deepest);
  }
}

// Long random streams of 1- to 9-byte commands with push and pop among
// them, now and then far apart (so that the block scan takes over), scanned
// from many starting points: the same stop and depths as one command at a
// time.
TEST(ScanCommandsWithStack, AgreesWithACommandByCommandScan) {
  CommandLengths t{};
  for (int op = 0; op < 256; ++op) t[op] = static_cast<uint8_t>(1 + op % 9);
  t[DVI_PUSH] = t[DVI_POP] = 0;
  t[250] = 0;  // a stop
  std::mt19937 random(99);
  ByteVec bytes;
  int depth = 0;
  while (bytes.size() < 20000) {
    const int quiet = random() % 4 == 0 ? 200 : 6;  // bytes of plain commands
    for (int k = 0; k < quiet;) {
      int op = static_cast<int>(random() % 256);
      if (t[op] == 0) continue;
      bytes.push_back(static_cast<unsigned char>(op));
      for (int b = 1; b < t[op]; ++b) bytes.push_back(static_cast<unsigned char>(random()));
      k += t[op];
    }
    const bool push = depth == 0 || random() % 2 == 0;
    bytes.push_back(push ? DVI_PUSH : DVI_POP);
    depth += push ? 1 : -1;
    if (random() % 500 == 0) bytes.push_back(random() % 2 ? 250 : DVI_POP);
  }
  for (size_t start = 0; start < bytes.size(); start += 997) {
    SCOPED_TRACE(start);
    const size_t n = bytes.size() - start;
    const unsigned char* p = bytes.data() + start;
    StackDepth want{1, 3}, got{1, 3};
    size_t i = 0;
    for (;;) {
      if (i >= n) break;
      const unsigned char op = p[i];
      if (op == DVI_PUSH) {
        want.deepest = std::max(want.deepest, ++want.depth);
      } else if (op == DVI_POP && want.depth > 0) {
        --want.depth;
      } else if (t[op] == 0 || t[op] > n - i) {
        break;
      } else {
        i += t[op];
        continue;
      }
      ++i;
    }
    EXPECT_EQ(ScanCommandsWithStack(p, n, t, got), i);
    EXPECT_EQ(got.depth, want.depth);
    EXPECT_EQ(got.deepest, want.deepest);
  }
}

// The scan that runs: the 64-byte one wherever this build and the processor
// have it, unless DVITK_SCAN=scalar. The tests of the programs run once each
// way (label scanpaths); this one fails when a pass does not run the scan it
// stands for. It works out the answer without asking the library.
TEST(ScanPath, FollowsTheBuildTheProcessorAndDvitkScan) {
  bool available = false;
#if defined(__x86_64__) && defined(__GNUC__) && !defined(DVITK_SCALAR_SCAN)
  available = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
              __builtin_cpu_supports("avx512vbmi");
#endif
  const char* env = std::getenv("DVITK_SCAN");
  const bool wide = available && !(env != nullptr && std::string(env) == "scalar");
  SCOPED_TRACE(std::string("DVITK_SCAN=") + (env != nullptr ? env : "(unset)") +
               (available ? ", 64-byte scan available" : ", no 64-byte scan"));
  EXPECT_EQ(WideScanAvailable(), available);
  EXPECT_EQ(SelectedScanPath(), wide ? ScanPath::kWide : ScanPath::kScalar);
  CommandLengths t{};  // no length above 64, which would keep the scalar scan
  t[kOne] = 1;
  const ByteVec run(4096, kOne);
  EXPECT_EQ(Scan(run, run.size(), t), run.size());
  EXPECT_EQ(WideScanTaken(), wide);
}

}  // namespace
}  // namespace dvitk
