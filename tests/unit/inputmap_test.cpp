// Mapped inputs: which path a process takes, a mapped stream handing out
// the pieces reads would, outputs writing spans of a map at the points where
// they write their buffer, and a file that loses bytes under its map (caught,
// reported as the end of the input, never written out).
#include "inputmap.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dviout.h"
#include "dviscan.h"
#include "error.h"
#include "gripes1.h"
#include "posinput.h"
#include "run.h"
#include "stream.h"
#include "unit_helpers.h"

namespace dvitk {
namespace {

using unittest::ByteVec;
using unittest::PatternBytes;
using unittest::ReadFileBytes;
using unittest::RunInChild;
using unittest::WriteFileBytes;

constexpr size_t kBuffer = kStreamBufferSize;

// A file of `lead` bytes of something else and then `data`.
std::string MakeFile(const dvitest::TempDir& dir, const char* name, const ByteVec& data, size_t lead = 0) {
  ByteVec bytes(lead, 'x');
  bytes.insert(bytes.end(), data.begin(), data.end());
  const std::string path = dir.File(name);
  WriteFileBytes(path, bytes);
  return path;
}

// A mapped input stream over `path` from byte `start`, on a descriptor it
// owns; null when the build has no map.
ByteStream* MappedStream(const std::string& path, int64_t start = 0) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  InputMap* m = ::fstat(fd, &st) == 0 ? MapFile(fd, start, st) : nullptr;
  if (m == nullptr) {
    ::close(fd);
    return nullptr;
  }
  return StreamFromMap(m, true);
}

#define SKIP_WITHOUT_MAP() \
  if (!MapPathAvailable()) GTEST_SKIP() << "built with -DLEAF_IO=read: no map"

TEST(IoPath, FollowsTheBuildAndDvitkIo) {
#if defined(DVITK_READ_IO)
  const bool built = false;
  IoPath expected = IoPath::kRead;
#elif defined(DVITK_MAP_IO)
  const bool built = true;
  IoPath expected = IoPath::kMap;
#else
  const bool built = true;
  IoPath expected = IoPath::kAuto;
#endif
  const char* env = std::getenv("DVITK_IO");
  if (built && env != nullptr && std::string(env) == "read") expected = IoPath::kRead;
  if (built && env != nullptr && std::string(env) == "map") expected = IoPath::kMap;
  SCOPED_TRACE(std::string("DVITK_IO=") + (env != nullptr ? env : "(unset)") +
               (built ? ", built with the map" : ", built without the map"));
  EXPECT_EQ(MapPathAvailable(), built);
  ASSERT_EQ(SelectedIoPath(), expected);

  // A small and a large file, opened by name and as a descriptor standing
  // at an offset (standard input): mapped as the path says.
  dvitest::TempDir dir;
  const std::string small = MakeFile(dir, "small", PatternBytes(1000));
  const std::string large = MakeFile(dir, "large", PatternBytes(kMapMinimumBytes + 1000));
  struct Case {
    const std::string& path;
    bool mapped;
  };
  for (const Case& c : {Case{small, expected == IoPath::kMap},
                        Case{large, expected != IoPath::kRead}}) {
    SCOPED_TRACE(c.path);
    ByteStream* named = OpenInputStream(c.path.c_str());
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(StreamIsMapped(named), c.mapped);
    EXPECT_EQ(GetByte(named), PatternBytes(1)[0]);
    CloseStream(named);
    const int fd = ::open(c.path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::lseek(fd, 10, SEEK_SET), 10);
    ByteStream* described = StreamFromDescriptor(fd, false, true);
    EXPECT_EQ(StreamIsMapped(described), c.mapped);
    EXPECT_EQ(GetByte(described), PatternBytes(11)[10]);
    CloseStream(described);
  }
  // A pipe is read whatever the path.
  ByteStream* piped = unittest::StreamOver(ByteVec(100, 7));
  EXPECT_FALSE(StreamIsMapped(piped));
  CloseStream(piped);
  EXPECT_EQ(MappedInputTaken(), expected != IoPath::kRead);
}

// Reads hand out a file a buffer's length at a time from where the input
// begins and leave the descriptor after the last piece handed out (at the
// file's end once the end is met); a mapped stream does the same, so every
// loop over the pieces, and whoever shares the descriptor, sees no
// difference. Checked for a mapped stream and for the stream the path gives.
TEST(MappedStream, HandsOutThePiecesReadsWouldAndMovesTheDescriptorAsThey) {
  dvitest::TempDir dir;
  const size_t lead = 1000;
  const ByteVec data = PatternBytes(3 * kBuffer + 777, 3);
  const std::string path = MakeFile(dir, "in", data, lead);
  for (bool forceMap : {true, false}) {
    SCOPED_TRACE(forceMap ? "mapped" : "as the path gives");
    if (forceMap && !MapPathAvailable()) continue;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::lseek(fd, static_cast<off_t>(lead), SEEK_SET), static_cast<off_t>(lead));
    ByteStream* in;
    if (forceMap) {
      struct stat st;
      ASSERT_EQ(::fstat(fd, &st), 0);
      in = StreamFromMap(MapFile(fd, -1, st), false);
    } else {
      in = StreamFromDescriptor(fd, false, false);
    }
    ASSERT_NE(in, nullptr);
    for (size_t piece = 0; piece * kBuffer < data.size(); ++piece) {
      const size_t at = piece * kBuffer;
      ASSERT_EQ(GetByte(in), data[at]);
      EXPECT_EQ(StreamOffset(in), static_cast<int64_t>(at + 1));
      const size_t held = std::min(kBuffer, data.size() - at);
      ASSERT_EQ(StreamAvailable(in), held - 1);
      EXPECT_EQ(std::memcmp(StreamCursor(in), data.data() + at + 1, held - 1), 0);
      EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), static_cast<off_t>(lead + at + held));
      StreamAdvance(in, held - 1);
    }
    EXPECT_EQ(GetByte(in), -1);
    EXPECT_TRUE(StreamAtEnd(in));
    EXPECT_FALSE(StreamHasError(in));
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), static_cast<off_t>(lead + data.size()));
    CloseStream(in);
    ::close(fd);
  }
}

