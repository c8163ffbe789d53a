// The walker: what reaches the handler and the output on copied and dropped
// pages, each fault with its offset, the end of the input inside a command,
// and a write failure.
#include "dviwalk.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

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
  std::vector<int64_t> offsets;  // of each bop, fnt_def, font selection, special and eop
  std::vector<std::string> names;  // of each fnt_def
  bool faulted = false;
  WalkFault fault{};

  bool Copying() const { return copy; }
  const CommandLengths& RunLengths() const {
    static constexpr CommandLengths kTable = RunTable(kPassThroughClasses);
    return kTable;
  }
  void BeginCharacter(int64_t) { events += "c"; }
  void SelectFont(int32_t k, int64_t at) {
    events += "f" + std::to_string(k) + " ";
    offsets.push_back(at);
  }
  void DefineFont(const FontDef& d) {
    EXPECT_TRUE(d.whole);
    EXPECT_EQ(d.kind, FK_FNTDEF);
    names.emplace_back(reinterpret_cast<const char*>(d.name), static_cast<size_t>(d.areaLength + d.nameLength));
    offsets.push_back(d.offset);
    events += "d" + std::to_string(d.number) + " ";
  }
  void BeginPage(const PageStart& p) {
    offsets.push_back(p.offset);
    events += "[";
    if (p.count[0] != 0) events += std::to_string(p.count[0]) + " ";
  }
  void EndPage(int64_t at) {
    events += "]";
    offsets.push_back(at);
  }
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

  // A walk to the post byte, or (range) over `body` as a range of pages.
  explicit Walk(const Bytes& body, bool copy = true, size_t outRoom = 4096,
                const DviFormat& format = kPlainDvi, bool range = false)
      : input(body), outBytes(outRoom) {
    in = MemoryInputStream(input.data(), input.size());
    outStream = MemoryOutputStream(outBytes.data(), outBytes.size());
    out = {&outStream, 0};
    h.in = &in;
    h.copy = copy;
    finished = range ? WalkRange(format, &in, out, h) : WalkPages(format, &in, out, h);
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
  EXPECT_EQ(w.h.events, "[1 d3 f3 cccf400 ]");
  EXPECT_EQ(w.h.offsets, std::vector<int64_t>({0, 45, 66, 93, 96}));
  EXPECT_EQ(w.h.names, std::vector<std::string>({"cmr10"}));
  EXPECT_EQ(w.Written(), content);
  EXPECT_EQ(StreamOffset(&w.in), static_cast<int64_t>(w.input.size()));

  Walk dropped(b.Take(), false);
  EXPECT_TRUE(dropped.finished);
  EXPECT_EQ(dropped.h.events, "[1 d3 f3 f400 ]");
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

// A range of whole pages ends at the end of its bytes, between two pages; a
// post among them, or the end inside a page, is a fault; the bytes stay as
// they were.
TEST(WalkRange, EndsAtTheEndOfItsBytesBetweenPages) {
  struct Case {
    const char* what;
    Bytes body;
    bool finished;
    int fault;
    int64_t offset;
  };
  const Case cases[] = {
      {"two pages", Body([](DviBuilder& b) { b.Bop().Nop().Eop().Bop().Eop(); }), true, 0, 0},
      {"no page", {}, true, 0, 0},
      {"a post after a page", Body([](DviBuilder& b) { b.Bop().Eop().Op(DVI_POST); }), false,
       WF_POST_IN_RANGE, 46},
      {"the end inside a page", Body([](DviBuilder& b) { b.Bop().Nop(); }), false, WF_INPUT_GAVE_OUT, 46},
      {"a command cut by the end", Body([](DviBuilder& b) { b.Bop().Eop().Op(DVI_RIGHT1 + 1).U8(0); }),
       false, WF_INPUT_GAVE_OUT, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes before = c.body;
    Walk w(c.body, true, 4096, kPlainDvi, true);
    EXPECT_EQ(w.finished, c.finished);
    EXPECT_EQ(w.h.faulted, !c.finished);
    if (!c.finished) {
      EXPECT_EQ(w.h.fault.what, c.fault);
      EXPECT_EQ(w.h.fault.offset, c.offset);
    }
    EXPECT_EQ(w.input, before);
  }
}

// A variant is a value: here opcode 250 is a command of a class the walker
// passes on, whose second byte gives the length of what follows it. The
// walker copies or drops it whole by the format's extent.
constexpr DviFormat TestVariant() {
  DviFormat f = kPlainDvi;
  f.opcodes[250] = {DT_NOP, AK_U1, 2, true};
  f.extent = [](const unsigned char* lead, size_t n) -> int64_t {
    return lead[0] == 250 ? lead[1] == 255 ? -1 : 2 + lead[1] : PlainDviExtent(lead, n);
  };
  return f;
}
constexpr DviFormat kTestVariant = TestVariant();

TEST(WalkPages, PassesOnAVariantsCommandByItsExtent) {
  DviBuilder b;
  b.Bop().Op(250).U8(3).U8('a').U8('b').U8('c').Nop().Eop();
  const Bytes page = b.Take();
  Bytes file = page;
  file.push_back(DVI_POST);
  Walk copied(file, true, 4096, kTestVariant);
  EXPECT_TRUE(copied.finished);
  EXPECT_EQ(copied.Written(), Bytes({250, 3, 'a', 'b', 'c', DVI_NOP}));
  Walk dropped(file, false, 4096, kTestVariant);
  EXPECT_TRUE(dropped.finished);
  EXPECT_EQ(dropped.Written(), Bytes{});
  // Leading bytes that give no length, and a command cut short.
  Walk bad(Body([](DviBuilder& d) { d.Bop().Op(250).U8(255); }), true, 4096, kTestVariant);
  EXPECT_EQ(bad.h.fault.what, WF_BAD_LENGTH);
  EXPECT_EQ(bad.h.fault.offset, 45);
  Walk cut(Body([](DviBuilder& d) { d.Bop().Op(250).U8(3).U8('a'); }), true, 4096, kTestVariant);
  EXPECT_EQ(cut.h.fault.what, WF_INPUT_GAVE_OUT);
  // Plain DVI knows no opcode 250.
  Walk plain(file);
  EXPECT_EQ(plain.h.fault.what, WF_UNDEFINED_OPCODE);
}

// A handler with a Special member: each special's head and length, the
// rest copied to the output, skipped, or left to the walker, as `take` says.
struct SpecialRecorder : Recorder {
  enum Take { kCopy, kSkip, kLeave } take = kCopy;
  DviOutput* out = nullptr;
  std::vector<std::string> heads;
  std::vector<int64_t> lengths;
  void Special(const SpecialEvent& e, SpecialBody& body) {
    heads.emplace_back(reinterpret_cast<const char*>(e.head), e.headLength);
    lengths.push_back(e.length);
    offsets.push_back(e.offset);
    if (take == kCopy) CopySpecial(e, body, *out);
    if (take == kSkip) SkipSpecialBody(body, 7);  // the walker skips the rest
  }
};

TEST(WalkPages, HandsSpecialsToASpecialHookWithAHeadAndTheRestInChunks) {
  const std::string text300(300, 'x');
  DviBuilder b;
  b.Bop().Special("").Special("hello", 1).Special(text300, 2).Eop().Op(DVI_POST);
  const Bytes file = b.Take();
  for (auto take : {SpecialRecorder::kCopy, SpecialRecorder::kSkip, SpecialRecorder::kLeave}) {
    SCOPED_TRACE(take);
    ByteStream in = MemoryInputStream(file.data(), file.size());
    std::vector<unsigned char> bytes(4096);
    ByteStream os = MemoryOutputStream(bytes.data(), bytes.size());
    DviOutput out{&os, 0};
    SpecialRecorder h;
    h.in = &in;
    h.out = &out;
    h.take = take;
    ASSERT_TRUE(WalkPages(kPlainDvi, &in, out, h));
    EXPECT_EQ(h.lengths, std::vector<int64_t>({0, 5, 300}));
    EXPECT_EQ(h.heads, std::vector<std::string>({"", "hello", text300.substr(0, kSpecialHead)}));
    EXPECT_EQ(h.offsets, std::vector<int64_t>({0, 45, 47, 54, 357}));
    // Copied, the specials are what the file has.
    const Bytes copied(file.begin() + 45, file.end() - 2);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + out.bytesWritten), take == SpecialRecorder::kCopy ? copied : Bytes{});
  }
  // A special cut short, and one of negative length: faults at the special.
  for (const Bytes& body : {Body([](DviBuilder& d) { d.Bop().Op(DVI_XXX1).U8(9).U8('a'); }),
                            Body([](DviBuilder& d) { d.Bop().Op(DVI_XXX1 + 1).U16(400).Raw(Bytes(300, 'y')); }),
                            Body([](DviBuilder& d) { d.Bop().Op(DVI_XXX1 + 3).S32(-2); })}) {
    ByteStream in = MemoryInputStream(body.data(), body.size());
    DviOutput none{nullptr, 0};
    SpecialRecorder h;
    h.in = &in;
    h.copy = false;
    h.take = SpecialRecorder::kLeave;
    EXPECT_FALSE(WalkPages(kPlainDvi, &in, none, h));
    EXPECT_EQ(h.fault.offset, 45);
    EXPECT_EQ(h.fault.what, body[45] == DVI_XXX1 + 3 ? WF_NEGATIVE_SPECIAL : WF_INPUT_GAVE_OUT);
  }
}

