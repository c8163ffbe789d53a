// The walker: what reaches the handler and the output on copied and dropped
// pages, each fault with its offset, the end of the input inside a command,
// and a write failure.
#include "dviwalk.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dvibuilder.h"
#include "dvitool.h"

namespace dvitk {
namespace {

using dvitest::Bytes;
using dvitest::DviBuilder;

// Records what the walker hands over; pages are copied while `copy` is set.
// Its runs hold no characters, so that each character reaches it.
struct Recorder {
  static constexpr bool kCheckWriteAfterSetPut = false;
  ByteStream* in = nullptr;
  bool copy = true;
  std::string events;
  bool faulted = false;
  WalkFault fault{};

  bool Copying() const { return copy; }
  const CommandLengths& RunLengths() const {
    static constexpr CommandLengths kTable = RunTable(kPassThroughClasses);
    return kTable;
  }
  void BeginCharacter() { events += "c"; }
  void SelectFont(int32_t k) { events += "f" + std::to_string(k) + " "; }
  void DefineFont(int32_t k) {
    FontDefinition def;
    EXPECT_EQ(ReadFontDefinition(in, def), FD_OK);
    std::free(def.name);
    events += "d" + std::to_string(k) + " ";
  }
  void BeginPage() {
    SkipBytes(in, 44);
    events += "[";
  }
  void EndPage() { events += "]"; }
  void Fault(const WalkFault& f) {
    faulted = true;
    fault = f;
  }
};

// Walks `body` (what follows a preamble) with the output in memory.
struct Walk {
  Bytes input;
  ByteStream in;
  std::vector<unsigned char> outBytes;
  ByteStream outStream;
  DviOutput out;
  Recorder h;
  bool finished;

  explicit Walk(const Bytes& body, bool copy = true, size_t outRoom = 4096)
      : input(body), outBytes(outRoom) {
    in = MemoryInputStream(input.data(), input.size());
    outStream = MemoryOutputStream(outBytes.data(), outBytes.size());
    out = {&outStream, 0};
    h.in = &in;
    h.copy = copy;
    finished = WalkPages(&in, out, h);
  }
  Bytes Written() const { return Bytes(outBytes.begin(), outBytes.begin() + out.bytesWritten); }
};

Bytes Body(void (*build)(DviBuilder&)) {
  DviBuilder b;
  build(b);
  return b.Take();
}

TEST(WalkPages, CopiesPlainCommandsAndHandsOverTheRest) {
  const Bytes content = Body([](DviBuilder& b) {
    b.Char(65).Char(300, 2).Push().Right(-7, 3).Pop().Rule(1, 2).Nop().Put(5).Special("hi", 1);
  });
  DviBuilder b;
  b.Bop({1}).FntDef(3, 0, 1, 1, "", "cmr10").Fnt(3).Raw(content).Fnt(400).Eop().Op(DVI_POST);
  Walk w(b.Take());
  EXPECT_TRUE(w.finished);
  EXPECT_FALSE(w.h.faulted);
  EXPECT_EQ(w.h.events, "[d3 f3 cccf400 ]");
  EXPECT_EQ(w.Written(), content);
  EXPECT_EQ(StreamOffset(&w.in), static_cast<int64_t>(w.input.size()));

  Walk dropped(b.Take(), false);
  EXPECT_TRUE(dropped.finished);
  EXPECT_EQ(dropped.h.events, "[d3 f3 f400 ]");
  EXPECT_EQ(dropped.Written(), Bytes{});
}

TEST(WalkPages, ReportsEachFaultWithItsOffset) {
  struct Case {
    const char* what;
    Bytes body;
    int fault;
    int64_t offset;
    int64_t value;
  };
  const Case cases[] = {
      {"bop inside a page", Body([](DviBuilder& b) { b.Bop().Nop().Bop(); }), WF_BOP_IN_PAGE, 46, 0},
      {"eop outside a page", Body([](DviBuilder& b) { b.Nop().Eop(); }), WF_EOP_OUTSIDE_PAGE, 1, 0},
      {"post inside a page", Body([](DviBuilder& b) { b.Bop().Op(DVI_POST); }), WF_POST_IN_PAGE, 45, 0},
      {"pre", Body([](DviBuilder& b) { b.Op(DVI_PRE); }), WF_PRE, 0, 0},
      {"post_post", Body([](DviBuilder& b) { b.Nop().Op(DVI_POSTPOST); }), WF_POSTPOST, 1, 0},
      {"undefined opcode", Body([](DviBuilder& b) { b.Bop().Op(252); }), WF_UNDEFINED_OPCODE, 45, 252},
      {"negative special length",
       Body([](DviBuilder& b) { b.Bop().Op(DVI_XXX1 + 3).S32(-2); }), WF_NEGATIVE_SPECIAL, 45, -2},
      {"special cut short", Body([](DviBuilder& b) { b.Bop().Op(DVI_XXX1).U8(9).U8('a'); }),
       WF_INPUT_GAVE_OUT, 45, 0},
      {"the input ends at an opcode", Body([](DviBuilder& b) { b.Bop().Right(5, 2); }),
       WF_INPUT_GAVE_OUT, 48, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Walk w(c.body);
    EXPECT_FALSE(w.finished);
    ASSERT_TRUE(w.h.faulted);
    EXPECT_EQ(w.h.fault.what, c.fault);
    EXPECT_EQ(w.h.fault.offset, c.offset);
    EXPECT_EQ(w.h.fault.value, c.value);
  }
}

// A command cut short by the end of the input: each missing byte is written
// as 255 where the page is copied, and the fault comes at the next opcode.
TEST(WalkPages, PadsACommandCutShortAndFaultsAtTheNextOpcode) {
  const Bytes body = {DVI_BOP, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                      0,       0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                      0,       0, 0, 0, DVI_SETRULE, 1, 2, 3};
  Walk w(body);
  ASSERT_TRUE(w.h.faulted);
  EXPECT_EQ(w.h.fault.what, WF_INPUT_GAVE_OUT);
  EXPECT_EQ(w.h.fault.offset, static_cast<int64_t>(body.size()));
  EXPECT_EQ(w.Written(), Bytes({DVI_SETRULE, 1, 2, 3, 255, 255, 255, 255, 255}));
}

TEST(WalkPages, StopsAtACopiedCommandTheOutputCannotTake) {
  const Bytes body = Body([](DviBuilder& b) { b.Bop().Nop().Nop().Nop().Eop().Op(DVI_POST); });
  Walk w(body, true, 2);  // the output holds two bytes, then fails
  ASSERT_TRUE(w.h.faulted);
  EXPECT_EQ(w.h.fault.what, WF_WRITE_ERROR);
  EXPECT_EQ(w.h.fault.offset, 47);
}

}  // namespace
}  // namespace dvitk
