// The format record of plain DVI: the ids it accepts and writes, and the
// full length of every command from its leading bytes, against the fixed
// lengths of the opcode table and the variable parts of xxx, fnt_def and pre.
#include "dviformat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "dvibuilder.h"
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


// The variants: which identifications each accepts, the format a preamble
// names, and the ids of an output.
TEST(DviFormat, VariantsAcceptTheirIdentificationPairs) {
  struct Case {
    int pre;
    const DviFormat* format;  // FormatOfPreambleId's
    std::vector<int> postPost;  // the post_post ids it pairs with
  };
  const Case cases[] = {
      {2, &kPtexDvi, {2, 3}}, {5, &kXdv5, {5}}, {6, &kXdv6, {6}}, {7, &kXdv7, {7}},
      {3, nullptr, {}},       {4, nullptr, {}}, {100, nullptr, {}}, {0, nullptr, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatOfPreambleId(c.pre), c.format) << c.pre;
    if (c.format == nullptr) continue;
    for (int id = 0; id < 256; ++id)
      EXPECT_EQ(AcceptsIds(*c.format, c.pre, id), std::count(c.postPost.begin(), c.postPost.end(), id) == 1)
          << c.pre << "/" << id;
    EXPECT_EQ(IsXdv(*c.format), c.pre != 2) << c.pre;
    EXPECT_EQ(c.format->outputIds(c.pre, false).pre, c.pre);
    EXPECT_EQ(c.format->outputIds(c.pre, false).postPost, c.pre);
  }
  EXPECT_EQ(kPtexDvi.outputIds(2, true).postPost, 3);  // a page written holds dir
}

// Each variant's own commands, as the test tree's builder writes them: the
// lead and the extent give their full length; every other format has the
// opcode undefined, or another command there.
TEST(DviFormat, VariantCommandsHaveTheLengthTheirLeadingBytesGive) {
  using dvitest::DviBuilder;
  DviBuilder::NativeFont plain{.name = "DejaVuSans.ttf", .index = 1};
  DviBuilder::NativeFont every{.name = "/fonts/a.otf", .vertical = true, .rgba = 0x11223344u, .extend = 70000,
                               .slant = -5000, .embolden = 3};
  DviBuilder::NativeFont five{.name = "DejaVuSans", .family = "DejaVu Sans", .style = "Book", .rgba = 0xFF,
                              .variations = {{0x77676874, 700 << 16}, {0x77647468, 90 << 16}}, .extend = 66000};
  struct Case {
    std::string what;
    const DviFormat* format;
    std::function<void(DviBuilder&)> write;
  };
  const std::vector<Case> cases = {
      {"dir", &kPtexDvi, [](DviBuilder& b) { b.Dir(3); }},
      {"native 7", &kXdv7, [&](DviBuilder& b) { b.NativeFontDef(5, plain); }},
      {"native 7 every option", &kXdv7, [&](DviBuilder& b) { b.NativeFontDef(70000, every); }},
      {"native 6", &kXdv6, [&](DviBuilder& b) { b.NativeFontDef(1, every); }},
      {"native 5", &kXdv5, [&](DviBuilder& b) { b.NativeFontDef5(1, five); }},
      {"glyphs 7", &kXdv7, [](DviBuilder& b) { b.Glyphs(100, {{0, 0, 1}, {5, -5, 2}, {9, 9, 3}}); }},
      {"no glyphs 6", &kXdv6, [](DviBuilder& b) { b.Glyphs(0, {}); }},
      {"glyphs 5", &kXdv5, [](DviBuilder& b) { b.Glyphs(1, {{1, 2, 3}}); }},
      {"text and glyphs", &kXdv7, [](DviBuilder& b) { b.TextAndGlyphs(u"\xFB01x", 900000, {{0, 0, 41}, {5, 0, 91}}); }},
      {"long text", &kXdv7, [](DviBuilder& b) { b.TextAndGlyphs(std::u16string(400, u'a'), 1, {{0, 0, 1}}); }},
      {"glyph string", &kXdv5, [](DviBuilder& b) { b.GlyphString(800000, {{0, 0, 51}, {400000, 0, 72}}); }},
      {"picture", &kXdv5, [](DviBuilder& b) { b.Picture(1, {65536, 0, 0, 65536, 10, 20}, 2, "fig.pdf"); }},
  };
  for (const Case& c : cases) {
    DviBuilder b;
    c.write(b);
    const dvitest::Bytes bytes = b.Take();
    const OpcodeInfo& op = c.format->opcodes[bytes[0]];
    ASSERT_TRUE(op.length > 0 && op.length <= bytes.size()) << c.what;
    const size_t lead = c.format->lead(bytes.data(), op.length);
    ASSERT_LE(lead, bytes.size()) << c.what;
    EXPECT_EQ(c.format->extent(bytes.data(), lead), static_cast<int64_t>(bytes.size())) << c.what;
    // the opcode means nothing, or something else, in plain DVI
    EXPECT_EQ(kPlainDvi.opcodes[bytes[0]].dviClass, DT_UNDEF) << c.what;
  }
  // What each variant lacks.
  EXPECT_EQ(kXdv7.opcodes[DVI_PTEX_DIR].dviClass, DT_UNDEF);
  EXPECT_EQ(kXdv6.opcodes[XDV_TEXT_AND_GLYPHS].dviClass, DT_UNDEF);
  EXPECT_EQ(kXdv7.opcodes[XDV_PIC_FILE].dviClass, DT_UNDEF);
  EXPECT_EQ(kXdv5.opcodes[XDV_TEXT_AND_GLYPHS].dviClass, DT_GLYPHSTRING);
  EXPECT_EQ(kPtexDvi.opcodes[XDV_NATIVE_FONT_DEF].dviClass, DT_UNDEF);
  for (const DviFormat* f : {&kPtexDvi, &kXdv5, &kXdv6, &kXdv7})
    for (int op = 0; op < 250; ++op) EXPECT_EQ(f->opcodes[op].dviClass, kOpcodes[op].dviClass) << f->name << op;
}

// The command reader leaves a payload whose length comes after another
// variable part to ReadCommandRest, which reads the whole command.
TEST(DviFormat, CommandReaderReadsAVariantsCommandWhole) {
  dvitest::DviBuilder b;
  b.TextAndGlyphs(u"ab", 7, {{1, 2, 3}}).Glyphs(5, {{0, 0, 9}}).Nop();
  const dvitest::Bytes bytes = b.Take();
  ByteStream in = MemoryInputStream(bytes.data(), bytes.size());
  DviCommand cmd;
  ASSERT_EQ(ReadCommand(kXdv7, &in, cmd), RC_OK);
  EXPECT_EQ(cmd.payload, kPayloadUnknown);
  std::string whole;
  ASSERT_TRUE(ReadCommandRest(kXdv7, &in, cmd, whole));
  EXPECT_EQ(whole.size(), 3u + 4 + 6 + 10);
  ASSERT_EQ(ReadCommand(kXdv7, &in, cmd), RC_OK);
  EXPECT_EQ(cmd.dviClass, DT_GLYPHS);
  EXPECT_EQ(cmd.payload, 10);
  // cut short: the rest is not there
  const dvitest::Bytes cut(bytes.begin(), bytes.begin() + 9);
  ByteStream short_ = MemoryInputStream(cut.data(), cut.size());
  ASSERT_EQ(ReadCommand(kXdv7, &short_, cmd), RC_OK);
  EXPECT_FALSE(ReadCommandRest(kXdv7, &short_, cmd, whole));
}

}  // namespace
}  // namespace dvitk
