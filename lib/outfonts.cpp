// Output fonts merged from the fonts of several inputs.

#include "outfonts.h"

#include <algorithm>

namespace dvitk {
namespace {

// The definition carries the merged checksum rather than the definition's own.
void WriteDef(const OutputFont& font, int32_t number, DviOutput& o) {
  OutFontDef(o, number, *font.def, font.checksum);
}

}  // namespace

int UseOutputFont(OutputFonts& f, int input, PageFonts& fonts, int32_t k, DviOutput& o,
                  uint32_t* kept, uint32_t* dropped) {
  // The cache is keyed by input font number alone, so it is emptied whenever a different input
  // asks.
  if (f.inputCached != input) {
    f.small.Clear();
    f.inputCached = input;
  }
  // The cache stores numbers plus one, so a miss comes back as -1.
  int32_t number = f.small.Find(k) - 1;
  int result = OF_OK;
  if (number < 0) {
    // The input goes in the high 32 bits and the font number in the low 32: input 2, font 5 gives
    // 0x0000000200000005.
    const uint64_t key = static_cast<uint64_t>(input) << 32 | static_cast<uint32_t>(k);
    auto known = f.byInput.find(key);
    if (known != f.byInput.end()) {
      number = known->second;
    } else {
      const PageFont* font = FindInputFont(fonts, k);
      if (font == nullptr) return OF_UNDEFINED;
      const FontDefinition& d = font->def;
      // A new font takes the next index, so output numbers run 0, 1, 2 in order of first use. Its
      // definition is written just before its first select.
      auto [slot, added] = f.byIdentity.try_emplace(FontIdentity(d), static_cast<int32_t>(f.fonts.size()));
      number = slot->second;
      if (added) {
        f.fonts.push_back({&d, d.checksum, input, k});
        WriteDef(f.fonts.back(), number, o);
      } else if (OutputFont& merged = f.fonts[static_cast<size_t>(number)];
                 !MergeChecksum(&merged.checksum, d.checksum)) {
        *kept = merged.checksum;
        *dropped = d.checksum;
        // The font is still used and recorded, so the warning comes once for each (input, font)
        // pair.
        result = OF_CHECKSUM_DIFFERS;
      }
      f.byInput.emplace(key, number);
    }
    f.small.Keep(k, number + 1);
  }
  // StartOutputFontPage sets current to -1, which forces a select at the first character of each
  // page.
  if (number != f.current) {
    OutFontSelect(o, number);
    f.current = number;
  }
  return result;
}

void WriteOutputFontDefs(const OutputFonts& f, DviOutput& o) {
  std::vector<int32_t> order(f.fonts.size());
  for (size_t n = 0; n < order.size(); ++n) order[n] = static_cast<int32_t>(n);
  // The indices are sorted by input, then by input font number, while each definition keeps its
  // output number.
  std::sort(order.begin(), order.end(), [&f](int32_t a, int32_t b) {
    const OutputFont& x = f.fonts[static_cast<size_t>(a)];
    const OutputFont& y = f.fonts[static_cast<size_t>(b)];
    return x.input != y.input ? x.input < y.input : x.inputNumber < y.inputNumber;
  });
  for (int32_t n : order) WriteDef(f.fonts[static_cast<size_t>(n)], n, o);
}

}  // namespace dvitk
