// Output fonts merged from several inputs: numbered in order of first use,
// defined at that use, selected only when the page's font changes, one font
// per name, scale and design size, a zero checksum taking the other's and two
// nonzero ones keeping the first; the postamble in input order.
#include "outfonts.h"

#include <gtest/gtest.h>

#include <string>

#include "dvibuilder.h"
#include "dvicheck.h"

namespace dvitk {
namespace {

using dvitest::Bytes;
using dvitest::DviBuilder;

// The definitions of one input.
struct Input {
  PageFonts fonts{};
  Input() { EXPECT_TRUE(InitPageFonts(fonts, kPlainDvi, InputPlace{})); }
  ~Input() { FreePageFonts(fonts); }
  void Define(int32_t k, uint32_t checksum, const std::string& name, int32_t scale = 10) {
    const FontDef d{FK_FNTDEF, k, checksum, scale, 10, 0, static_cast<int>(name.size()),
                    reinterpret_cast<const unsigned char*>(name.data()), 0, true};
    int nameBytes = 0;
    ASSERT_EQ(DefineInputFont(fonts, d, nameBytes), PF_OK);
  }
};

struct Out {
  std::vector<unsigned char> bytes = std::vector<unsigned char>(4096, 0);
  ByteStream stream = MemoryOutputStream(bytes.data(), bytes.size());
  DviOutput o{&stream, 0};
  Bytes Written() const { return Bytes(bytes.begin(), bytes.begin() + o.bytesWritten); }
};

TEST(OutputFonts, MergedNumberedAndSelected) {
  Input a, b;
  a.Define(7, 0, "cmr10");
  a.Define(9, 0x11, "cmtt10");
  b.Define(2, 0x22, "cmr10");
  b.Define(3, 0x33, "cmtt10");
  b.Define(4, 0, "cmr10", 20);  // another scale: another font
  OutputFonts f;
  Out out;
  uint32_t kept = 0, dropped = 0;
  StartOutputFontPage(f);
  EXPECT_EQ(UseOutputFont(f, 0, a.fonts, 9, out.o, &kept, &dropped), OF_OK);
  EXPECT_EQ(UseOutputFont(f, 0, a.fonts, 9, out.o, &kept, &dropped), OF_OK);  // no second selection
  EXPECT_EQ(UseOutputFont(f, 0, a.fonts, 7, out.o, &kept, &dropped), OF_OK);
  StartOutputFontPage(f);
  EXPECT_EQ(UseOutputFont(f, 1, b.fonts, 2, out.o, &kept, &dropped), OF_OK);  // cmr10: 0 takes 0x22
  EXPECT_EQ(UseOutputFont(f, 1, b.fonts, 3, out.o, &kept, &dropped), OF_CHECKSUM_DIFFERS);
  EXPECT_EQ(kept, 0x11u);
  EXPECT_EQ(dropped, 0x33u);
  EXPECT_EQ(UseOutputFont(f, 1, b.fonts, 4, out.o, &kept, &dropped), OF_OK);
  EXPECT_EQ(UseOutputFont(f, 1, b.fonts, 5, out.o, &kept, &dropped), OF_UNDEFINED);
  ASSERT_EQ(f.fonts.size(), 3u);
  EXPECT_EQ(f.fonts[1].checksum, 0x22u);

  // fnt_def1 0 (cmtt10), fnt_num_0, fnt_def1 1 (cmr10), fnt_num_1; then on
  // the next page fnt_num_1, fnt_num_0, fnt_def1 2, fnt_num_2.
  const Bytes w = out.Written();
  std::vector<int> selections;
  for (size_t i = 0; i < w.size();) {
    const int op = w[i];
    if (op == 243) {
      i += 15 + w[i + 14] + w[i + 15] + 1;
    } else {
      selections.push_back(op - 171);
      ++i;
    }
  }
  EXPECT_EQ(selections, (std::vector<int>{0, 1, 1, 0, 2}));

  // The postamble: input 0's fonts by number (7: cmr10 is output 1, 9:
  // cmtt10 output 0), then input 1's new one.
  Out post;
  WriteOutputFontDefs(f, post.o);
  const Bytes p = post.Written();
  std::vector<int> numbers;
  for (size_t i = 0; i < p.size(); i += 16 + p[i + 14] + p[i + 15]) numbers.push_back(p[i + 1]);
  EXPECT_EQ(numbers, (std::vector<int>{1, 0, 2}));
}

}  // namespace
}  // namespace dvitk
