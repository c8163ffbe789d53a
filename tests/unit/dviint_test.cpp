// Big-endian stream integers: values, bytes consumed and produced, and the
// values a read past the end of the input yields.
#include "dviint.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "run.h"
#include "unit_helpers.h"

namespace dvitk {
namespace {

using unittest::ByteVec;

using unittest::StreamOver;

// Names each reader so that a table row can say which one it exercises.
enum Reader { U8, S8, U16, S16, U24, S32 };

int32_t Read(Reader r, ByteStream* s) {
  switch (r) {
    case U8: return ReadU8(s);
    case S8: return ReadS8(s);
    case U16: return ReadU16(s);
    case S16: return ReadS16(s);
    case U24: return ReadU24(s);
    case S32: return ReadS32(s);
  }
  // Reached only by a value outside the six enumerators.
  return 0;
}

struct ReadCase {
  const char* what;
  Reader reader;
  ByteVec bytes;
  int32_t value;
  bool endsShort;  // the stream ends before the reader has all its bytes
};

// The past-end values equal a big-endian sum that counts each missing byte as -1, with U16 and U24
// kept to their width and S32 built as an S16 high half times 65536 plus a U16 low half. U16 gives
// -257, kept to 16 bits as 65279. S32 gives -257 * 65536 + 65279 = -16777473. With 00 01 left, S32
// gives 1 * 65536 + 65279 = 130815.
const ReadCase kReadCases[] = {
    {"U8 0", U8, {0x00}, 0, false},
    {"U8 255", U8, {0xFF}, 255, false},
    {"S8 127", S8, {0x7F}, 127, false},
    {"S8 128", S8, {0x80}, -128, false},
    {"S8 255", S8, {0xFF}, -1, false},
    {"U16 0x8000", U16, {0x80, 0x00}, 32768, false},
    {"U16 0xFFFF", U16, {0xFF, 0xFF}, 65535, false},
    {"S16 0x8000", S16, {0x80, 0x00}, -32768, false},
    {"S16 0x7FFF", S16, {0x7F, 0xFF}, 32767, false},
    {"S16 0xFFFE", S16, {0xFF, 0xFE}, -2, false},
    {"U24 0x010203", U24, {0x01, 0x02, 0x03}, 66051, false},
    {"U24 0xFFFFFF", U24, {0xFF, 0xFF, 0xFF}, 16777215, false},
    {"S32 -2", S32, {0xFF, 0xFF, 0xFF, 0xFE}, -2, false},
    {"S32 min", S32, {0x80, 0x00, 0x00, 0x00}, INT32_MIN, false},
    {"S32 max", S32, {0x7F, 0xFF, 0xFF, 0xFF}, INT32_MAX, false},
    {"S32 0x01020304", S32, {0x01, 0x02, 0x03, 0x04}, 0x01020304, false},
    {"S32 0x0000FFFF", S32, {0x00, 0x00, 0xFF, 0xFF}, 65535, false},
    // Wholly past the end: every missing byte counts as -1.
    {"U8 at end", U8, {}, -1, true},
    {"S8 at end", S8, {}, -1, true},
    {"U16 at end", U16, {}, 65279, true},
    {"S16 at end", S16, {}, -257, true},
    {"U24 at end", U24, {}, 16711423, true},
    {"S32 at end", S32, {}, -16777473, true},
    // Partly past the end.
    {"S32 with two bytes left", S32, {0x00, 0x01}, 130815, true},
    {"U16 with one byte left", U16, {0x12}, 0x12 * 256 - 1, true},
};

TEST(StreamIntegers, ReadersGiveTheirValuesAndConsumeExactlyTheirBytes) {
  const unsigned char sentinel = 0xA5;
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(c.what);
    // Follow a complete value with a sentinel, so that a reader taking one
    // byte too many shows.
    ByteVec bytes = c.bytes;
    // A short case gets no sentinel: its reader would take the sentinel as one of its own bytes.
    if (!c.endsShort) bytes.push_back(sentinel);
    ByteStream* s = StreamOver(bytes);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Read(c.reader, s), c.value);
    if (!c.endsShort) {
      EXPECT_EQ(ReadU8(s), sentinel);
      EXPECT_FALSE(StreamAtEnd(s));
    }
    // StreamAtEnd stayed false after the last real byte and turns true here only after a read has
    // returned -1.
    EXPECT_EQ(ReadU8(s), -1);
    EXPECT_TRUE(StreamAtEnd(s));
    EXPECT_EQ(CloseStream(s), 0);
  }
}

TEST(StreamIntegers, ConsecutiveReadsWalkTheStreamInOrder) {
  // Eleven bytes: two single bytes, a four-byte numerator, 0xFFFE read as -2, and 0x000380. That
  // leaves nothing for the final read.
  ByteStream* s = StreamOver({247, 2, 0x01, 0x83, 0x92, 0xC0, 0xFF, 0xFE, 0x00, 0x03, 0x80});
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(ReadU8(s), 247);
  EXPECT_EQ(ReadU8(s), 2);
  EXPECT_EQ(ReadS32(s), 25400000);  // the usual DVI numerator
  EXPECT_EQ(ReadS16(s), -2);
  EXPECT_EQ(ReadU24(s), 0x000380);
  EXPECT_EQ(ReadU8(s), -1);
  CloseStream(s);
}

