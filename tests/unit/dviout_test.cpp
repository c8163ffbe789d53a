// DVI output helpers: the bytes of font selections, font definitions,
// parameters and the trailer, and a byte count that always matches the file.
#include "dviout.h"
#include "frame.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "run.h"
#include "unit_helpers.h"

namespace dvitk {
namespace {

using unittest::ByteVec;

// Runs write on a fresh output whose byte count starts at startCount, and
// returns the bytes written; the count must have grown by exactly their
// number.
ByteVec Written(const std::function<void(DviOutput&)>& write, int64_t startCount = 0) {
  dvitest::TempDir dir;
  const std::string path = dir.File("out.dvi");
  DviOutput o{OpenOutputStream(path.c_str()), startCount};
  EXPECT_NE(o.stream, nullptr);
  if (o.stream == nullptr) return {};
  write(o);
  EXPECT_EQ(CloseStream(o.stream), 0);
  ByteVec bytes = unittest::ReadFileBytes(path);
  EXPECT_EQ(o.bytesWritten - startCount, static_cast<int64_t>(bytes.size()));
  return bytes;
}

struct FontNumberCase {
  int32_t n;
  ByteVec select;  // the shortest selection
  ByteVec defHead; // opcode and font number of the shortest definition
};

const FontNumberCase kFontNumbers[] = {
    {0, {171}, {243, 0}},
    {63, {234}, {243, 63}},
    {64, {235, 64}, {243, 64}},
    {255, {235, 255}, {243, 255}},
    {256, {236, 1, 0}, {244, 1, 0}},
    {65535, {236, 0xFF, 0xFF}, {244, 0xFF, 0xFF}},
    {65536, {237, 1, 0, 0}, {245, 1, 0, 0}},
    {16777215, {237, 0xFF, 0xFF, 0xFF}, {245, 0xFF, 0xFF, 0xFF}},
    {16777216, {238, 1, 0, 0, 0}, {246, 1, 0, 0, 0}},
    {INT32_MAX, {238, 0x7F, 0xFF, 0xFF, 0xFF}, {246, 0x7F, 0xFF, 0xFF, 0xFF}},
    {-1, {238, 0xFF, 0xFF, 0xFF, 0xFF}, {246, 0xFF, 0xFF, 0xFF, 0xFF}},
    {INT32_MIN, {238, 0x80, 0, 0, 0}, {246, 0x80, 0, 0, 0}},
};

TEST(DviOutput, FontSelectUsesTheShortestForm) {
  for (const FontNumberCase& c : kFontNumbers) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(Written([&](DviOutput& o) { OutFontSelect(o, c.n); }), c.select);
  }
}

TEST(DviOutput, FontDefUsesTheShortestFormAndWritesTheWholeRecord) {
  const unsigned char name[] = "texfontscmr10";  // area "texfonts", name "cmr10"
  // c[4] s[4] d[4] a[1] l[1] n[a+l]
  const ByteVec body = {0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00,
                        8,    5,    't',  'e',  'x',  'f',  'o',  'n',  't',  's',  'c',  'm',
                        'r',  '1',  '0'};
  for (const FontNumberCase& c : kFontNumbers) {
    SCOPED_TRACE(c.n);
    ByteVec expected = c.defHead;
    expected.insert(expected.end(), body.begin(), body.end());
    EXPECT_EQ(Written([&](DviOutput& o) {
                OutFontDef(o, c.n, 0xDEADBEEFu, 0x000C0000, 0x000A0000, 8, 5, name);
              }),
              expected);
  }
}

TEST(DviOutput, FontDefWithAnEmptyName) {
  // No name bytes: the name pointer may be null.
  EXPECT_EQ(Written([](DviOutput& o) { OutFontDef(o, 3, 0, -1, 1, 0, 0, nullptr); }),
            (ByteVec{243, 3, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1, 0, 0}));
}

TEST(DviOutput, ParameterHasTheWidthOfItsKind) {
  struct Case {
    int kind;
    int32_t value;
    ByteVec bytes;
  } cases[] = {
      {AK_S1, -2, {0xFE}},
      {AK_S2, -2, {0xFF, 0xFE}},
      {AK_S3, -2, {0xFF, 0xFF, 0xFE}},
      {AK_S4, 0x12345678, {0x12, 0x34, 0x56, 0x78}},
      {AK_U1, 0x12345678, {0x78}},
      {AK_U2, 40000, {0x9C, 0x40}},
      {AK_U3, 0x12345678, {0x34, 0x56, 0x78}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(Written([&](DviOutput& o) { EXPECT_TRUE(OutParameter(o, c.kind, c.value)); }), c.bytes);
  }
  for (int kind : {0, 8, -1}) {  // AK_NONE and kinds outside the table
    SCOPED_TRACE(kind);
    EXPECT_EQ(Written([&](DviOutput& o) { EXPECT_FALSE(OutParameter(o, kind, 5)); }), ByteVec{});
  }
}

TEST(DviOutput, TrailerPadsWithFourToSevenFillersToAMultipleOfFour) {
  struct Case {
    int64_t before;  // bytes written before post_post
    int fillers;
  } cases[] = {{1000, 6}, {1001, 5}, {1002, 4}, {1003, 7}, {0, 6}};  // 1000 and 1002 both end at 1012
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    int64_t after = 0;
    ByteVec bytes = Written(
        [&](DviOutput& o) {
          OutTrailer(o, 0x01020304, 2);
          after = o.bytesWritten;
        },
        c.before);
    EXPECT_EQ(after % 4, 0);
    EXPECT_EQ(after, c.before + 6 + c.fillers);
    ByteVec expected = {249, 0x01, 0x02, 0x03, 0x04, 2};
    expected.insert(expected.end(), static_cast<size_t>(c.fillers), 223);
    EXPECT_EQ(bytes, expected);
  }
}

TEST(DviOutput, OutCopyCountsOnlyWhatWasCopied) {
  dvitest::TempDir dir;
  const std::string inPath = dir.File("in.bin");
  unittest::WriteFileBytes(inPath, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  ByteStream* in = OpenInputStream(inPath.c_str());
  ASSERT_NE(in, nullptr);
  ByteVec bytes = Written([&](DviOutput& o) {
    OutByte(o, 0xAA);
    EXPECT_EQ(OutCopy(o, in, 4), 4);
    EXPECT_EQ(o.bytesWritten, 5);
    EXPECT_EQ(OutCopy(o, in, 25), 6);  // only six bytes are left
    EXPECT_EQ(o.bytesWritten, 11);
    EXPECT_EQ(OutCopy(o, in, 3), 0);
    OutBytes(o, "xy", 2);
    OutU16(o, 0x1234);
    OutU24(o, 0x56789A);
    OutS32(o, -1);
  });
  EXPECT_EQ(bytes, (ByteVec{0xAA, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 'x', 'y', 0x12, 0x34, 0x56, 0x78,
                            0x9A, 0xFF, 0xFF, 0xFF, 0xFF}));
  CloseStream(in);
}

TEST(DviOutput, OffsetFitsUpToTheLargestFourBytePointer) {
  DviOutput o{nullptr, DVI_MAX_OFFSET};
  EXPECT_TRUE(OffsetFits(o));
  o.bytesWritten = DVI_MAX_OFFSET + 1;
  EXPECT_FALSE(OffsetFits(o));
  EXPECT_EQ(DVI_MAX_OFFSET, 2147483647);
}

}  // namespace
}  // namespace dvitk
