// The format record of plain DVI: the ids it accepts and writes, and the
// full length of every command from its leading bytes, against the fixed
// lengths of the opcode table and the variable parts of xxx, fnt_def and pre.
#include "dviformat.h"

#include <gtest/gtest.h>

#include <vector>

#include "dvicmd.h"
#include "frame.h"
#include "stream.h"

namespace dvitk {
namespace {

TEST(DviFormat, PlainDviAcceptsAndWritesIdentificationTwo) {
  for (int id = 0; id < 256; ++id) {
    EXPECT_EQ(AcceptsPreId(kPlainDvi, id), id == 2) << id;
    EXPECT_EQ(AcceptsPostPostId(kPlainDvi, id), id == 2) << id;
  }
  EXPECT_EQ(NamedVersion(kPlainDvi), 2);
  for (int input : {2, 3}) {
    for (bool own : {false, true}) {
      const IdPair out = kPlainDvi.outputIds(input, own);
      EXPECT_EQ(out.pre, 2);
      EXPECT_EQ(out.postPost, 2);
    }
  }
}

TEST(DviFormat, ExtentGivesEachCommandsFullLength) {
  struct Case {
    std::vector<unsigned char> lead;  // the fixed part
    int64_t extent;
  };
  const Case cases[] = {
      {{65}, 1},
      {{DVI_SET1 + 1, 1, 44}, 3},
      {{DVI_BOP}, 45},
      {{DVI_XXX1, 200}, 202},
      {{DVI_XXX1 + 1, 1, 0}, 259},
      {{DVI_XXX1 + 3, 0xFF, 0xFF, 0xFF, 0xFE}, 3},  // k = -2: shorter than the fixed part
      {{DVI_FNTDEF1, 7, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 3, 5}, 16 + 8},
      {{DVI_PRE, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 3, 232, 27}, 15 + 27},
      {{DVI_POST}, 29},
      {{250}, 0},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> lead = c.lead;
    lead.resize(64, 0);
    EXPECT_EQ(kPlainDvi.extent(lead.data(), c.lead.size()), c.extent) << int{c.lead[0]};
  }
}

// The command reader's payload is the extent beyond the fixed part.
TEST(DviFormat, CommandReaderPayloadIsTheExtentBeyondTheFixedPart) {
  const unsigned char bytes[] = {DVI_FNTDEF1 + 1, 1, 2, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 9, 2, 3, 'a', 'b',
                                 'c', 'd', 'e', DVI_XXX1 + 3, 0xFF, 0xFF, 0xFF, 0xF0};
  ByteStream in = MemoryInputStream(bytes, sizeof bytes);
  DviCommand cmd;
  ASSERT_EQ(ReadCommand(kPlainDvi, &in, cmd), RC_OK);
  EXPECT_EQ(cmd.payload, 5);
  EXPECT_EQ(cmd.params[0], 258);
  SkipBytes(&in, cmd.payload);
  ASSERT_EQ(ReadCommand(kPlainDvi, &in, cmd), RC_OK);
  EXPECT_EQ(cmd.payload, -16);  // a negative length stays what the file says
}

// The frame: the preamble read into its record and written back, the ids
// the format's; a comment cut short written as read or padded.
TEST(Frame, PreambleReadAndWrittenBack) {
  const unsigned char pre[] = {DVI_PRE, 2, 0, 0x18, 0x6A, 0x0, 0, 0, 0x01, 0, 0, 0, 0x03, 0xE8, 4, 'a', 'b', 'c', 'd'};
  struct Case {
    size_t cut;  // bytes of pre there are
    bool fixedWhole;
    size_t comment;
    CutComment how;
    size_t written;
  };
  const Case cases[] = {
      {sizeof pre, true, 4, CutComment::kAsRead, sizeof pre},
      {sizeof pre - 2, true, 2, CutComment::kAsRead, sizeof pre - 2},
      {sizeof pre - 2, true, 2, CutComment::kPadded, sizeof pre},
      {10, false, 0, CutComment::kPadded, 15 + 255},  // k lost: 255, every byte missing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cut);
    ByteStream in = MemoryInputStream(pre, c.cut);
    Preamble p;
    ASSERT_TRUE(ReadPreamble(&in, p));
    EXPECT_EQ(p.fixedWhole, c.fixedWhole);
    EXPECT_EQ(p.comment.size(), c.comment);
    EXPECT_EQ(PreambleCut(p), c.cut < sizeof pre);
    std::vector<unsigned char> out(512);
    ByteStream os = MemoryOutputStream(out.data(), out.size());
    DviOutput o{&os, 0};
    OutPreamble(o, kPlainDvi, p.id, p.num, p.den, p.mag, p, c.how);
    ASSERT_EQ(o.bytesWritten, static_cast<int64_t>(c.written));
    if (c.fixedWhole) {
      EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.begin() + c.comment + 15),
                std::vector<unsigned char>(pre, pre + c.comment + 15));
    }
    for (size_t i = 15 + c.comment; i < c.written; ++i) EXPECT_EQ(out[i], 255) << i;
  }
  const unsigned char notPre[] = {DVI_POST};
  ByteStream in = MemoryInputStream(notPre, 1);
  Preamble p;
  EXPECT_FALSE(ReadPreamble(&in, p));
  EXPECT_EQ(p.opcode, DVI_POST);
}

TEST(Frame, PostambleFieldsSayHowFarTheInputWent) {
  const unsigned char post[] = {0, 0, 0, 9, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 6, 0, 7};
  for (size_t cut : {size_t{0}, size_t{3}, size_t{24}, size_t{26}, size_t{27}, sizeof post}) {
    SCOPED_TRACE(cut);
    ByteStream in = MemoryInputStream(post, cut);
    Postamble p;
    ReadPostamble(&in, p, kPostThroughPages);
    EXPECT_EQ(p.fieldsWhole, cut < 24 ? static_cast<int>(cut / 4) : 6 + static_cast<int>((cut - 24) / 2));
    if (cut == sizeof post) {
      EXPECT_EQ(p.pointer, 9);
      EXPECT_EQ(p.maxWidth, 5);
      EXPECT_EQ(p.maxStack, 6);
      EXPECT_EQ(p.pages, 7);
    }
  }
}

}  // namespace
}  // namespace dvitk
