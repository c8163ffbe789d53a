// The page index: what it records of each page (offset, length, counters,
// the font current at its bop, its depth), the numbering runs and the
// postamble's maxima, and the faults of a file cut short or garbled, with
// their offsets.
#include "pageindex.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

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
  cases.push_back({"version", v.Take(), "not a DVI version 2 file (identification 3) at byte 1"});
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
