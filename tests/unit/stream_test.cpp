// Byte streams: the end-of-file and error indicators, bulk copying and
// skipping across buffer boundaries, large writes, and failing writes.
#include "stream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <memory>
#include <pthread.h>
#include <thread>

#include "error.h"
#include "inputmap.h"
#include "run.h"
#include "unit_helpers.h"

namespace dvitk {
namespace {

using unittest::ByteVec;
using unittest::PatternBytes;
using unittest::ReadFileBytes;
using unittest::WriteFileBytes;

constexpr size_t kBuffer = 128 * 1024;  // the streams' buffer size
constexpr size_t kLarge = 3 * kBuffer + 12345;

// A pipe whose write end a thread fills with data in small pieces and then
// closes, so that reads return short counts at odd places.
struct FeedingPipe {
  int readEnd = -1;
  std::thread writer;
  explicit FeedingPipe(const ByteVec& data) {
    int p[2];
    if (pipe(p) != 0) throw std::runtime_error("pipe failed");
    readEnd = p[0];
    writer = std::thread([fd = p[1], &data] {
      // A reader that stops early must not kill the test with SIGPIPE.
      sigset_t pipeSignal;
      sigemptyset(&pipeSignal);
      sigaddset(&pipeSignal, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
      size_t at = 0;
      size_t piece = 1000;
      while (at < data.size()) {
        size_t n = std::min(piece, data.size() - at);
        ssize_t w = write(fd, data.data() + at, n);
        if (w <= 0) break;
        at += static_cast<size_t>(w);
        piece = piece * 7 % 70001 + 1;  // varied piece sizes
      }
      close(fd);
    });
  }
  ~FeedingPipe() { writer.join(); }
};

TEST(Stream, OpenInputOfAMissingFileFailsWithErrno) {
  dvitest::TempDir dir;
  errno = 0;
  EXPECT_EQ(OpenInputStream(dir.File("absent.dvi").c_str()), nullptr);
  EXPECT_EQ(errno, ENOENT);
  errno = 0;
  EXPECT_EQ(OpenOutputStream(dir.File("no/such/dir.dvi").c_str()), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

TEST(Stream, EndOfFileIsStickyEvenWhenTheFileGrows) {
  dvitest::TempDir dir;
  const std::string path = dir.File("grow.bin");
  WriteFileBytes(path, {0x41});
  ByteStream* s = OpenInputStream(path.c_str());
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(StreamAtEnd(s));
  EXPECT_EQ(GetByte(s), 0x41);
  EXPECT_FALSE(StreamAtEnd(s));
  EXPECT_EQ(GetByte(s), -1);
  EXPECT_TRUE(StreamAtEnd(s));
  EXPECT_FALSE(StreamHasError(s));
  WriteFileBytes(path, {0x41, 0x42, 0x43});  // more data appears afterwards
  EXPECT_EQ(GetByte(s), -1);
  EXPECT_EQ(SkipBytes(s, 5), 0);
  EXPECT_TRUE(StreamAtEnd(s));
  EXPECT_EQ(CloseStream(s), 0);
}

TEST(Stream, ReadErrorSetsTheStickyErrorIndicatorAndKeepsItsErrno) {
  dvitest::TempDir dir;
  // OpenInputStream refuses a directory; a descriptor on one opens, but
  // reading it fails.
  errno = 0;
  EXPECT_EQ(OpenInputStream(dir.path.c_str()), nullptr);
  EXPECT_EQ(errno, EISDIR);
  ByteStream* s = StreamFromDescriptor(::open(dir.path.c_str(), O_RDONLY), false, true);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(GetByte(s), -1);
  EXPECT_TRUE(StreamHasError(s));
  EXPECT_FALSE(StreamAtEnd(s));
  EXPECT_EQ(s->errnum, EISDIR);
  EXPECT_EQ(GetByte(s), -1);
  EXPECT_TRUE(StreamHasError(s));
  EXPECT_EQ(CloseStream(s), 0);  // closing an input reports no read error
}

TEST(Stream, CloseStreamWritesEverythingBuffered) {
  dvitest::TempDir dir;
  const std::string path = dir.File("out.bin");
  ByteStream* s = OpenOutputStream(path.c_str());
  ASSERT_NE(s, nullptr);
  PutByte(s, 247);
  PutByte(s, 0x102);  // only the low eight bits
  EXPECT_EQ(ReadFileBytes(path).size(), 0u);  // still in the buffer
  EXPECT_EQ(CloseStream(s), 0);
  EXPECT_EQ(ReadFileBytes(path), (ByteVec{247, 0x02}));
}

// An existing file keeps its contents until the first byte is written out:
// closing without writing leaves it whole; the first write out (a buffer's
// worth or a large block past the buffer) replaces it.
TEST(Stream, ExistingOutputEmptiedOnlyByTheFirstWrite) {
  dvitest::TempDir dir;
  const std::string path = dir.File("old.bin");
  const ByteVec old(300000, 'o');
  WriteFileBytes(path, old);
  ByteStream* s = OpenOutputStream(path.c_str());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(FlushStream(s), 0);
  EXPECT_EQ(CloseStream(s), 0);
  EXPECT_EQ(ReadFileBytes(path), old);

  s = OpenOutputStream(path.c_str());
  ASSERT_NE(s, nullptr);
  PutByte(s, 'n');
  EXPECT_EQ(ReadFileBytes(path), old);  // still in the buffer
  EXPECT_EQ(CloseStream(s), 0);
  EXPECT_EQ(ReadFileBytes(path), ByteVec{'n'});

  WriteFileBytes(path, old);
  const ByteVec block(200000, 'b');  // larger than the buffer: written straight
  s = OpenOutputStream(path.c_str());
  ASSERT_NE(s, nullptr);
  PutBytes(s, block.data(), block.size());
  EXPECT_EQ(ReadFileBytes(path), block);
  EXPECT_EQ(CloseStream(s), 0);
  EXPECT_EQ(ReadFileBytes(path), block);
}

TEST(Stream, OutputCreatedWithReadWriteModeLessTheUmask) {
  dvitest::TempDir dir;
  const std::string path = dir.File("mode.bin");
  mode_t old = umask(022);
  ByteStream* s = OpenOutputStream(path.c_str());
  umask(old);
  ASSERT_NE(s, nullptr);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  CloseStream(s);
}

TEST(Stream, ProcessExitWritesOutOpenOutputs) {
  dvitest::TempDir dir;
  const std::string path = dir.File("atexit.bin");
  auto r = unittest::RunInChild([&] {
    ByteStream* s = OpenOutputStream(path.c_str());
    if (s == nullptr) _exit(3);
    for (int i = 0; i < 10; ++i) PutByte(s, i);
    std::exit(0);
  });
  EXPECT_TRUE(r.ExitedWith(0));
  EXPECT_EQ(ReadFileBytes(path), (ByteVec{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// A fatal error leaves an output file that no byte has reached as it was
// before the run (an existing one whole, a new one empty): its buffered bytes
// are dropped. One already being written gets the rest at exit, as before.
TEST(Stream, FatalErrorDropsWhatNoByteOfAnOutputFileHasReached) {
  dvitest::TempDir dir;
  const std::string kept = dir.File("kept.bin"), fresh = dir.File("new.bin"),
                    begun = dir.File("begun.bin");
  const ByteVec old(1000, 'o');
  WriteFileBytes(kept, old);
  WriteFileBytes(begun, old);
  const ByteVec block = PatternBytes(kBuffer + 10);
  auto r = unittest::RunInChild([&] {
    ProgramName = "prog";
    ByteStream* a = OpenOutputStream(kept.c_str());
    ByteStream* b = OpenOutputStream(fresh.c_str());
    ByteStream* c = OpenOutputStream(begun.c_str());
    if (a == nullptr || b == nullptr || c == nullptr) _exit(3);
    PutBytes(a, "new", 3);
    PutByte(b, 'n');
    for (unsigned char x : block) PutByte(c, x);  // a buffer's worth goes out
    ReportFatal(1, 0, "stop");
  });
  EXPECT_TRUE(r.ExitedWith(1));
  EXPECT_EQ(r.err, "prog: stop\n");
  EXPECT_EQ(ReadFileBytes(kept), old);
  EXPECT_EQ(ReadFileBytes(fresh), ByteVec{});
  EXPECT_EQ(ReadFileBytes(begun), block);
}

TEST(Stream, NotOwnedDescriptorStaysOpenAfterClose) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ByteStream* s = StreamFromDescriptor(p[1], true, false);
  ASSERT_NE(s, nullptr);
  PutByte(s, 'x');
  EXPECT_EQ(CloseStream(s), 0);
  EXPECT_NE(fcntl(p[1], F_GETFD), -1);
  char c = 0;
  EXPECT_EQ(read(p[0], &c, 1), 1);
  EXPECT_EQ(c, 'x');
  close(p[0]);
  close(p[1]);
}

// Copy and skip from a file (as the I/O path reads it, and mapped whatever
// the path) and from a pipe, across several buffer refills, starting in the
// middle of a buffer after single-byte reads.
enum class Source { File, MappedFile, Pipe };

class BulkRead : public ::testing::TestWithParam<Source> {
 protected:
  void SetUp() override {
    data_ = PatternBytes(kLarge, 7);
    if (GetParam() == Source::File) {
      const std::string path = dir_.File("in.bin");
      WriteFileBytes(path, data_);
      in_ = OpenInputStream(path.c_str());
    } else if (GetParam() == Source::MappedFile) {
      if (!MapPathAvailable()) GTEST_SKIP() << "built without the map";
      const std::string path = dir_.File("in.bin");
      WriteFileBytes(path, data_);
      const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      struct stat st;
      ASSERT_EQ(fstat(fd, &st), 0);
      in_ = StreamFromMap(MapFile(fd, 0, st), true);
      ASSERT_TRUE(StreamIsMapped(in_));
    } else {
      pipe_ = std::make_unique<FeedingPipe>(data_);
      in_ = StreamFromDescriptor(pipe_->readEnd, false, true);
    }
    ASSERT_NE(in_, nullptr);
  }
  void TearDown() override {
    if (in_ != nullptr) CloseStream(in_);
    pipe_.reset();
  }
  dvitest::TempDir dir_;
  ByteVec data_;
  std::unique_ptr<FeedingPipe> pipe_;
  ByteStream* in_ = nullptr;
};

TEST_P(BulkRead, CopyBytesCrossesBufferBoundariesAndStopsAtTheEnd) {
  const std::string path = dir_.File("out.bin");
  ByteStream* out = OpenOutputStream(path.c_str());
  ASSERT_NE(out, nullptr);
  // A few bytes by hand, so that the bulk copy starts inside the buffer.
  for (int i = 0; i < 7; ++i) PutByte(out, GetByte(in_));
  EXPECT_EQ(CopyBytes(in_, out, 0), 0);
  EXPECT_EQ(CopyBytes(in_, out, -5), 0);
  const int64_t first = static_cast<int64_t>(2 * kBuffer + 100);
  EXPECT_EQ(CopyBytes(in_, out, first), first);
  EXPECT_FALSE(StreamAtEnd(in_));
  // The byte after the copied block is still there.
  const size_t next = 7 + static_cast<size_t>(first);
  int c = GetByte(in_);
  EXPECT_EQ(c, data_[next]);
  PutByte(out, c);
  // Asking for more than is left copies what is left.
  const int64_t rest = static_cast<int64_t>(kLarge - next - 1);
  EXPECT_EQ(CopyBytes(in_, out, rest + 1000), rest);
  EXPECT_TRUE(StreamAtEnd(in_));
  EXPECT_EQ(CopyBytes(in_, out, 10), 0);
  ASSERT_EQ(CloseStream(out), 0);
  EXPECT_TRUE(ReadFileBytes(path) == data_);
}

TEST_P(BulkRead, SkipBytesCrossesBufferBoundariesAndStopsAtTheEnd) {
  EXPECT_EQ(GetByte(in_), data_[0]);
  EXPECT_EQ(SkipBytes(in_, 0), 0);
  EXPECT_EQ(SkipBytes(in_, kBuffer - 1), static_cast<int64_t>(kBuffer - 1));  // to the boundary
  EXPECT_EQ(GetByte(in_), data_[kBuffer]);
  EXPECT_EQ(SkipBytes(in_, kBuffer + 3), static_cast<int64_t>(kBuffer + 3));
  EXPECT_EQ(GetByte(in_), data_[2 * kBuffer + 4]);
  const int64_t rest = static_cast<int64_t>(kLarge - (2 * kBuffer + 5));
  EXPECT_EQ(SkipBytes(in_, rest + 1), rest);
  EXPECT_TRUE(StreamAtEnd(in_));
  EXPECT_EQ(GetByte(in_), -1);
}

// StreamOffset follows every way of reading across refills of any size.
TEST_P(BulkRead, StreamOffsetCountsEveryByteHandedOut) {
  EXPECT_EQ(StreamOffset(in_), 0);
  EXPECT_EQ(GetByte(in_), data_[0]);
  EXPECT_EQ(StreamOffset(in_), 1);
  SkipBytes(in_, kBuffer + 10);
  EXPECT_EQ(StreamOffset(in_), static_cast<int64_t>(kBuffer + 11));
  for (size_t i = kBuffer + 11; i < 2 * kBuffer + 50; ++i) ASSERT_EQ(GetByte(in_), data_[i]);
  EXPECT_EQ(StreamOffset(in_), static_cast<int64_t>(2 * kBuffer + 50));
  SkipBytes(in_, kLarge);
  EXPECT_EQ(StreamOffset(in_), static_cast<int64_t>(kLarge));
  EXPECT_EQ(GetByte(in_), -1);
  EXPECT_EQ(StreamOffset(in_), static_cast<int64_t>(kLarge));
}

INSTANTIATE_TEST_SUITE_P(FromFileAndPipe, BulkRead,
                         ::testing::Values(Source::File, Source::MappedFile, Source::Pipe),
                         [](const auto& info) {
                           return std::string(info.param == Source::File         ? "File"
                                              : info.param == Source::MappedFile ? "MappedFile"
                                                                                 : "Pipe");
                         });

TEST(Stream, PutBytesOfEverySizeKeepsTheOrderOfTheBytes) {
  struct Case {
    size_t before, n;
  } cases[] = {
      {0, kBuffer},          // exactly the buffer
      {5, kBuffer - 5},      // exactly the rest of the buffer
      {5, kBuffer - 4},      // one byte more than the rest
      {5, 1000},             // fits
      {100, kLarge},         // larger than the buffer: written straight through
      {kBuffer - 1, 2},      // the buffer is almost full
  };
  dvitest::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.before) + " then " + std::to_string(c.n));
    const std::string path = dir.File("put.bin");
    ByteVec expected = PatternBytes(c.before, 1);
    ByteVec block = PatternBytes(c.n, 2);
    ByteStream* s = OpenOutputStream(path.c_str());
    ASSERT_NE(s, nullptr);
    for (unsigned char b : expected) PutByte(s, b);
    PutBytes(s, block.data(), block.size());
    PutByte(s, 0x5A);
    EXPECT_FALSE(StreamHasError(s));
    ASSERT_EQ(CloseStream(s), 0);
    expected.insert(expected.end(), block.begin(), block.end());
    expected.push_back(0x5A);
    EXPECT_TRUE(ReadFileBytes(path) == expected);
  }
}

TEST(Stream, WriteToAFullDeviceSetsTheErrorAndKeepsENOSPC) {
  // A small write fails when the buffer is flushed; a write larger than the
  // buffer fails at once; a byte-by-byte write fails when the buffer spills.
  enum How { Flush, LargeBlock, Spill };
  for (How how : {Flush, LargeBlock, Spill}) {
    SCOPED_TRACE(how);
    ByteStream* s = OpenOutputStream("/dev/full");
    ASSERT_NE(s, nullptr);
    if (how == Flush) {
      PutBytes(s, "abc", 3);
      EXPECT_FALSE(StreamHasError(s));
      errno = 0;
      EXPECT_EQ(FlushStream(s), -1);
      EXPECT_EQ(errno, ENOSPC);
    } else if (how == LargeBlock) {
      ByteVec big(kBuffer + 1, 1);
      PutBytes(s, big.data(), big.size());
    } else {
      for (size_t i = 0; i <= kBuffer; ++i) PutByte(s, 'x');
    }
    EXPECT_TRUE(StreamHasError(s));
    EXPECT_EQ(s->errnum, ENOSPC);
    // The indicator stays, with the first failure's number, even when a
    // later write fails for another reason (the descriptor now refers to a
    // file open only for reading: EBADF).
    int readOnly = open("/dev/null", O_RDONLY);
    ASSERT_GE(readOnly, 0);
    ASSERT_EQ(dup2(readOnly, s->fd), s->fd);
    close(readOnly);
    PutByte(s, 'y');
    EXPECT_EQ(FlushStream(s), -1);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(s->errnum, ENOSPC);
    errno = 0;
    EXPECT_EQ(CloseStream(s), -1);
    EXPECT_EQ(errno, ENOSPC);
  }
}

}  // namespace
}  // namespace dvitk