// A file still being written: bytes added after the map was made are read
// on, as reads would find them.
TEST(MappedStream, ReadsOnWhenTheFileGrowsPastItsMap) {
  SKIP_WITHOUT_MAP();
  dvitest::TempDir dir;
  const ByteVec first = PatternBytes(kBuffer + 100, 4);
  const ByteVec more = PatternBytes(2 * kBuffer + 5, 5);
  const std::string path = MakeFile(dir, "in", first);
  ByteStream* in = MappedStream(path);
  ASSERT_NE(in, nullptr);
  ASSERT_EQ(GetByte(in), first[0]);
  FILE* f = std::fopen(path.c_str(), "ab");
  std::fwrite(more.data(), 1, more.size(), f);
  std::fclose(f);
  ByteVec got{first[0]};
  VisitBytes(in, INT64_MAX, [&](const unsigned char* p, size_t n) { got.insert(got.end(), p, p + n); });
  ByteVec want = first;
  want.insert(want.end(), more.begin(), more.end());
  EXPECT_TRUE(got == want) << got.size() << " bytes, want " << want.size();
  EXPECT_TRUE(StreamAtEnd(in));
  EXPECT_FALSE(StreamInputChanged(in));
  CloseStream(in);
}

// A file cut before the stream reached the cut: the stream ends there, as
// reads would, and nothing counts as changed (no byte handed out was lost).
// A file cut below bytes already handed out: the stream ends at its next
// piece and the input counts as changed. Each in a child: a changed input
// stops every output of the process.
TEST(MappedStream, AFileCutShorterEndsTheInputWhereReadsWouldMeetItsEnd) {
  SKIP_WITHOUT_MAP();
  dvitest::TempDir dir;
  const ByteVec data = PatternBytes(4 * kBuffer, 6);
  const std::string path = MakeFile(dir, "in", data);
  struct Case {
    const char* what;
    size_t cutTo;      // file length after the cut, made after the first piece
    size_t readable;   // bytes the stream hands out in all
    bool changed;
  };
  const Case cases[] = {
      {"cut in a later piece", 2 * kBuffer + 300, 2 * kBuffer + 300, false},
      {"cut at a piece's end", 2 * kBuffer, 2 * kBuffer, false},
      {"cut inside the piece handed out, read to its end", kBuffer / 2, kBuffer, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(path, data);
    auto r = RunInChild([&] {
      ByteStream* in = MappedStream(path);
      if (in == nullptr || GetByte(in) != data[0]) std::exit(10);
      if (::truncate(path.c_str(), static_cast<off_t>(c.cutTo)) != 0) std::exit(11);
      size_t got = 1;
      bool same = true;
      VisitBytes(in, INT64_MAX, [&](const unsigned char* p, size_t n) {
        // Bytes of lost pages read as 255 (and pages a cut zeroed as 0).
        for (size_t i = 0; i < n && got + i < c.cutTo; ++i) same = same && p[i] == data[got + i];
        got += n;
      });
      if (!same) std::exit(12);
      if (got != c.readable) std::exit(13);
      if (!StreamAtEnd(in) || StreamHasError(in)) std::exit(14);
      if (StreamInputChanged(in) != c.changed || AnyInputChanged() != c.changed) std::exit(15);
    });
    EXPECT_TRUE(r.Returned()) << "exit " << r.status << ", signal " << r.signal << "\n" << r.err;
  }
}

// Pages lost under a piece already handed out raise SIGBUS when touched: the
// process goes on, the bytes read as 255 from the lost page on, the stream
// ends at its next piece, and the tools' check of a field that must be
// whole reports the end of the input.
TEST(MappedStream, PagesLostUnderThePieceBeingReadAreCaughtAndEndTheInput) {
  SKIP_WITHOUT_MAP();
  dvitest::TempDir dir;
  const ByteVec data = PatternBytes(3 * kBuffer, 7);
  const std::string path = MakeFile(dir, "in.dvi", data);
  auto r = RunInChild([&] {
    ProgramName = "tool";
    InputName = "in.dvi";
    ByteStream* in = MappedStream(path);
    if (in == nullptr || GetByte(in) != data[0]) std::exit(10);
    if (::truncate(path.c_str(), 0) != 0) std::exit(11);
    for (size_t i = 1; i < kBuffer; ++i)
      if (GetByte(in) != 0xFF) std::exit(12);  // lost from the first page on
    if (!StreamInputChanged(in)) std::exit(13);
    if (GetByte(in) != -1 || !StreamAtEnd(in)) std::exit(14);
    ComplainIfInputGaveOut(in);
  });
  EXPECT_TRUE(r.ExitedWith(1)) << "exit " << r.status << ", signal " << r.signal << "\n" << r.err;
  EXPECT_EQ(r.err,
            "tool: unexpected end of file in DVI file\n"
            "tool: (are you sure in.dvi is a DVI file?)\n");
}

// A SIGBUS that is no map's ends the process as it would have.
TEST(MappedStream, ABusErrorElsewhereIsLeftAlone) {
  SKIP_WITHOUT_MAP();
  dvitest::TempDir dir;
  const std::string mapped = MakeFile(dir, "in", PatternBytes(kBuffer));
  const std::string other = MakeFile(dir, "other", PatternBytes(2 * 4096));
  auto r = RunInChild([&] {
    ByteStream* in = MappedStream(mapped);  // installs the handler
    if (in == nullptr || GetByte(in) < 0) std::exit(10);
    const int fd = ::open(other.c_str(), O_RDONLY);
    auto* p = static_cast<volatile unsigned char*>(::mmap(nullptr, 2 * 4096, PROT_READ, MAP_SHARED, fd, 0));
    if (::truncate(other.c_str(), 0) != 0) std::exit(11);
    (void)p[4096];
  });
  EXPECT_FALSE(r.Returned());
#if !defined(__SANITIZE_ADDRESS__)  // AddressSanitizer reports it and exits
  EXPECT_TRUE(r.KilledBy(SIGBUS)) << "exit " << r.status << ", signal " << r.signal;
#endif
}

// Pages of a map in the process's page table (a mapped page counts as
// resident memory), from /proc/self/pagemap's present bit.
size_t PresentPages(const InputMap* m) {
  const int pagemap = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  const uintptr_t first = reinterpret_cast<uintptr_t>(m->mapping) / 4096;
  std::vector<uint64_t> entries((m->mappingLength + 4095) / 4096);
  const ssize_t got = ::pread(pagemap, entries.data(), entries.size() * 8, static_cast<off_t>(first * 8));
  ::close(pagemap);
  size_t present = 0;
  for (size_t i = 0; i < static_cast<size_t>(std::max<ssize_t>(got, 0)) / 8; ++i) present += entries[i] >> 63;
  return present;
}

// A map's pages count as resident memory: a stream reading a map keeps a
// bounded stretch of it in, and so does the positioned reader, whichever way
// its windows go (the pages the kernel maps around a window included).
TEST(ResidentPages, AReaderOfAMapKeepsABoundedStretchOfItIn) {
  SKIP_WITHOUT_MAP();
  if (::access("/proc/self/pagemap", R_OK) != 0) GTEST_SKIP() << "no /proc/self/pagemap";
  dvitest::TempDir dir;
  const std::string path = dir.File("in");
  const int64_t size = 24 << 20;  // a sparse file: its pages are all in the page cache once read
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::ftruncate(fd, size), 0);
  struct stat st;
  ASSERT_EQ(::fstat(fd, &st), 0);
  const size_t bound = (4 << 20) / 4096;  // pages

  ByteStream* in = StreamFromMap(MapFile(fd, 0, st), false);
  ASSERT_NE(in, nullptr);
  size_t most = 0;
  while (SkipBytes(in, 1 << 20) > 0) most = std::max(most, PresentPages(in->map));
  EXPECT_GT(most, 0u);
  EXPECT_LE(most, bound);
  CloseStream(in);

  for (ReadAround way : {ReadAround::kAhead, ReadAround::kBehind}) {
    SCOPED_TRACE(way == ReadAround::kAhead ? "ahead" : "behind");
    InputWindow w{InputPlace{fd, 0, MapFile(fd, 0, st)}, {}, 0, 0};
    most = 0;
    for (int64_t k = 0; k < size / 4000; ++k) {
      const int64_t at = way == ReadAround::kAhead ? k * 4000 : size - (k + 1) * 4000;
      const unsigned char* view = nullptr;
      int errnum = 0;
      ASSERT_EQ(ViewInput(w, at, 4000, 1 << 20, way, &view, &errnum), VIEW_OK);
      ASSERT_EQ(view[0], 0);
      if (k % 64 == 0) most = std::max(most, PresentPages(w.place.map));
    }
    EXPECT_LE(most, bound);
    ForgetWindow(w);
    EXPECT_LE(PresentPages(w.place.map), 1u);
    CloseInputMap(w.place.map);
  }
  ::close(fd);
}

