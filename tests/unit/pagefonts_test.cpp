// The fonts of copied pages: definitions kept, an output font defined at its
// first use and selected only when the page's font changes, the definitions
// of the used fonts for the postamble, and the read-back of a stretch whose
// font selections went by unread, including a file changed while read.
#include "pagefonts.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dvibuilder.h"
#include "unit_helpers.h"

namespace dvitk {
namespace {

using dvitest::Bytes;
using dvitest::DviBuilder;
using unittest::ByteVec;

// The unit over a file holding `file` (for the read-back) and an output in
// memory.
struct Fixture {
  int fd = -1;
  PageFonts fonts{};
  ByteVec outBytes = ByteVec(4096, 0);
  ByteStream outStream = MemoryOutputStream(outBytes.data(), outBytes.size());
  DviOutput out{&outStream, 0};

  explicit Fixture(const Bytes& file = {}) {
    fd = memfd_create("pagefonts", MFD_CLOEXEC);
    if (!file.empty()) {
      EXPECT_EQ(::write(fd, file.data(), file.size()), static_cast<ssize_t>(file.size()));
    }
    EXPECT_TRUE(InitPageFonts(fonts, kPlainDvi, InputPlace{fd, 0}));
  }
  ~Fixture() {
    FreePageFonts(fonts);
    ::close(fd);
  }

