// The page index: what it records of each page (offset, length, counters,
// the font current at its bop, its depth), the numbering runs and the
// postamble's maxima, and the faults of a file cut short or garbled, with
// their offsets.
#include "pageindex.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "dvibuilder.h"

namespace dvitk {
namespace {

using dvitest::Bytes;
using dvitest::DviBuilder;

struct Indexed {
  PageIndex index;
  IndexFault fault;
  bool ok = false;
  ~Indexed() { FreePageIndex(index); }
};

void Index(const Bytes& b, Indexed& r) {
  ASSERT_TRUE(InitPageIndex(r.index));
  ByteStream in = MemoryInputStream(b.data(), b.size());
  r.ok = BuildPageIndex(&in, r.index, r.fault);
}

// The pass records the document state as well: each movable special by
// the offset of its command, its header, length and the hash of its whole
// text (a long one read in pieces), and each page's state at its bop;
// specials between pages are not state.
TEST(PageIndex, RecordsTheDocumentState) {
  const std::string longPrologue = "! " + std::string(300000, '%');
  DviBuilder b;
  b.Pre();
  b.Special("color push rgb 1 0 0");  // between pages: not read by drivers
  const size_t first = b.Size();
  b.Bop({1}).Special("papersize=200pt,100pt");
  const size_t header = b.Size();
  b.Special("header=a.pro").Special("color push rgb 0 1 0").Eop();
  const size_t second = b.Size();
  b.Bop({2});
  const size_t bang = b.Size();
  b.Special(longPrologue, 4).Special("color pop").Eop().Post();
  const Bytes file = b.Take();

  Indexed r;
  ASSERT_TRUE(InitPageIndex(r.index));
  DocStateTables tables;
  InitDocStateTables(tables);
  InputDocState state;
  DocStateRecorder recorder;
  StartDocState(recorder, tables, state, 0);
  ByteStream in = MemoryInputStream(file.data(), file.size());
  ASSERT_TRUE(BuildPageIndex(&in, r.index, r.fault, &recorder)) << FormatIndexFault(r.fault);

  ASSERT_EQ(state.pages.size(), 3u);
  EXPECT_EQ(state.pages[0].colour, kEmptyColourStack);
  EXPECT_EQ(state.pages[0].ownSlots, kSlotSvgPaper | kSlotPdfWidth | kSlotPdfHeight);
  EXPECT_EQ(tables.colour[static_cast<size_t>(state.pages[1].colour)].depth, 1);
  EXPECT_EQ(state.pages[2].colour, kEmptyColourStack);
  ASSERT_EQ(state.movable.size(), 2u);
  const MovableSpecial& h = state.movable[0];
  EXPECT_EQ(h.offset, static_cast<int64_t>(header));
  EXPECT_EQ(h.header, 2);
  EXPECT_EQ(h.length, 12);
  EXPECT_EQ(h.page, 1);
  EXPECT_EQ(h.hash, HashText(kTextHashStart, {file.data() + header + 2, 12}));
  const MovableSpecial& p = state.movable[1];
  EXPECT_EQ(p.offset, static_cast<int64_t>(bang));
  EXPECT_EQ(p.header, 5);
  EXPECT_EQ(p.length, static_cast<int64_t>(longPrologue.size()));
  EXPECT_EQ(p.page, 2);
  EXPECT_EQ(p.hash, HashText(kTextHashStart, {reinterpret_cast<const unsigned char*>(longPrologue.data()),
                                              longPrologue.size()}));
  EXPECT_EQ(r.index.pages[0].offset, static_cast<int64_t>(first));
  EXPECT_EQ(r.index.pages[1].offset, static_cast<int64_t>(second));
}

TEST(PageIndex, RecordsEveryPage) {
  DviBuilder b;
  b.Pre(25400000, 473628672, 1000, "hello");
  const size_t first = b.Size();
  b.Bop({-1}).FntDef(4, 0, 10, 10, "", "cmr10").Fnt(4).Char('a').Push().Push().Pop().Pop().Push().Pop().Eop();
  const size_t second = b.Size();
  b.Bop({1, 2, 3}).Char('b').Special("xyz").Fnt(300, 2).FntDef(300, 0, 10, 10, "", "cmtt10").Eop();
  const size_t third = b.Size();
  b.Bop({2}).Push().Put('c').Pop().Eop();
  const size_t end = b.Size();
  DviBuilder::PostOptions post;
  post.l = 77;
  post.u = 88;
  b.Post(post);

  Indexed r;
  Index(b.Take(), r);
  ASSERT_TRUE(r.ok) << FormatIndexFault(r.fault);
  const PageIndex& x = r.index;
  EXPECT_EQ(x.comment, "hello");
  EXPECT_EQ(x.mag, 1000);
  ASSERT_EQ(x.pages.size(), 3u);
  EXPECT_EQ(x.pages[0].offset, static_cast<int64_t>(first));
  EXPECT_EQ(x.pages[0].length, static_cast<int32_t>(second - first));
  EXPECT_EQ(x.pages[2].length, static_cast<int32_t>(end - third));
  EXPECT_EQ(x.pages[1].count[2], 3);
  EXPECT_EQ(x.pages[0].fontAtBop, kFontNone);
  EXPECT_EQ(x.pages[1].fontAtBop, kFontNotYetKnown);
  EXPECT_EQ(x.pages[0].depth, 2);
  EXPECT_EQ(x.pages[1].depth, 0);
  EXPECT_EQ(x.deepest, 2);
  EXPECT_EQ(x.maxHeight, 77);
  EXPECT_EQ(x.maxWidth, 88);
  // -1 | 1, 2: two runs.
  ASSERT_EQ(x.runs.size(), 2u);
  EXPECT_EQ(x.runs[1].first, 2);
  EXPECT_EQ(x.runs[1].last, 3);
  EXPECT_NE(FindInputFont(r.index.fonts, 300), nullptr);
}

// The font current at a bop, worked out from the pages before it, read
// again: the last selection of the nearest page that selects one.
TEST(PageIndex, FontAtPageStart) {
  DviBuilder b;
  b.Pre().FntDef(300, 0, 10, 10, "", "a").FntDef(2, 0, 10, 10, "", "b");
  b.Bop({1}).Fnt(2).Char('x').Fnt(300, 2).Eop();  // ends with font 300
  b.Bop({2}).Char('y').Eop();                     // selects none
  b.Bop({3}).Char('z').Fnt(2).Eop();
  b.Bop({4}).Eop();
  b.Post();
  const Bytes file = b.Take();
  const int fd = memfd_create("pageindex", MFD_CLOEXEC);
  ASSERT_EQ(::write(fd, file.data(), file.size()), static_cast<ssize_t>(file.size()));
  Indexed r;
  Index(file, r);
  ASSERT_TRUE(r.ok);
  int errnum = 0;
  ASSERT_EQ(FontAtPageStart(r.index, InputPlace{fd, 0}, 3, &errnum), FS_OK);
  for (int p : {2, 3}) {
    EXPECT_EQ(r.index.pages[static_cast<size_t>(p - 1)].fontAtBop, kFontKnown) << p;
    EXPECT_EQ(r.index.pages[static_cast<size_t>(p - 1)].font, 300) << p;
  }
  ASSERT_EQ(FontAtPageStart(r.index, InputPlace{fd, 0}, 4, &errnum), FS_OK);
  EXPECT_EQ(r.index.pages[3].font, 2);
  ASSERT_EQ(FontAtPageStart(r.index, InputPlace{fd, 0}, 1, &errnum), FS_OK);
  EXPECT_EQ(r.index.pages[0].fontAtBop, kFontNone);
  // The file cut short since it was indexed.
  r.index.pages[3].fontAtBop = kFontNotYetKnown;
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(r.index.pages[2].offset + 3)), 0);
  EXPECT_EQ(FontAtPageStart(r.index, InputPlace{fd, 0}, 4, &errnum), FS_READ_FAILED);
  EXPECT_EQ(errnum, 0);
  ::close(fd);
}

