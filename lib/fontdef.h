// Font definitions: the one type of a definition as a file gives it (a
// walker event) and as a tool keeps it, the identity that makes two
// definitions one font, and the rule for their checksums.
//
// The unit neither prints nor exits.
#pragma once

#include <cstdint>
#include <string>

namespace dvitk {

// The sorts of font definition: plain DVI has one (fnt_def: a font known by
// its name, with checksum, scale and design size); a variant adds its own.
enum FontDefKind : uint8_t {
  FK_FNTDEF = 0,   // fnt_def1..4 k[1..4] c[4] s[4] d[4] a[1] l[1] n[a+l]
  FK_NATIVE = 1,   // XDV 6 and 7: 252 k[4] size[4] flags[2] l[1] name[l] index[4] ...
  FK_NATIVE5 = 2,  // XDV 5: 252 k[4] size[4] flags[2] lp[1] lf[1] ls[1] ...
};

// A native font definition (FK_NATIVE, FK_NATIVE5) has no checksum, design
// size or area: its `name` is every byte of the definition after k (size,
// flags, names, options), `nameLength` their count, `scale` its size; so
// that the identity of two native definitions is every byte after k.

// The most bytes a fnt_def's name can have: a + l. (A native definition's
// bytes can be more.)
inline constexpr int kMaxFontNameBytes = 255 + 255;

// A definition as the walker hands it over, decoded: valid during the call.
struct FontDef {
  uint8_t kind;          // FontDefKind
  int32_t number;        // k
  uint32_t checksum;     // c
  int32_t scale;         // s
  int32_t designSize;    // d
  int areaLength;        // a
  int nameLength;        // l
  const unsigned char* name;  // a + l bytes: the area, then the name
  int64_t offset;        // of the command
  bool whole;            // false: the input ended (or failed) inside it, and
                         // the fields past that point are not the file's
};

// A definition as a tool keeps it.
struct FontDefinition {
  uint8_t kind;
  uint32_t checksum;
  int32_t scale;
  int32_t designSize;
  int areaLength;
  int nameLength;
  unsigned char* name;  // area then name, malloc'd (at least one byte), not terminated
};

// Copies `d` into `kept`; false when the name's memory cannot be had.
bool KeepFontDefinition(const FontDef& d, FontDefinition& kept);

// Releases the name.
void FreeFontDefinition(FontDefinition& d);

// What makes two definitions one font: kind, scale, design size and the
// name as area and name parts (for a native definition, its bytes after k);
// the checksum plays no part. Equal strings, one font.
std::string FontIdentity(const FontDefinition& d);

// Two definitions merged into one font keep one checksum: a checksum of 0
// (TeX's "none") takes the other's, and of two different nonzero ones the
// first stays. Folds `other` into *kept; false when both are nonzero and
// differ.
bool MergeChecksum(uint32_t* kept, uint32_t other);

// What a tool found for fonts 0..63, by number, without a table look-up:
// nearly every selection in TeX's output is fnt_num_0..63. T{} is "not
// found yet".
template <class T>
struct FontNumberCache {
  T slots[64]{};
  static constexpr bool Holds(int32_t k) { return k >= 0 && k < 64; }
  T Find(int32_t k) const { return Holds(k) ? slots[k] : T{}; }
  void Keep(int32_t k, T value) {
    if (Holds(k)) slots[k] = value;
  }
  void Clear() {
    for (T& s : slots) s = T{};
  }
};

}  // namespace dvitk