  // Defines font k as a walker hands a definition over.
  int Define(int32_t k, uint32_t checksum, const std::string& name) {
    const FontDef d{FK_FNTDEF, k, checksum, 10, 10, 0, static_cast<int>(name.size()),
                    reinterpret_cast<const unsigned char*>(name.data()), 0, true};
    int nameBytes = 0;
    return DefineInputFont(fonts, d, nameBytes);
  }
  int Use(int64_t readTo = 0) {
    int errnum = -1;
    return UseFont(fonts, out, readTo, errnum);
  }
  // What has been written since the last call.
  Bytes Written() {
    size_t n = static_cast<size_t>(StreamCursor(&outStream) - outBytes.data());
    Bytes w(outBytes.begin(), outBytes.begin() + n);
    outStream = MemoryOutputStream(outBytes.data(), outBytes.size());
    return w;
  }
};

Bytes DefBytes(int32_t outnum, uint32_t checksum, const std::string& name) {
  DviBuilder b;
  b.FntDef(outnum, checksum, 10, 10, "", name, 1);
  return b.Take();
}

// A font's first use on a page: its definition, then its selection.
Bytes DefineAndSelect(int32_t outnum, uint32_t checksum, const std::string& name) {
  Bytes b = DefBytes(outnum, checksum, name);
  b.push_back(static_cast<uint8_t>(DVI_FNTNUM0 + outnum));
  return b;
}

TEST(PageFonts, DefinesAFontAtItsFirstUseAndSelectsItOnlyWhenThePageChangesFont) {
  Fixture f;
  ASSERT_EQ(f.Define(40, 7, "cmr10"), PF_OK);
  ASSERT_EQ(f.Define(300, 8, "cmbx10"), PF_OK);

  SelectInputFont(f.fonts, 300, true);
  ASSERT_EQ(f.Use(), PF_OK);
  EXPECT_EQ(f.Written(), DefineAndSelect(0, 8, "cmbx10"));
  ASSERT_EQ(f.Use(), PF_OK);  // already the page's font
  EXPECT_EQ(f.Written(), Bytes{});

  SelectInputFont(f.fonts, 40, true);
  ASSERT_EQ(f.Use(), PF_OK);
  EXPECT_EQ(f.Written(), DefineAndSelect(1, 7, "cmr10"));

  // A new page selects again, without defining again.
  StartOutputPage(f.fonts);
  ASSERT_EQ(f.Use(), PF_OK);
  EXPECT_EQ(f.Written(), Bytes{DVI_FNTNUM0 + 1});

  // The postamble: used fonts by input number, under their output numbers.
  ASSERT_EQ(f.Define(2, 9, "unused"), PF_OK);
  WriteUsedFontDefs(f.fonts, f.out);
  Bytes want = DefBytes(1, 7, "cmr10");
  Bytes second = DefBytes(0, 8, "cmbx10");
  want.insert(want.end(), second.begin(), second.end());
  EXPECT_EQ(f.Written(), want);
}

TEST(PageFonts, ReportsRedefinitionUndefinedFontAndDefinitionCutShort) {
  Fixture f;
  ASSERT_EQ(f.Define(5, 1, "a"), PF_OK);
  EXPECT_EQ(f.Define(5, 1, "a"), PF_ALREADY_DEFINED);
  SelectInputFont(f.fonts, 6, true);
  EXPECT_EQ(f.Use(), PF_UNDEFINED);
  EXPECT_EQ(f.Written(), Bytes{});

  const FontDef cut{FK_FNTDEF, 7, 1, -257, -16777473, -1, -1, nullptr, 0, false};  // c and part of s
  int nameBytes = 0;
  EXPECT_EQ(DefineInputFont(f.fonts, cut, nameBytes), PF_GAVE_OUT);
}

// The read-back: the stretch from where selections went by unread up to where
// the input has been read, with the last font it selects, or the fault.
TEST(PageFonts, ReadsBackTheLastSelectionOfAStretchOrFindsTheFileChanged) {
  struct Case {
    const char* what;
    Bytes stretch;
    int result;
    int32_t font;  // the current input font after UseFont's read-back
  };
  auto page = [](auto build) {
    DviBuilder b;
    build(b);
    return b.Take();
  };
  const Case cases[] = {
      {"fnt_num", page([](DviBuilder& b) { b.Fnt(3).Char(65).Fnt(4).Char(66); }), PF_OK, 4},
      {"fnt2 after fnt_num",
       page([](DviBuilder& b) { b.Fnt(3).Right(5, 2).Fnt(1, 2).Rule(1, 2); }), PF_OK, 1},
      {"a special and a definition hold selection bytes",
       page([](DviBuilder& b) {
         b.Fnt(2).Special(std::string(3, static_cast<char>(DVI_FNTNUM0 + 9)), 1);
         b.FntDef(1, 0, 1, 1, "", std::string(2, static_cast<char>(DVI_FNTNUM0 + 8)));
         b.Char(1, 2).Eop().Bop({1}).Put(3);
       }),
       PF_OK, 2},
      {"no selection: the font stays", page([](DviBuilder& b) { b.Char(1).Push().Pop(); }), PF_OK, 1},
      {"xxx4 with a negative length",
       page([](DviBuilder& b) { b.Fnt(2).Op(DVI_XXX1 + 3).S32(-5); }), PF_CHANGED, 0},
      {"post inside the stretch", page([](DviBuilder& b) { b.Fnt(2).Op(DVI_POST); }), PF_CHANGED, 0},
      {"undefined opcode", page([](DviBuilder& b) { b.Op(250); }), PF_CHANGED, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f(c.stretch);
    ASSERT_EQ(f.Define(1, 0, "one"), PF_OK);
    ASSERT_EQ(f.Define(2, 0, "two"), PF_OK);
    ASSERT_EQ(f.Define(4, 0, "four"), PF_OK);
    SelectInputFont(f.fonts, 1, true);
    NoteFontsUnread(f.fonts, 0);
    NoteFontsUnread(f.fonts, 7);  // the first offset counts
    EXPECT_EQ(f.Use(static_cast<int64_t>(c.stretch.size())), c.result);
    if (c.result == PF_OK) {
      EXPECT_EQ(f.fonts.currentInput, c.font);
    }
  }
}

TEST(PageFonts, ReadingBackPastTheEndOfTheFileFails) {
  DviBuilder b;
  b.Fnt(1).Right(7, 3);
  Bytes stretch = b.Take();
  Fixture f(Bytes(stretch.begin(), stretch.end() - 2));  // the file is shorter than what was read
  ASSERT_EQ(f.Define(1, 0, "one"), PF_OK);
  NoteFontsUnread(f.fonts, 0);
  int errnum = -1;
  EXPECT_EQ(UseFont(f.fonts, f.out, static_cast<int64_t>(stretch.size()) + 10, errnum), PF_REREAD_FAILED);
  EXPECT_EQ(errnum, 0);
}

// A selection read on a copied page ends the unread stretch: no read-back.
TEST(PageFonts, ASelectionOnACopiedPageNeedsNoReadBack) {
  Fixture f;  // an empty file: any read-back would fail
  ASSERT_EQ(f.Define(1, 0, "one"), PF_OK);
  NoteFontsUnread(f.fonts, 0);
  SelectInputFont(f.fonts, 1, false);  // on a dropped page: still unread
  EXPECT_EQ(f.Use(100), PF_REREAD_FAILED);
  NoteFontsUnread(f.fonts, 0);
  SelectInputFont(f.fonts, 1, true);
  EXPECT_EQ(f.Use(100), PF_OK);
}

}  // namespace
}  // namespace dvitk
