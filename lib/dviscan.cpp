#include "dviscan.h"

#include <cstdlib>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(DVITK_SCALAR_SCAN)
#include <immintrin.h>
#define DVITK_WIDE_SCAN 1
#endif

namespace dvitk {

size_t ScanCommandsScalar(const unsigned char* p, size_t n, const CommandLengths& lengths) {
  // The scan is a chain: where a command starts depends on the length of the
  // one before. Adding a table entry would make each step wait for two loads;
  // adding a constant behind a branch lets the processor run ahead on the
  // lengths it predicts. 1 (characters, push, pop, w0..z0) is by far the most
  // common, then the 3-byte movements TeX writes.
  //
  // No command is longer than 255 bytes, so one that starts at least 255
  // bytes before the end is whole: only the last stretch needs the end test.
  constexpr size_t kLongest = 255;
  size_t i = 0;
  if (n > kLongest) {
    const size_t safe = n - kLongest;
    while (i < safe) {
      size_t len = lengths[p[i]];
      if (len == 1)
        i += 1;
      else if (len == 4)
        i += 4;
      else if (len == 3)
        i += 3;
      else if (len == 2)
        i += 2;
      else if (len == 0)
        return i;
      else
        i += len;
    }
  }
  while (i < n) {
    size_t len = lengths[p[i]];
    if (len == 0 || len > n - i) break;
    i += len;
  }
  return i;
}

#ifdef DVITK_WIDE_SCAN

namespace {

// The scan 64 bytes at a time, with AVX-512 byte permutes (VBMI). For every
// position j of a block it works out where the chain of commands would go
// if a command started at j, without waiting for the commands before j:
// N[j] = j + the length of the command whose opcode is byte j; a stop
// (length 0) maps to itself, and so does every position past the block (64
// and up). Squaring N six times gives N applied 64 times, and since every
// step not at a stop moves forward, that is where the chain from j leaves
// the block or meets its stop. Only that last lookup depends on where the
// previous block left off, so the blocks' work overlaps. A table with a
// length above 64 keeps the scalar scan: N must fit the permutes' 128
// entries.
// The last block worked out, for the next scan: after the command that
// ended a run, the run that follows mostly starts in the same block, whose
// map answers at once. Valid for the same table over the same contents of
// the same buffer (`contents`, the stream's number for what its buffer holds;
// 0 never matches).
struct WideBlock {
  uintptr_t base = 0;
  const CommandLengths* table = nullptr;
  uint64_t contents = 0;
  alignas(64) unsigned char next[64];
};
WideBlock gLastBlock;

// How far ahead of the block being worked out its bytes are asked for.
constexpr size_t kPrefetchAhead = 2048;

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) size_t ScanCommandsWide(
    const unsigned char* p, size_t n, const CommandLengths& lengths, uint64_t contents) {
  WideBlock& last = gLastBlock;
  const uintptr_t start = reinterpret_cast<uintptr_t>(p);
  size_t base = 0;   // the block's offset from p
  size_t entry = 0;  // where the chain enters the block at base
  if (contents != 0 && last.contents == contents && last.table == &lengths &&
      start >= last.base && start - last.base < 64 && start + n - last.base >= 128) {
    const size_t from = start - last.base;
    const size_t stop = last.next[from];
    if (stop < 64) return stop - from;
    base = 64 - from;
    entry = stop - 64;
  }

  const __m512i t0 = _mm512_loadu_si512(lengths.data());
  const __m512i t1 = _mm512_loadu_si512(lengths.data() + 64);
  const __m512i t2 = _mm512_loadu_si512(lengths.data() + 128);
  const __m512i t3 = _mm512_loadu_si512(lengths.data() + 192);
  const __m512i limit = _mm512_set1_epi8(64);
  if ((_mm512_cmpgt_epu8_mask(t0, limit) | _mm512_cmpgt_epu8_mask(t1, limit) |
       _mm512_cmpgt_epu8_mask(t2, limit) | _mm512_cmpgt_epu8_mask(t3, limit)) != 0)
    return ScanCommandsScalar(p, n, lengths);

  alignas(64) static constexpr unsigned char kIota[128] = {
      0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,
      16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  31,
      32,  33,  34,  35,  36,  37,  38,  39,  40,  41,  42,  43,  44,  45,  46,  47,
      48,  49,  50,  51,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  62,  63,
      64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,  79,
      80,  81,  82,  83,  84,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,  95,
      96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111,
      112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127};
  const __m512i iota = _mm512_load_si512(kIota);
  const __m512i iotaHigh = _mm512_load_si512(kIota + 64);

  // A block's commands may run up to 64 bytes past it: only blocks whose
  // every possible command lies inside p[0..n) are done here.
  unsigned char* next = last.next;
  while (n - base >= 128) {
    // The bytes of a mapped input come from the page cache, not from a
    // buffer a read has just filled: asking for them 2 KiB ahead keeps the
    // loop from waiting at each page (a prefetch never faults, past p + n
    // included).
    _mm_prefetch(reinterpret_cast<const char*>(start + base + kPrefetchAhead), _MM_HINT_T0);
    const __m512i x = _mm512_loadu_si512(p + base);
    const __m512i low = _mm512_permutex2var_epi8(t0, x, t1);
    const __m512i high = _mm512_permutex2var_epi8(t2, x, t3);
    const __m512i len = _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high);
    __m512i to = _mm512_add_epi8(iota, len);
    for (int round = 0; round < 6; ++round) to = _mm512_permutex2var_epi8(to, to, iotaHigh);
    _mm512_store_si512(next, to);
    last.base = start + base;
    last.table = &lengths;
    last.contents = contents;
    const size_t stop = next[entry];
    if (stop < 64) return base + stop;
    base += 64;
    entry = stop - 64;
  }
  size_t i = base + entry;
  return i + ScanCommandsScalar(p + i, n - i, lengths);
}