struct WriteCase {
  const char* what;
  int width;  // 2: WriteU16, 3: WriteU24, 4: WriteS32
  int32_t value;
  ByteVec bytes;
};

// Writers keep only the low bytes of their width, so 65536 + 7 loses bit 16 and -1 becomes all
// ones.
const WriteCase kWriteCases[] = {
    {"U16 0x1234", 2, 0x1234, {0x12, 0x34}},
    {"U16 -1", 2, -1, {0xFF, 0xFF}},
    {"U16 65536+7 drops bit 16", 2, 65536 + 7, {0x00, 0x07}},
    {"U16 40000", 2, 40000, {0x9C, 0x40}},
    {"U24 66051", 3, 66051, {0x01, 0x02, 0x03}},
    {"U24 16777216+5 drops bits above 23", 3, 16777216 + 5, {0x00, 0x00, 0x05}},
    {"U24 -1", 3, -1, {0xFF, 0xFF, 0xFF}},
    {"S32 -2", 4, -2, {0xFF, 0xFF, 0xFF, 0xFE}},
    {"S32 min", 4, INT32_MIN, {0x80, 0x00, 0x00, 0x00}},
    {"S32 0x01020304", 4, 0x01020304, {0x01, 0x02, 0x03, 0x04}},
};

TEST(StreamIntegers, WritersPutTheNamedBytesMostSignificantFirst) {
  dvitest::TempDir dir;
  for (const WriteCase& c : kWriteCases) {
    SCOPED_TRACE(c.what);
    // Every case reuses the same file, so the exact comparison below also needs each open for
    // output to start the file empty.
    const std::string path = dir.File("w.bin");
    ByteStream* s = OpenOutputStream(path.c_str());
    ASSERT_NE(s, nullptr);
    switch (c.width) {
      case 2: WriteU16(s, c.value); break;
      case 3: WriteU24(s, c.value); break;
      case 4: WriteS32(s, c.value); break;
    }
    // The stream is closed, and must report 0, before the file is read back.
    ASSERT_EQ(CloseStream(s), 0);
    EXPECT_EQ(unittest::ReadFileBytes(path), c.bytes);
  }
}

TEST(StreamIntegers, WrittenValuesReadBackUnchanged) {
  dvitest::TempDir dir;
  const std::string path = dir.File("rt.bin");
  // Each value lies in its reader's range, so it must come back unchanged: up to 65535 for U16, up
  // to 16777215 for U24, and any int32_t for S32.
  const int32_t s32[] = {0, 1, -1, 255, 256, -257, 65535, 65536, INT32_MIN, INT32_MAX, -16777216};
  const int32_t u16[] = {0, 1, 255, 256, 32767, 32768, 65535};
  const int32_t u24[] = {0, 255, 65536, 8388608, 16777215};
  ByteStream* out = OpenOutputStream(path.c_str());
  ASSERT_NE(out, nullptr);
  for (int32_t v : s32) WriteS32(out, v);
  for (int32_t v : u16) WriteU16(out, v);
  for (int32_t v : u24) WriteU24(out, v);
  ASSERT_EQ(CloseStream(out), 0);
  ByteStream* in = OpenInputStream(path.c_str());
  ASSERT_NE(in, nullptr);
  for (int32_t v : s32) EXPECT_EQ(ReadS32(in), v);
  for (int32_t v : u16) EXPECT_EQ(ReadU16(in), v);
  for (int32_t v : u24) EXPECT_EQ(ReadU24(in), v);
  // This -1 shows the readers consumed exactly the 73 bytes written: eleven of four, seven of two
  // and five of three.
  EXPECT_EQ(ReadU8(in), -1);
  CloseStream(in);
}

}  // namespace
// An opcode's first parameter is read by its kind; the kinds the copy loops
// never read this way (none, and the signed 1- to 3-byte movements) read
// nothing.
TEST(StreamIntegers, ReadArgumentReadsByKind) {
  // AK_S4 reads FF FE FD FC as -66052 and leaves 0x11 next. Each unsigned kind reads its own width
  // and leaves the byte after it. The kinds that read nothing leave 0xFF, the first byte, next.
  const struct {
    int kind;
    bool read;
    int32_t value;
    int next;  // the byte read after the argument
  } cases[] = {
      {AK_S4, true, -66052, 0x11}, {AK_U1, true, 0xFF, 0xFE}, {AK_U2, true, 0xFFFE, 0xFD},
      {AK_U3, true, 0xFFFEFD, 0xFC}, {AK_NONE, false, 0, 0xFF}, {AK_S1, false, 0, 0xFF},
      {AK_S3, false, 0, 0xFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    ByteStream* s = StreamOver({0xFF, 0xFE, 0xFD, 0xFC, 0x11});
    int32_t value = 0;
    EXPECT_EQ(ReadArgument(s, c.kind, value), c.read);
    if (c.read) {
      EXPECT_EQ(value, c.value);
    }
    // The byte read next shows how many bytes the argument took.
    EXPECT_EQ(GetByte(s), c.next);
    CloseStream(s);
  }
}

}  // namespace dvitk