// A special of nearly 2 GiB goes through the hook a chunk at a time: memory
// stays as it was, and the walk goes on after it. (The file is sparse.)
TEST(WalkPages, StreamsASpecialOfNearlyTwoGibibytes) {
  char name[] = "/tmp/dviwalk.XXXXXX";
  const int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  ::unlink(name);
  const int64_t k = (int64_t{1} << 31) - 64;
  DviBuilder d;
  d.Bop().Op(DVI_XXX1 + 3).S32(static_cast<int32_t>(k)).Raw({'p', 's', ':'});
  const Bytes head = d.Take();
  ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
  const unsigned char tail[] = {DVI_EOP, DVI_POST};
  ASSERT_EQ(::pwrite(fd, tail, sizeof tail, 50 + k), static_cast<ssize_t>(sizeof tail));
  ByteStream* in = StreamFromDescriptor(fd, false, true);
  ASSERT_NE(in, nullptr);

  struct Streamer : Recorder {
    int64_t seen = 0;
    std::string start;
    void Special(const SpecialEvent& e, SpecialBody& body) {
      start.assign(reinterpret_cast<const char*>(e.head), 3);
      seen = static_cast<int64_t>(e.headLength);
      while (body.remaining > 0)
        seen += VisitSpecialBody(body, 1 << 20, [](const unsigned char*, size_t) {});
    }
  } h;
  h.in = in;
  h.copy = false;
  struct rusage before, after;
  ::getrusage(RUSAGE_SELF, &before);
  DviOutput none{nullptr, 0};
  EXPECT_TRUE(WalkPages(kPlainDvi, in, none, h));
  ::getrusage(RUSAGE_SELF, &after);
  EXPECT_FALSE(h.faulted);
  EXPECT_EQ(h.start, "ps:");
  EXPECT_EQ(h.seen, k);
  EXPECT_EQ(h.events, "[]");
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 16 * 1024);  // kilobytes
  CloseStream(in);
}

}  // namespace
}  // namespace dvitk
