// dvigen: writes large DVI files shaped like TeX's, for the benchmarks.
//
//   dvigen [--seed N] --size BYTES OUT
//       pages of running text until the file holds about BYTES bytes
//   dvigen [--seed N] --size BYTES --files COUNT PREFIX
//       COUNT such files of about BYTES bytes each, PREFIX00000.dvi, ...
//   dvigen --fonts N [--descending] [--names WORD] OUT
//       N distinct fonts defined before page 1, numbered 0..N-1 in ascending
//       (or descending) order of definition, all of them used on page 1,
//       their names WORD0, WORD1, ... (default "font")
//
// BYTES takes a K, M or G suffix (powers of 1024). The same seed gives the
// same bytes on every machine: the random numbers are the generator's own.
//
// A page is what plain TeX makes of a page of prose: bop, a head line, then
// lines of words inside push/pop, each line moved down by y0 (now and then
// down3); words are runs of set_char bytes broken by kerns (right2/right3),
// spaces are w0/x0 and right3; a handful of fonts (cmr10, cmti10, ...)
// change every few words, each defined by fnt_def just before its first
// use; a few rules (set_rule, put_rule), colour specials (xxx1), and a rare
// set1 of a character above 127. The postamble defines every font used and
// the trailer is padded with 223 to a multiple of four bytes.

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// splitmix64: small, fast and the same everywhere.
struct Random {
  uint64_t state;
  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
  bool Chance(int percent) { return Below(1000) < percent * 10; }
  bool PerMille(int permille) { return Below(1000) < permille; }
};

struct Font {
  int32_t number;
  const char* name;
  int32_t scale;
  uint32_t checksum;
  bool defined = false;
};

// The output file, with its byte count for the back-pointers.
struct Writer {
  FILE* file = nullptr;
  const char* name = nullptr;
  std::vector<unsigned char> buf;
  int64_t offset = 0;

  void Byte(int b) {
    buf.push_back(static_cast<unsigned char>(b));
    ++offset;
    if (buf.size() >= (1u << 20)) Flush();
  }
  void Unsigned(uint32_t v, int width) {
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) Byte(static_cast<int>((v >> shift) & 0xFF));
  }
  void S32(int32_t v) { Unsigned(static_cast<uint32_t>(v), 4); }
  void Bytes(const std::string& s) {
    for (unsigned char c : s) Byte(c);
  }
  void Flush() {
    if (!buf.empty() && std::fwrite(buf.data(), 1, buf.size(), file) != buf.size()) {
      std::fprintf(stderr, "dvigen: error writing %s: %s\n", name, std::strerror(errno));
      std::exit(1);
    }
    buf.clear();
  }
};

constexpr int32_t kNum = 25400000, kDen = 473628672, kMag = 1000;

// The DVI state of one file being written.
struct Dvi {
  Writer w;
  int32_t prevBop = -1;
  int pages = 0;
  int depth = 0, maxDepth = 0;

  void Preamble() {
    w.Byte(247);
    w.Byte(2);
    w.S32(kNum);
    w.S32(kDen);
    w.S32(kMag);
    const std::string comment = " TeX output 2026.12.13:0100";
    w.Byte(static_cast<int>(comment.size()));
    w.Bytes(comment);
  }
  void Push() {
    w.Byte(141);
    if (++depth > maxDepth) maxDepth = depth;
  }
  void Pop() {
    w.Byte(142);
    --depth;
  }
  // The shortest of a family of four (op1 .. op4) holding a signed value.
  void Signed(int op1, int32_t v) {
    int width = v >= -128 && v < 128 ? 1 : v >= -32768 && v < 32768 ? 2 : v >= -8388608 && v < 8388608 ? 3 : 4;
    w.Byte(op1 + width - 1);
    w.Unsigned(static_cast<uint32_t>(v), width);
  }
  void FontDef(const Font& f) {
    int width = f.number >= 0 && f.number < 256 ? 1 : f.number < 65536 ? 2 : f.number < (1 << 24) ? 3 : 4;
    w.Byte(243 + width - 1);
    w.Unsigned(static_cast<uint32_t>(f.number), width);
    w.Unsigned(f.checksum, 4);
    w.S32(f.scale);
    w.S32(655360);
    w.Byte(0);
    w.Byte(static_cast<int>(std::strlen(f.name)));
    w.Bytes(f.name);
  }
  void FontSelect(int32_t n) {
    if (n >= 0 && n < 64) {
      w.Byte(171 + n);
      return;
    }
    int width = n < 256 ? 1 : n < 65536 ? 2 : n < (1 << 24) ? 3 : 4;
    w.Byte(235 + width - 1);
    w.Unsigned(static_cast<uint32_t>(n), width);
  }
  void BeginPage(int32_t count0) {
    int32_t here = static_cast<int32_t>(w.offset);
    w.Byte(139);
    w.S32(count0);
    for (int i = 1; i < 10; ++i) w.S32(0);
    w.S32(prevBop);
    prevBop = here;
    ++pages;
  }
  void EndPage() { w.Byte(140); }
  void Postamble(const std::vector<Font*>& fonts) {
    int32_t post = static_cast<int32_t>(w.offset);
    w.Byte(248);
    w.S32(prevBop);
    w.S32(kNum);
    w.S32(kDen);
    w.S32(kMag);
    w.S32(43725786);  // l: height plus depth of the tallest page
    w.S32(30785863);  // u: width of the widest page
    w.Unsigned(static_cast<uint32_t>(maxDepth), 2);
    w.Unsigned(static_cast<uint32_t>(pages & 0xFFFF), 2);
    for (const Font* f : fonts) FontDef(*f);
    w.Byte(249);
    w.S32(post);
    w.Byte(2);
    for (int i = 0; i < 4 || w.offset % 4 != 0; ++i) w.Byte(223);
  }
};