TEST(PageIndex, FaultsNameTheOffset) {
  DviBuilder good;
  good.Pre().FntDef(0, 0, 10, 10, "", "cmr10").Bop({1}).Fnt(0).Char('a').Eop().Post();
  const Bytes whole = good.Take();
  struct Case {
    std::string what;
    Bytes bytes;
    std::string message;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}, "unexpected end of file at byte 0"});
  cases.push_back({"not DVI", {'%', '!'}, "not a DVI file (no preamble) at byte 0"});
  Bytes cut(whole.begin(), whole.begin() + 60);
  cases.push_back({"cut", cut, "unexpected end of file at byte 60"});
  DviBuilder v;
  v.Op(247).U8(3).S32(1).S32(1).S32(1).U8(0);
  cases.push_back({"version", v.Take(), "not a DVI or XDV file (identification 3) at byte 1"});
  DviBuilder pop;
  pop.Pre();
  const size_t bop = pop.Size();
  pop.Bop({1}).Op(142).Eop().Post();
  cases.push_back({"pop", pop.Take(), "pop on an empty stack at byte " + std::to_string(bop + 45)});
  DviBuilder twice;
  twice.Pre().FntDef(0, 0, 10, 10, "", "a");
  const size_t second = twice.Size();
  twice.FntDef(0, 0, 10, 10, "", "b").Bop({1}).Eop().Post();
  cases.push_back({"twice", twice.Take(), "font 0 defined twice at byte " + std::to_string(second)});
  DviBuilder undefined;
  undefined.Pre();
  const size_t at = undefined.Size();
  undefined.Op(250).Post();
  cases.push_back({"opcode", undefined.Take(), "undefined opcode 250 at byte " + std::to_string(at)});
  DviBuilder units;
  units.Pre(25400000, 473628672, 1000).Bop({1}).Eop();
  const size_t post = units.Size();
  DviBuilder::PostOptions o;
  o.mag = 2000;
  units.Post(o);
  cases.push_back({"units", units.Take(),
                   "postamble's units or magnification differ from the preamble's at byte " + std::to_string(post)});
  for (const Case& c : cases) {
    Indexed r;
    Index(c.bytes, r);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_EQ(FormatIndexFault(r.fault), c.message) << c.what;
  }
}