// ---------------------------------------------------------------------------
// Outputs that write spans of a map
// ---------------------------------------------------------------------------

// A socket that keeps each write (and writev) as one message: what an
// output wrote, call by call.
struct MessageSink {
  int fds[2] = {-1, -1};
  std::vector<ByteVec> messages;
  std::thread reader;
  MessageSink() {
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair");
    int size = 1 << 20;
    ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    reader = std::thread([this] {
      ByteVec buf(1 << 20);
      for (ssize_t r; (r = ::recv(fds[1], buf.data(), buf.size(), 0)) > 0;)
        messages.emplace_back(buf.begin(), buf.begin() + r);
    });
  }
  // The messages, once the writing end is closed.
  std::vector<ByteVec> Finish() {
    ::close(fds[0]);
    reader.join();
    ::close(fds[1]);
    return messages;
  }
};

// The same calls from a mapped input into an output that takes spans and
// into one that copies: the same writes, byte for byte and call for call,
// and the spans were taken.
TEST(OutputSpans, WrittenAtTheSamePointsAsTheBufferWithoutThem) {
  SKIP_WITHOUT_MAP();
  dvitest::TempDir dir;
  const ByteVec data = PatternBytes(40 * kBuffer + 999, 8);
  const std::string path = MakeFile(dir, "in", data);
  const ByteVec made = PatternBytes(3 * kBuffer, 9);  // bytes put from memory
  CommandLengths ones;
  ones.fill(1);  // every byte a whole command: runs go to the end of a buffer

  auto script = [&](bool spans, size_t* spansSeen) {
    MessageSink sink;
    ByteStream* in = MappedStream(path);
    EXPECT_NE(in, nullptr);
    DviOutput o{StreamFromDescriptor(sink.fds[0], true, false), 0};
    EXPECT_TRUE(o.stream->takesSpans);
    o.stream->takesSpans = spans;
    std::mt19937 random(11);
    size_t madeAt = 0;
    while (!StreamAtEnd(in)) {
      switch (random() % 6) {
        case 0:  // a few bytes one at a time
          for (int k = random() % 5; k >= 0; --k) PutByte(o.stream, GetByte(in));
          break;
        case 1:  // a run in the buffer, as the walker copies it
          OutPlainRun(o, in, ones);
          break;
        case 2:  // a bulk copy, short or long
          CopyBytes(in, o.stream, static_cast<int64_t>(random() % 2 ? random() % 300 : random() % (3 * kBuffer)));
          break;
        case 3: {  // bytes made by the tool, up to more than a buffer
          const size_t n = std::min<size_t>(made.size() - madeAt, random() % 4 ? random() % 50 : kBuffer + random() % 1000);
          PutBytes(o.stream, made.data() + madeAt, n);
          madeAt = (madeAt + n) % (made.size() - kBuffer - 1000);
          break;
        }
        case 4:  // a span the caller places itself, or a copy where none fits
          if (size_t n = std::min(StreamAvailable(in), StreamAvailable(o.stream)); n > 0) {
            if (!TakeSpan(o.stream, StreamCursor(in), n, in->map)) PutBytes(o.stream, StreamCursor(in), n);
            StreamAdvance(in, n);
          } else {
            PutByte(o.stream, GetByte(in));
          }
          break;
        default:  // a whole piece of the map at once, written straight out
          PutSpan(o.stream, StreamCursor(in), StreamAvailable(in), in->map);
          StreamAdvance(in, StreamAvailable(in));
          GetByte(in);
          break;
      }
      *spansSeen = std::max(*spansSeen, o.stream->spanCount);
    }
    EXPECT_EQ(CloseStream(o.stream), 0);
    CloseStream(in);
    return sink.Finish();
  };
  size_t withSpans = 0, withoutSpans = 0;
  const std::vector<ByteVec> spanned = script(true, &withSpans);
  const std::vector<ByteVec> copied = script(false, &withoutSpans);
  EXPECT_GT(withSpans, 1u);
  EXPECT_EQ(withoutSpans, 0u);
  ASSERT_EQ(spanned.size(), copied.size());
  size_t full = 0;
  for (size_t i = 0; i < spanned.size(); ++i) {
    ASSERT_EQ(spanned[i].size(), copied[i].size()) << "write " << i;
    ASSERT_TRUE(spanned[i] == copied[i]) << "write " << i;
    full += spanned[i].size() == kBuffer;
  }
  EXPECT_GT(full, 10u);  // mostly whole buffers, as without spans
}