bool Open(Writer& w, const std::string& name) {
  w.name = strdup(name.c_str());
  w.file = std::fopen(name.c_str(), "wb");
  if (w.file == nullptr) {
    std::fprintf(stderr, "dvigen: cannot write %s: %s\n", name.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

void Close(Writer& w) {
  w.Flush();
  if (std::fclose(w.file) != 0) {
    std::fprintf(stderr, "dvigen: error writing %s: %s\n", w.name, std::strerror(errno));
    std::exit(1);
  }
}

// ---------------------------------------------------------------------------
// Pages of running text
// ---------------------------------------------------------------------------

struct TextFonts {
  Font fonts[12] = {
      {7, "cmr10", 655360, 0x4BF16079},   {15, "cmti10", 655360, 0x7C9A0E1B},
      {17, "cmbx12", 786432, 0x3B1F8A65}, {14, "cmbx10", 655360, 0x5A3C9D11},
      {16, "cmtt10", 655360, 0x2D7E4F03}, {10, "cmmi10", 655360, 0x6E2B8C47},
      {6, "cmr7", 458752, 0x1F4A7B29},    {13, "cmsy10", 655360, 0x0D5C3E81},
      {0, "cmex10", 655360, 0x7AE1D255},  {9, "cmmi7", 458752, 0x39C4F60B},
      {12, "cmsy7", 458752, 0x58B2A7E3},  {70, "cmss10", 655360, 0x1E3D5F7A},
  };
  std::vector<Font*> used;  // in order of first use, for the postamble
};

struct TextWriter {
  Dvi& dvi;
  Random& rnd;
  TextFonts& tf;
  int32_t current = -1;

  void Select(Font& f) {
    if (!f.defined) {
      dvi.FontDef(f);
      f.defined = true;
      tf.used.push_back(&f);
    }
    if (f.number != current) {
      dvi.FontSelect(f.number);
      current = f.number;
    }
  }
  // A word of 1 to 10 letters; a kern between two letters now and then
  // breaks its run of set_char bytes, as TeX's ligature and kern program does.
  void Word() {
    static const char kLetters[] = "etaoinshrdlcumwfgypbvkjxqz";
    int length = 1 + rnd.Below(4) + rnd.Below(4) + rnd.Below(3);
    for (int i = 0; i < length; ++i) {
      if (i > 0 && rnd.Chance(12)) dvi.Signed(143, rnd.Chance(50) ? -18205 - rnd.Below(9000) : 9102 + rnd.Below(400));
      int c = kLetters[rnd.Below(rnd.Chance(70) ? 12 : 26)];
      if (i == 0 && rnd.Chance(6)) c = c - 'a' + 'A';
      if (rnd.PerMille(2)) {
        dvi.w.Byte(128);  // set1 of an accented letter
        dvi.w.Byte(128 + rnd.Below(128));
      } else {
        dvi.w.Byte(c);
      }
    }
    if (rnd.Chance(10)) dvi.w.Byte(rnd.Chance(60) ? ',' : '.');
  }
  void Line(int words) {
    dvi.Push();
    bool shifted = false;  // a word in another font
    for (int i = 0; i < words; ++i) {
      if (i > 0) {
        // The interword glue: w3 sets w at the first space of a line, w0
        // repeats it; x0 and right3 where the spacing differs.
        if (i == 1)
          dvi.Signed(148, 218453 + rnd.Below(20000));
        else if (rnd.Chance(70))
          dvi.w.Byte(147);
        else if (rnd.Chance(35))
          dvi.w.Byte(152);
        else
          dvi.Signed(143, 200000 + rnd.Below(100000));
      }
      if (!shifted && rnd.Chance(9)) {
        Select(tf.fonts[1 + rnd.Below(rnd.PerMille(20) ? 11 : 4)]);
        shifted = true;
      } else if (shifted && rnd.Chance(40)) {
        Select(tf.fonts[0]);
        shifted = false;
      }
      if (rnd.PerMille(10)) {
        dvi.w.Byte(239);  // xxx1: a coloured word
        const std::string push = "color push rgb 0.8 0 0";
        dvi.w.Byte(static_cast<int>(push.size()));
        dvi.w.Bytes(push);
        Word();
        dvi.w.Byte(239);
        dvi.w.Byte(9);
        dvi.w.Bytes("color pop");
      } else {
        Word();
      }
    }
    dvi.Pop();
    if (shifted) Select(tf.fonts[0]);
  }
  void Rule() {
    dvi.w.Byte(rnd.Chance(50) ? 132 : 137);
    dvi.w.S32(26214);
    dvi.w.S32(rnd.Below(30000000));
  }
  void Page(int32_t count0) {
    dvi.BeginPage(count0);
    current = -1;
    dvi.Push();
    dvi.Signed(157, -917504);
    dvi.Push();
    Select(tf.fonts[rnd.Chance(30) ? 2 : 0]);
    Line(2 + rnd.Below(3));  // the head line
    dvi.Pop();
    dvi.Signed(157, 2000000 + rnd.Below(100000));
    if (rnd.Chance(20)) Rule();
    Select(tf.fonts[0]);
    int lines = 38 + rnd.Below(6);
    for (int line = 0; line < lines; ++line) {
      Line(8 + rnd.Below(6));
      if (line == 0)
        dvi.Signed(162, 786432);  // y3: the baseline skip, then y0
      else if (rnd.Chance(8))
        dvi.Signed(157, 786432 + rnd.Below(400000));  // a paragraph or display
      else
        dvi.w.Byte(161);
      if (rnd.PerMille(15)) Rule();
    }
    dvi.Pop();
    dvi.EndPage();
  }
};

// One file of running text of about `size` bytes (at least one page).
void WriteText(const std::string& name, int64_t size, uint64_t seed) {
  Dvi dvi;
  if (!Open(dvi.w, name)) std::exit(1);
  Random rnd{seed};
  TextFonts tf;
  TextWriter text{dvi, rnd, tf};
  dvi.Preamble();
  int32_t page = 1;
  // A page is about 4 KB: stop when the next would pass the size.
  do text.Page(page++);
  while (dvi.w.offset + 4200 < size && dvi.w.offset < 2000000000);
  dvi.Postamble(tf.used);
  Close(dvi.w);
}

// ---------------------------------------------------------------------------
// Many fonts
// ---------------------------------------------------------------------------

void WriteFonts(const std::string& name, int32_t n, bool descending, const std::string& stem) {
  Dvi dvi;
  if (!Open(dvi.w, name)) std::exit(1);
  std::vector<std::string> names(static_cast<size_t>(n));
  std::vector<Font> fonts(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    names[i] = stem + std::to_string(i);
    fonts[i] = Font{i, names[i].c_str(), 655360, static_cast<uint32_t>(i) * 2654435761u};
  }
  std::vector<Font*> order;
  for (int32_t i = 0; i < n; ++i) order.push_back(&fonts[descending ? n - 1 - i : i]);
  dvi.Preamble();
  for (const Font* f : order) dvi.FontDef(*f);
  dvi.BeginPage(1);
  for (const Font* f : order) {
    dvi.FontSelect(f->number);
    dvi.w.Byte('A');
  }
  dvi.EndPage();
  dvi.Postamble(order);
  Close(dvi.w);
}

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "Usage: dvigen [--seed N] --size BYTES OUT\n"
               "       dvigen [--seed N] --size BYTES --files COUNT PREFIX\n"
               "       dvigen --fonts N [--descending] [--names WORD] OUT\n");
  std::exit(2);
}

int64_t ParseSize(const char* text) {
  char* end;
  errno = 0;
  long long v = std::strtoll(text, &end, 10);
  if (errno != 0 || v < 0 || end == text) Usage();
  int64_t unit = 1;
  if (*end == 'K' || *end == 'k') unit = 1024, ++end;
  else if (*end == 'M' || *end == 'm') unit = 1024 * 1024, ++end;
  else if (*end == 'G' || *end == 'g') unit = 1024 * 1024 * 1024, ++end;
  if (*end != '\0') Usage();
  return v * unit;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t seed = 1;
  int64_t size = -1, files = -1, fonts = -1;
  bool descending = false;
  std::string stem = "font";
  std::string out;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) Usage();
      return argv[++i];
    };
    if (a == "--seed") seed = static_cast<uint64_t>(ParseSize(value()));
    else if (a == "--size") size = ParseSize(value());
    else if (a == "--files") files = ParseSize(value());
    else if (a == "--fonts") fonts = ParseSize(value());
    else if (a == "--descending") descending = true;
    else if (a == "--names") stem = value();
    else if (!a.empty() && a[0] != '-' && out.empty()) out = a;
    else Usage();
  }
  if (out.empty()) Usage();
  if (fonts >= 0) {
    if (size >= 0 || files >= 0 || fonts > 10000000) Usage();
    WriteFonts(out, static_cast<int32_t>(fonts), descending, stem);
    return 0;
  }
  if (size < 0) Usage();
  if (files < 0) {
    WriteText(out, size, seed);
    return 0;
  }
  for (int64_t i = 0; i < files; ++i) {
    char number[32];
    std::snprintf(number, sizeof number, "%05" PRId64 ".dvi", i);
    WriteText(out + number, size, seed * 1000003 + static_cast<uint64_t>(i));
  }
  return 0;
}