// The offset of post_post: before its q[4] i[1] and the filler.
size_t PostPostOffset(const Bytes& b) {
  size_t end = b.size();
  while (end > 0 && b[end - 1] == 223) --end;
  return end - 6;
}

// Replaces every `token` in `s` with the number `n`.
std::string Put(std::string s, const std::string& token, size_t n) {
  for (size_t p; (p = s.find(token)) != std::string::npos;) s.replace(p, token.size(), std::to_string(n));
  return s;
}

// The variants: each identification pair and command checked where it
// stands, the fault at the command's (or post_post's) offset.
TEST(PageIndex, VariantFaultsNameTheOffset) {
  struct Case {
    std::string what;
    int pre;
    int postId;                             // -1: the builder's
    std::function<void(DviBuilder&)> page;  // the page's commands after bop
    std::string message;                    // @: the offset of the page's first command; Q: post_post's; E: the end
    bool cut = false;                       // the file ends after the page's commands
  };
  const DviBuilder::NativeFont font{.name = "DejaVuSans.ttf"};
  const std::vector<Case> cases = {
      {"2 with post_post 6", 2, 6, [](DviBuilder&) {}, "post_post's identification 6 does not go with the preamble's 2 at byte Q"},
      {"7 with post_post 2", 7, 2, [](DviBuilder&) {}, "post_post's identification 2 does not go with the preamble's 7 at byte Q"},
      {"pre 3", 3, 3, [](DviBuilder&) {}, "not a DVI or XDV file (identification 3) at byte 1"},
      {"Tectonic's 100", 100, 100, [](DviBuilder&) {}, "not a DVI or XDV file (identification 100) at byte 1"},
      {"dir with post_post 2", 2, 2, [](DviBuilder& b) { b.Push().Dir(1).Pop(); },
       "pTeX's dir, but post_post's identification (at byte Q) is 2, not 3 at byte @+1"},
      {"dir 2", 2, 3, [](DviBuilder& b) { b.Dir(2); }, "pTeX's dir with value 2, not 0, 1 or 3 at byte @"},
      {"dir in XDV", 7, -1, [](DviBuilder& b) { b.Dir(1); }, "undefined opcode 255 at byte @"},
      {"254 in XDV 6", 6, -1, [](DviBuilder& b) { b.TextAndGlyphs(u"a", 10, {{0, 0, 1}}); },
       "undefined opcode 254 at byte @"},
      {"251 in XDV 7", 7, -1, [](DviBuilder& b) { b.Picture(0, {1, 0, 0, 1, 0, 0}, 1, "a.png"); },
       "undefined opcode 251 at byte @"},
      {"252 in DVI", 2, -1, [&font](DviBuilder& b) { b.NativeFontDef(1, font); }, "undefined opcode 252 at byte @"},
      {"a glyph array cut short", 7, -1, [](DviBuilder& b) { b.Op(253).S32(10).U16(3).S32(0); },
       "unexpected end of file at byte E", true},
      {"text and glyphs cut in its text", 7, -1, [](DviBuilder& b) { b.Op(254).U16(4).U16('a'); },
       "unexpected end of file at byte @", true},
  };
  for (const Case& c : cases) {
    DviBuilder b;
    b.Pre(25400000, 473628672, 1000, " test", c.pre).Bop({1});
    const size_t at = b.Size();
    c.page(b);
    if (!c.cut) {
      b.Eop();
      DviBuilder::PostOptions o;
      o.postId = c.postId;
      b.Post(o);
    }
    std::string message = Put(Put(c.message, "@+1", at + 1), "@", at);
    message = Put(Put(message, "Q", PostPostOffset(b.bytes)), "E", b.Size());
    Indexed r;
    Index(b.bytes, r);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_EQ(FormatIndexFault(r.fault), message) << c.what;
  }
}

