// Reading one command at a time: the fixed parameters of every layout, the
// length of the variable part, the end of the input before and inside a
// command, the stream's offset on the way, and the commands' names.
#include "dvicmd.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dvibuilder.h"
#include "unit_helpers.h"

namespace dvitk {
namespace {

using dvitest::Bytes;
using dvitest::DviBuilder;

using unittest::StreamOver;

// Each command is written once by the builder and read back in order. After every read the payload
// is skipped, so the next ReadCommand starts on an opcode, and each expected params list also
// checks how many fixed bytes that layout consumed.
TEST(ReadCommand, DecodesEveryLayoutAndLeavesThePayloadInTheStream) {
  DviBuilder b;
  b.Pre(1, 2, 3, "hey");
  b.Bop({1, -2, 3, 0, 0, 0, 0, 0, 0, 9});
  b.FntDef(70000, 0xFFFFFFFFu, 4, 5, "ar", "name");
  b.Char(200, 2).Put(-7, 4).Rule(-1, 2).Right(-3, 3).Down(-100, 1).W(1, 4).Special("xy", 1);
  b.Fnt(5).Fnt(300, 2).Push().Pop().Nop().Eop().PostOnly({.l = 7, .u = 8, .stack = 65535});
  b.Op(249).S32(-9).U8(2).Op(255);
  struct Want {
    int opcode;
    std::vector<int32_t> params;
    int64_t payload;
  };
  // In these rows the preamble's payload of 3 is the comment "hey". The fnt_def payload of 6 is
  // area length 2 plus name length 4, and its checksum 0xFFFFFFFF comes back as -1 in the signed
  // params. The first post value, 18, is the bop offset checked below.
  const std::vector<Want> wants = {
      {247, {2, 1, 2, 3, 3}, 3},
      {139, {1, -2, 3, 0, 0, 0, 0, 0, 0, 9, -1}, 0},
      {245, {70000, -1, 4, 5, 2, 4}, 6},
      {129, {200}, 0},
      {136, {-7}, 0},
      {132, {-1, 2}, 0},
      {145, {-3}, 0},
      {157, {-100}, 0},
      {151, {1}, 0},
      {239, {2}, 2},
      {176, {}, 0},
      {236, {300}, 0},
      {141, {}, 0},
      {142, {}, 0},
      {138, {}, 0},
      {140, {}, 0},
      {248, {18, 1, 2, 3, 7, 8, 65535, 1}, 0},
      {249, {-9, 2}, 0},
      {255, {}, 0},
  };
  ByteStream* s = StreamOver(b.Take());
  ASSERT_NE(s, nullptr);
  for (const Want& w : wants) {
    SCOPED_TRACE(w.opcode);
    const int64_t before = StreamOffset(s);
    DviCommand cmd;
    ASSERT_EQ(ReadCommand(kPlainDvi, s, cmd), RC_OK);
    EXPECT_EQ(cmd.opcode, w.opcode);
    EXPECT_EQ(cmd.dviClass, DVI_DT[w.opcode]);
    EXPECT_EQ(std::vector<int32_t>(cmd.params, cmd.params + cmd.count), w.params);
    EXPECT_EQ(cmd.payload, w.payload);
    // SkipBytes returning the whole payload shows those bytes really were in the stream.
    EXPECT_EQ(SkipBytes(s, cmd.payload), cmd.payload);
    // The bop follows the preamble directly: 15 fixed bytes plus three comment bytes give offset
    // 18.
    if (w.opcode == 139) {
      EXPECT_EQ(before, 18);
    }
  }
  DviCommand cmd;
  // Every byte has been consumed, so one more read reports a clean end.
  EXPECT_EQ(ReadCommand(kPlainDvi, s, cmd), RC_END);
  CloseStream(s);
}

// A bop is 45 bytes: an opcode, ten four-byte counters and a four-byte pointer. With no bytes at
// all the read is a clean end, any cut from 1 to 44 is truncation, and the whole command reads as
// success.
TEST(ReadCommand, TellsAnEndInsideTheParametersFromAnEndBeforeTheOpcode) {
  for (size_t cut = 0; cut <= 45; ++cut) {
    // The command is rebuilt on every pass because resize shortens it in place.
    Bytes bop = DviBuilder().Bop({1}).Take();
    bop.resize(cut);
    ByteStream* s = StreamOver(bop);
    DviCommand cmd;
    int r = ReadCommand(kPlainDvi, s, cmd);
    EXPECT_EQ(r, cut == 0 ? RC_END : cut < 45 ? RC_TRUNCATED : RC_OK) << cut;
    CloseStream(s);
  }
}

TEST(CommandName, NamesEveryFamily) {
  struct Case {
    int opcode;
    const char* name;
  };
  const Case cases[] = {{0, "set_char_0"},  {127, "set_char_127"}, {128, "set1"},    {131, "set4"},
                        {132, "set_rule"},  {136, "put4"},         {139, "bop"},     {146, "right4"},
                        {147, "w0"},        {160, "down4"},        {171, "fnt_num_0"},
                        {234, "fnt_num_63"}, {235, "fnt1"},        {242, "xxx4"},    {243, "fnt_def1"},
                        {247, "pre"},       {249, "post_post"},    {250, "undefined_250"}};
  char buf[kCommandNameMax];
  for (const Case& c : cases) EXPECT_STREQ(CommandName(kPlainDvi, c.opcode, buf), c.name) << c.opcode;
}

}  // namespace
}  // namespace dvitk
