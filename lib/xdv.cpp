/*
 * Decodes the payloads of native-font definitions and glyph runs into NativeFont and GlyphRun
 * values, and writes a font's options as text. Every field comes through a bounds-checked
 * big-endian Reader whose ok flag, once cleared, makes each later read give zero or empty. Because
 * of that, each decoder checks ok only at the end. Fixed16 turns the 16.16 fixed-point fields into
 * the decimal words of NativeFontOptions.
 */
#include "xdv.h"

#include <cstdio>

#include "dviclass.h"
#include "dviformat.h"

namespace dvitk {
namespace {

// Big-endian reads that stop at the end of the bytes.
struct Reader {
  const unsigned char* p;
  size_t n;
  size_t at = 0;
  // Once false it stays false, so every later U gives 0 and Text an empty string.
  bool ok = true;

  bool Has(size_t k) {
    if (n - at < k || at > n) ok = false;
    return ok;
  }
  // Most significant byte first: bytes 01 02 read as U(2) give 0x0102, which is 258.
  uint32_t U(int width) {
    if (!Has(static_cast<size_t>(width))) return 0;
    uint32_t v = 0;
    for (int i = 0; i < width; ++i) v = v << 8 | p[at++];
    return v;
  }
  int32_t S32() { return static_cast<int32_t>(U(4)); }
  std::string Text(size_t k) {
    if (!Has(k)) return {};
    std::string s(reinterpret_cast<const char*>(p + at), k);
    at += k;
    return s;
  }
};

// Picks one to four bytes by range; U+00E9 gives C3 A9.
void AppendUtf8(std::string& s, uint32_t c) {
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | c >> 6);
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | c >> 12);
    s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | c >> 18);
    s += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

bool DecodeNativeFont(bool layout5, const unsigned char* bytes, size_t n, NativeFont& f) {
  f = NativeFont{};
  f.layout5 = layout5;
  Reader r{bytes, n};
  f.size = r.S32();
  f.flags = r.U(2);
  if (layout5) {
    const size_t lp = r.U(1), lf = r.U(1), ls = r.U(1);
    f.name = r.Text(lp);
    f.family = r.Text(lf);
    f.style = r.Text(ls);
  } else {
    f.name = r.Text(r.U(1));
    f.index = r.U(4);
  }
  if (f.flags & kXdvFlagColored) {
    f.hasRgba = true;
    f.rgba = r.U(4);
  }
  // Axis tags come first, then one value per tag. Both loops stop once a read fails, so axes[i] is
  // only read for tags that were filled.
  if (layout5 && (f.flags & kXdvFlagVariations)) {
    const size_t count = r.U(2);
    std::vector<uint32_t> axes;
    for (size_t i = 0; i < count && r.ok; ++i) axes.push_back(r.U(4));
    for (size_t i = 0; i < count && r.ok; ++i) f.variations.emplace_back(axes[i], r.S32());
  }
  if (f.flags & kXdvFlagExtend) {
    f.hasExtend = true;
    f.extend = r.S32();
  }
  if (f.flags & kXdvFlagSlant) {
    f.hasSlant = true;
    f.slant = r.S32();
  }
  if (f.flags & kXdvFlagEmbolden) {
    f.hasEmbolden = true;
    f.embolden = r.S32();
  }
  return r.ok;
}

// Prints five decimals, then trims trailing zeros and a bare point: 98304 gives 1.50000, then 1.5;
// 0 gives 0; -1 gives -0.00002.
std::string Fixed16(int32_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.5f", v / 65536.0);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

std::string NativeFontOptions(const NativeFont& f) {
  std::string s;
  auto add = [&s](const std::string& word) { s += (s.empty() ? "" : " ") + word; };
  if (f.flags & kXdvFlagVertical) add("vertical");
  if (f.hasRgba) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", f.rgba);
    add(std::string("colour=") + buf);
  }
  if (f.hasExtend) add("extend=" + Fixed16(f.extend));
  if (f.hasSlant) add("slant=" + Fixed16(f.slant));
  if (f.hasEmbolden) add("embolden=" + Fixed16(f.embolden));
  if (!f.variations.empty()) {
    std::string v = "variations=";
    for (size_t i = 0; i < f.variations.size(); ++i) {
      const uint32_t tag = f.variations[i].first;
      if (i > 0) v += ',';
      // A tag's four bytes print high to low, with ? for anything outside 0x21..0x7E; 0x77676874
      // prints wght.
      for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>(tag >> shift & 0xFF);
        v += c >= 0x21 && c < 0x7F ? c : '?';
      }
      v += ':' + Fixed16(f.variations[i].second);
    }
    add(v);
  }
  return s;
}

bool DecodeGlyphRun(int dviClass, const unsigned char* bytes, size_t n, GlyphRun& g, bool glyphs) {
  g = GlyphRun{};
  Reader r{bytes, n};
  r.U(1);  // the opcode
  if (dviClass == DT_TEXTGLYPHS) {
    g.hasText = true;
    // UTF-16 units: a high surrogate followed by a low one joins into one code point, so D83D DE00
    // gives 0x1F600. Any unpaired surrogate becomes U+FFFD.
    const size_t units = r.U(2);
    for (size_t i = 0; i < units && r.ok; ++i) {
      uint32_t c = r.U(2);
      if (c >= 0xD800 && c < 0xDC00 && i + 1 < units && r.Has(2)) {
        // Peeked without moving at, so a low half that does not pair is left to be read as a unit
        // of its own.
        const uint32_t low = uint32_t{bytes[r.at]} << 8 | bytes[r.at + 1];
        if (low >= 0xDC00 && low < 0xE000) {
          r.at += 2;
          ++i;
          c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        } else {
          c = 0xFFFD;
        }
      } else if (c >= 0xD800 && c < 0xE000) {
        c = 0xFFFD;
      }
      AppendUtf8(g.text, c);
    }
  }
  g.advance = r.S32();
  g.count = static_cast<int>(r.U(2));
  const bool string = dviClass == DT_GLYPHSTRING;
  const size_t count = static_cast<size_t>(g.count);
  const size_t perGlyph = string ? 6 : 10;
  // What follows must be exactly count glyphs, 6 bytes each for a glyph string and 10 otherwise;
  // three glyphs of a string need 18 bytes.
  if (!r.ok || n - r.at != perGlyph * count) return false;
  if (glyphs) {
    // the places, then the ids
    Reader ids{bytes, n, r.at + (perGlyph - 2) * count};
    for (size_t i = 0; i < count; ++i) {
      const int32_t x = r.S32();
      const int32_t y = string ? 0 : r.S32();
      g.glyphs.push_back({static_cast<uint16_t>(ids.U(2)), x, y});
    }
  }
  return true;
}

}  // namespace dvitk