// What the index records of a variant: its format and ids, the pages
// holding dir, native font definitions kept as fonts; and the postamble's
// native definitions stepped over.
TEST(PageIndex, RecordsTheVariant) {
  DviBuilder ptex;
  ptex.Pre().FntDef(0, 0, 10, 10, "", "min10").Bop({1}).Fnt(0).Char('a').Eop().Bop({2}).Push().Dir(1).Pop().Eop();
  ptex.Post();
  Indexed p;
  Index(ptex.bytes, p);
  ASSERT_TRUE(p.ok) << FormatIndexFault(p.fault);
  EXPECT_EQ(p.index.format, &kPtexDvi);
  EXPECT_EQ(p.index.postPostId, 3);
  EXPECT_EQ(p.index.directions, 1);
  EXPECT_FALSE(p.index.pages[0].ownCommands);
  EXPECT_TRUE(p.index.pages[1].ownCommands);

  for (int id : {5, 6, 7}) {
    DviBuilder x;
    DviBuilder::NativeFont f{.name = "DejaVuSans.ttf", .family = "DejaVu Sans", .style = "Book",
                             .rgba = 0xCC0000FF, .extend = 70000};
    x.Pre(25400000, 473628672, 1000, " test", id).Bop({1});
    if (id == 5) x.NativeFontDef5(3, f); else x.NativeFontDef(3, f);
    x.Fnt(3).Glyphs(100, {{0, 0, 7}, {50, 0, 8}}).Eop().Post();
    Indexed r;
    Index(x.bytes, r);
    ASSERT_TRUE(r.ok) << id << ": " << FormatIndexFault(r.fault);
    EXPECT_EQ(r.index.postPostId, id);
    EXPECT_TRUE(IsXdv(*r.index.format));
    const PageFont* font = FindInputFont(r.index.fonts, 3);
    ASSERT_NE(font, nullptr) << id;
    EXPECT_EQ(font->def.kind, id == 5 ? FK_NATIVE5 : FK_NATIVE);
    EXPECT_EQ(font->def.scale, 655360);
  }
}

// A definition read across two fills of the input's buffer still names
// its own offset: the font defined twice at the byte its fnt_def starts on.
TEST(PageIndex, AFontDefinedTwiceAcrossTwoBufferFillsIsReportedAtItsOpcode) {
  DviBuilder b;
  b.Pre().FntDef(0, 0, 10, 10, "", "a");
  while (b.Size() < kStreamBufferSize - 1) b.Op(DVI_NOP);  // nop between pages
  const size_t second = b.Size();  // its opcode the buffer's last byte, its k the next fill's first
  b.FntDef(0, 0, 10, 10, "", "b").Bop({1}).Eop().Post();
  const Bytes file = b.Take();
  const int fd = memfd_create("pageindex", MFD_CLOEXEC);
  ASSERT_EQ(::write(fd, file.data(), file.size()), static_cast<ssize_t>(file.size()));
  ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
  ByteStream* in = StreamFromDescriptor(fd, false, true);
  Indexed r;
  ASSERT_TRUE(InitPageIndex(r.index));
  EXPECT_FALSE(BuildPageIndex(in, r.index, r.fault));
  EXPECT_EQ(FormatIndexFault(r.fault), "font 0 defined twice at byte " + std::to_string(second));
  CloseStream(in);
}

}  // namespace
}  // namespace dvitk