bool HasWideScan() {
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vbmi");
  return has;
}

bool ScalarScanRequested() {
  const char* v = std::getenv("DVITK_SCAN");
  return v != nullptr && std::strcmp(v, "scalar") == 0;
}

// Read once: the scan runs in the copy loops' hottest path.
bool UseWideScan() {
  static const bool use = HasWideScan() && !ScalarScanRequested();
  return use;
}

}  // namespace

bool WideScanAvailable() { return HasWideScan(); }
ScanPath SelectedScanPath() { return UseWideScan() ? ScanPath::kWide : ScanPath::kScalar; }
bool WideScanTaken() { return gLastBlock.table != nullptr; }

size_t ScanCommands(const unsigned char* p, size_t n, const CommandLengths& lengths,
                    uint64_t contents) {
  if (n >= 128 && UseWideScan()) return ScanCommandsWide(p, n, lengths, contents);
  return ScanCommandsScalar(p, n, lengths);
}

#else

bool WideScanAvailable() { return false; }
ScanPath SelectedScanPath() { return ScanPath::kScalar; }
bool WideScanTaken() { return false; }

size_t ScanCommands(const unsigned char* p, size_t n, const CommandLengths& lengths,
                    uint64_t /*contents*/) {
  return ScanCommandsScalar(p, n, lengths);
}

#endif

size_t ScanCommandsWithStack(const unsigned char* p, size_t n, const CommandLengths& lengths,
                             StackDepth& stack) {
  // One command at a time, push and pop counted on the way. Runs between
  // them are mostly short in TeX's pages (a word or two between a push and
  // its pop), where setting up ScanCommands's block scan would cost more
  // than it saves; once a stretch of kStretch bytes has gone by without one,
  // the rest of the run goes to ScanCommands, which stops at the next push
  // or pop.
  constexpr size_t kStretch = 12;
  int64_t depth = stack.depth;
  int64_t deepest = stack.deepest;
  size_t i = 0;
  while (i < n) {
    const size_t stretchEnd = std::min(n, i + kStretch);
    while (i < stretchEnd) {
      const size_t len = lengths[p[i]];
      if (len == 1) {
        i += 1;
      } else if (len == 0) {
        break;
      } else if (len > n - i) {
        goto done;  // cut by the end
      } else {
        i += len;
      }
    }
    if (i >= n) break;
    if (i < stretchEnd) {
      // a command of length 0: push, pop, or the end of the run
      if (p[i] == DVI_PUSH) {
        if (++depth > deepest) deepest = depth;
      } else if (p[i] == DVI_POP && depth > 0) {
        --depth;
      } else {
        break;
      }
      ++i;
      continue;
    }
    i += ScanCommands(p + i, n - i, lengths);
  }
done:
  stack.depth = depth;
  stack.deepest = deepest;
  return i;
}

}  // namespace dvitk