// A map unmade while an output still holds spans of it: the bytes are
// copied into the output's buffer first.
TEST(OutputSpans, SpansOfAMapAreCopiedBeforeItIsUnmade) {
  SKIP_WITHOUT_MAP();
  dvitest::TempDir dir;
  const ByteVec data = PatternBytes(kBuffer / 2, 12);
  const std::string in = MakeFile(dir, "in", data);
  const std::string out = dir.File("out");
  ByteStream* s = MappedStream(in);
  ASSERT_NE(s, nullptr);
  ByteStream* o = OpenOutputStream(out.c_str());
  PutByte(o, 'A');
  ASSERT_EQ(GetByte(s), data[0]);
  ASSERT_TRUE(TakeSpan(o, StreamCursor(s), kMinSpanBytes + 10, s->map));
  ASSERT_EQ(o->spanCount, 1u);
  CloseStream(s);
  EXPECT_EQ(o->spanCount, 0u);
  ASSERT_EQ(CloseStream(o), 0);
  ByteVec want{'A'};
  want.insert(want.end(), data.begin() + 1, data.begin() + 1 + kMinSpanBytes + 10);
  EXPECT_TRUE(ReadFileBytes(out) == want);
}

// The deterministic check: a mapped input copied as spans, then cut
// before the output is written: the write from the lost pages fails as the
// input having changed, not as a write error; the bytes before the span
// reach the file, nothing of it or after it does, and every other output
// stops writing too. The tools' complaint is the end of the input.
TEST(OutputSpans, AWriteFromLostPagesIsTheInputThatChangedNotAWriteError) {
  SKIP_WITHOUT_MAP();
  dvitest::TempDir dir;
  const ByteVec data = PatternBytes(2 * kBuffer, 13);
  const std::string in = MakeFile(dir, "in.dvi", data);
  const std::string out = dir.File("out"), other = dir.File("other");
  auto r = RunInChild([&] {
    ProgramName = "tool";
    InputName = "in.dvi";
    ByteStream* s = MappedStream(in);
    ByteStream* o = OpenOutputStream(out.c_str());
    ByteStream* o2 = OpenOutputStream(other.c_str());
    if (s == nullptr || o == nullptr || o2 == nullptr) std::exit(10);
    PutBytes(o, "head", 4);
    if (GetByte(s) < 0) std::exit(11);
    if (CopyBytes(s, o, 3 * 4096) != 3 * 4096 || o->spanCount != 1) std::exit(12);
    PutBytes(o, "tail", 4);
    PutBytes(o2, "x", 1);
    if (::truncate(in.c_str(), 0) != 0) std::exit(13);
    if (FlushStream(o) == 0 || !StreamSourceChanged(o)) std::exit(14);
    if (!AnyInputChanged() || FlushStream(o2) == 0 || !StreamSourceChanged(o2)) std::exit(15);
    ComplainWriteError(o);
  });
  EXPECT_TRUE(r.ExitedWith(1)) << "exit " << r.status << ", signal " << r.signal << "\n" << r.err;
  EXPECT_EQ(r.err,
            "tool: unexpected end of file in DVI file\n"
            "tool: (are you sure in.dvi is a DVI file?)\n");
  EXPECT_TRUE(ReadFileBytes(out) == ByteVec({'h', 'e', 'a', 'd'}));
  EXPECT_TRUE(ReadFileBytes(other).empty());
}

}  // namespace
}  // namespace dvitk
