/*
 * Checks a DVI file, including pTeX's dir and XDV's commands, and reads it into a DviFile,
 * returning the first fault as "byte N: what" or an empty string. Parser reads pre, then one
 * command at a time until post, keeping page state (open page, push depth, selected font) and the
 * fonts defined so far by number, then checks the postamble against what the pages showed. A
 * strict parser (CheckDvi) treats every Semantic fault as fatal. A loose one (ParseDviLoose) stops
 * only on Fail faults such as truncated commands or misplaced pre, bop and post_post. Each page is
 * kept as a list of text tokens, which JoinOps, QuoteBytes and FontId help format.
 */
#include "dvicheck.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <utility>

namespace dvitest {
namespace {

// The first opcode of each family, with width n at first + n - 1: set3 is 130, right2 is 144, xxx4
// is 242.
constexpr uint8_t kSet1 = 128, kSetRule = 132, kPut1 = 133, kPutRule = 137, kNop = 138,
                  kBop = 139, kEop = 140, kPush = 141, kPop = 142, kRight1 = 143, kW0 = 147,
                  kW1 = 148, kX0 = 152, kX1 = 153, kDown1 = 157, kY0 = 161, kY1 = 162,
                  kZ0 = 166, kZ1 = 167, kFntNum0 = 171, kFntNum63 = 234, kFnt1 = 235,
                  kXxx1 = 239, kFntDef1 = 243, kPre = 247, kPost = 248, kPostPost = 249,
                  kFiller = 223;
// The variants' opcodes: XDV 5's picture; XDV's native font definition and
// glyph array; text and glyphs (XDV 7) or a glyph string (XDV 5); pTeX's
// direction.
constexpr uint8_t kPicFile = 251, kNativeFontDef = 252, kSetGlyphs = 253, kSetText = 254, kDir = 255;
// Flags of a native font definition that add a field after the name.
constexpr uint32_t kColored = 0x0200, kVariations = 0x0800, kExtend = 0x1000, kSlant = 0x2000,
                   kEmbolden = 0x4000;

// Returns the DVI name of any opcode; for example 130 gives "set3" and 172 gives "fnt_num_1".
// Opcodes 250 to 255 come back as "undefined opcode N".
std::string OpName(uint8_t op) {
  // Numbers a family member by its width: op 145 with first 143 gives "right3".
  auto fam = [op](const char* name, uint8_t first) {
    return std::string(name) + std::to_string(op - first + 1);
  };
  // Opcodes with a single name are handled in the switch first, so the range tests after it only
  // see family members.
  if (op < kSet1) return "set_char_" + std::to_string(op);
  if (op < kSetRule) return fam("set", kSet1);
  if (op == kSetRule) return "set_rule";
  if (op < kPutRule) return fam("put", kPut1);
  switch (op) {
    case kPutRule: return "put_rule";
    case kNop: return "nop";
    case kBop: return "bop";
    case kEop: return "eop";
    case kPush: return "push";
    case kPop: return "pop";
    case kW0: return "w0";
    case kX0: return "x0";
    case kY0: return "y0";
    case kZ0: return "z0";
    case kPre: return "pre";
    case kPost: return "post";
    case kPostPost: return "post_post";
    default: break;
  }
  if (op < kW0) return fam("right", kRight1);
  if (op < kX0) return fam("w", kW1);
  if (op < kDown1) return fam("x", kX1);
  if (op < kY0) return fam("down", kDown1);
  if (op < kZ0) return fam("y", kY1);
  if (op < kFntNum0) return fam("z", kZ1);
  if (op <= kFntNum63) return "fnt_num_" + std::to_string(op - kFntNum0);
  if (op < kXxx1) return fam("fnt", kFnt1);
  if (op < kFntDef1) return fam("xxx", kXxx1);
  if (op < kPre) return fam("fnt_def", kFntDef1);
  // Reached only for 250..255, since 247..249 were named in the switch.
  return "undefined opcode " + std::to_string(op);
}

// The identification byte after post_post, read from the end of the file
// (the filler 223s skipped); -1 when there is none.
int TrailerId(const Bytes& b) {
  // Walks back over trailing 223 bytes; a file of only 223s, or an empty one, gives -1. Example: a
  // file ending in 03 df df df df gives 3.
  size_t n = b.size();
  while (n > 0 && b[n - 1] == kFiller) --n;
  return n > 0 ? b[n - 1] : -1;
}

// Eight hex digits, zero-padded; buf holds those eight plus the terminating NUL.
std::string Hex32(uint32_t v) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08x", v);
  return buf;
}

// One parse of one byte vector. b_ is a reference, so the bytes must outlive the Parser. Run is
// meant to be called once, because it moves f_ out.
class Parser {
 public:
  // Variant commands are read when parsing loosely, or strictly with DviAccept::kVariants;
  // otherwise bytes 250..255 are undefined opcodes.
  Parser(const Bytes& b, bool strict, DviAccept accept)
      : b_(b), strict_(strict), variants_(!strict || accept == DviAccept::kVariants) {}

  // An empty fault_ means success. out receives whatever was read, even after a fault.
  std::string Run(DviFile* out) {
    Parse();
    if (out) *out = std::move(f_);
    return fault_;
  }

 private:
  const Bytes& b_;
  const bool strict_;
  const bool variants_;  // the variants' commands are read; else 250..255 are undefined
  // Set only by ParsePre, and only when variants_ is on.
  int xdv_ = 0;          // an XDV file's identification (5, 6 or 7), else 0
  size_t pos_ = 0;
  DviFile f_;
  std::string fault_;

  // Page state.
  bool inPage_ = false;
  // The page being read. On eop it is moved into f_.pages, so page_.offset always refers to the
  // open bop.
  DviPage page_;
  int depth_ = 0;
  bool fontSelected_ = false;
  // FontId of the selected font, or "#k" when a loose parse selects an undefined font k.
  std::string font_;  // identity of the current font
  // The deepest page_.depth of any finished page; ParsePostamble compares the post's s against it.
  int maxDepth_ = 0;  // over all pages

  // A later differing definition replaces the entry, so each number maps to its latest definition.
  std::map<int32_t, DviFont> defined_;  // fonts defined before post, by number

  // Records a fault (first one wins); returns false so callers can `return Fail(...)`.
  bool Fail(size_t at, const std::string& what) {
    // Later faults are dropped, so the message always names the first problem.
    if (fault_.empty()) fault_ = "byte " + std::to_string(at) + ": " + what;
    return false;
  }
  // A fault that only matters to CheckDvi. Returns true when parsing may go on.
  bool Semantic(size_t at, const std::string& what) { return strict_ ? Fail(at, what) : true; }

  // at is the start of the command, so a truncation fault points at its opcode rather than at the
  // missing bytes. The check runs before any read; the readers U, S and Take do no bounds checks
  // of their own.
  bool Need(size_t at, size_t n, const std::string& what) {
    if (b_.size() - pos_ >= n) return true;
    return Fail(at, what + " runs past the end of the file (needs " + std::to_string(n) +
                        " more bytes, " + std::to_string(b_.size() - pos_) + " left)");
  }
  // Big-endian: bytes 01 02 read with width 2 give 0x0102.
  uint32_t U(int width) {
    uint32_t v = 0;
    for (int i = 0; i < width; ++i) v = (v << 8) | b_[pos_++];
    return v;
  }
  // Sign-extends widths 1 to 3 from their top bit. Example: width 1, byte 0xff gives v =
  // 0xffffffff, which is -1. Width 4 is left as is, which also avoids a 32-bit shift.
  int32_t S(int width) {
    uint32_t v = U(width);
    if (width < 4 && (v & (1u << (8 * width - 1)))) v |= ~0u << (8 * width);
    return static_cast<int32_t>(v);
  }
  // Parameter of 1..3 bytes unsigned, 4 bytes signed.
  int32_t Param(int width) {
    // This follows the DVI rule for set, put, fnt, xxx and fnt_def parameters. Example: a 3-byte
    // ff ff ff gives 16777215 here, whereas a movement read through S gives -1.
    return width == 4 ? S(4) : static_cast<int32_t>(U(width));
  }
  // Copies n bytes and advances pos_; the caller must have run Need for n.
  std::string Take(size_t n) {
    auto it = b_.begin() + static_cast<std::ptrdiff_t>(pos_);
    pos_ += n;
    return std::string(it, it + static_cast<std::ptrdiff_t>(n));
  }

  // What the preamble makes the file, for messages: "XDV 7", or "a file of
  // identification 2".
  std::string Kind() const { return xdv_ ? "XDV " + std::to_string(xdv_) : "a file of identification 2"; }

  // After post, ParsePostamble owns the rest of the file and Parse returns.
  void Parse() {
    if (b_.empty()) {
      Fail(0, "empty file, no pre");
      return;
    }
    if (!ParsePre()) return;
    while (pos_ < b_.size()) {
      size_t at = pos_;
      uint8_t op = b_[pos_++];
      if (op == kPost) {
        if (inPage_) {
          Fail(at, "post inside a page (bop at byte " + std::to_string(page_.offset) + " has no eop)");
          return;
        }
        ParsePostamble(at);
        return;
      }
      if (!Command(at, op)) return;
    }
    // Reaching here means no post was found. This is only a Semantic fault, so a loose parse of a
    // truncated file still succeeds with the pages it read.
    if (inPage_)
      Semantic(b_.size(), "file ends inside the page begun at byte " + std::to_string(page_.offset));
    else
      Semantic(b_.size(), "file ends without post");
  }

  // Layout: 247 id[1] num[4] den[4] mag[4] k[1] comment[k].
  bool ParsePre() {
    if (b_[0] != kPre) return Fail(0, "file does not begin with pre (247) but with " + OpName(b_[0]));
    pos_ = 1;
    // 14 = id 1 + num, den and mag 4 each + k 1.
    if (!Need(0, 14, "pre")) return false;
    f_.id = static_cast<int>(U(1));
    f_.num = S(4);
    f_.den = S(4);
    f_.mag = S(4);
    size_t k = U(1);
    if (!Need(0, k, "pre comment")) return false;
    f_.comment = Take(k);
    // The XDV kind is decided here, before the id check, so ids 5 to 7 pass only when variants are
    // read.
    if (variants_ && f_.id >= 5 && f_.id <= 7) xdv_ = f_.id;
    if (f_.id != 2 && xdv_ == 0 &&
        !Semantic(1, "pre identification byte is " + std::to_string(f_.id) +
                         (variants_ ? ", not 2, 5, 6 or 7" : ", not 2")))
      return false;
    return true;
  }

  // Reads a fnt_def after its opcode at `at`.
  bool ReadFontDef(size_t at, uint8_t op, DviFont& font) {
    // op 243..246 gives width 1..4 for k.
    int width = op - kFntDef1 + 1;
    std::string name = OpName(op);
    // 14 = checksum 4 + scale 4 + design 4 + a 1 + l 1, on top of the width bytes of k.
    if (!Need(at, static_cast<size_t>(width) + 14, name)) return false;
    font.number = Param(width);
    font.checksum = U(4);
    font.scale = S(4);
    font.design = S(4);
    size_t a = U(1), l = U(1);
    if (!Need(at, a + l, name + " font name")) return false;
    font.area = Take(a);
    font.name = Take(l);
    return true;
  }

  // Reads a native font definition after its opcode at `at`:
  //   k[4] size[4] flags[2], then in XDV 6 and 7 l[1] name[l] index[4], in
  //   XDV 5 lp[1] lf[1] ls[1] and the three names; then rgba[4] when
  //   coloured, in XDV 5 nv[2] axes[4nv] values[4nv] when it has variations,
  //   and extend[4], slant[4], embolden[4] for those flags.
  bool ReadNativeDef(size_t at, DviFont& font) {
    // font.native keeps every byte after k, including size and flags. FontId reads the fields back
    // from it, and postamble comparisons match on it byte for byte.
    const std::string what = "native font definition";
    // start is the offset just past k; the Need below guarantees those bytes exist before native
    // is copied.
    const size_t start = pos_ + 4;
    // 10 = k 4 + size 4 + flags 2.
    if (!Need(at, 10, what)) return false;
    font.number = S(4);
    font.scale = S(4);
    const uint32_t flags = U(2);
    // layout 5 or 6 tells NativeFontId which field order native uses; XDV 7 shares layout 6.
    font.layout = xdv_ == 5 ? 5 : 6;
    if (xdv_ == 5) {
      if (!Need(at, 3, what)) return false;
      size_t lp = U(1), lf = U(1), ls = U(1);
      if (!Need(at, lp + lf + ls, what + "'s names")) return false;
      font.name = Take(lp);
      // Family and style are skipped, but they stay inside native for FontId to show.
      pos_ += lf + ls;
    } else {
      if (!Need(at, 1, what)) return false;
      size_t l = U(1);
      if (!Need(at, l + 4, what + "'s name and face index")) return false;
      font.name = Take(l);
      // Skips the face index; NativeFontId reads it back from native.
      pos_ += 4;
    }
    auto skip = [&](size_t n, const char* field) {
      if (!Need(at, n, what + "'s " + field)) return false;
      pos_ += n;
      return true;
    };
    // The optional fields are checked in the same order they are stored in the record.
    if ((flags & kColored) && !skip(4, "colour")) return false;
    // Variations exist only in XDV 5. Elsewhere flag 0x0800 adds no field and shows up as an
    // unknown flag in FontId.
    if (xdv_ == 5 && (flags & kVariations)) {
      if (!Need(at, 2, what + "'s variations")) return false;
      // nv pairs of 4-byte axis and 4-byte value: nv = 2 skips 16 bytes.
      if (!skip(8 * static_cast<size_t>(U(2)), "variations")) return false;
    }
    if ((flags & kExtend) && !skip(4, "extend")) return false;
    if ((flags & kSlant) && !skip(4, "slant")) return false;
    if ((flags & kEmbolden) && !skip(4, "embolden")) return false;
    font.native.assign(b_.begin() + static_cast<std::ptrdiff_t>(start),
                       b_.begin() + static_cast<std::ptrdiff_t>(pos_));
    return true;
  }

  // Reads any font definition, `op` at `at` already consumed.
  bool ReadAnyFontDef(size_t at, uint8_t op, DviFont& font) {
    // Opcode 252 reaches here only when the caller has accepted it as this file's native
    // definition.
    return op == kNativeFontDef ? ReadNativeDef(at, font) : ReadFontDef(at, op, font);
  }

  void Token(std::string t) { page_.ops.push_back(std::move(t)); }

  // The token carries the current font identity, so two pages showing the same glyphs in different
  // fonts produce different token lists.
  bool Character(size_t at, const std::string& token) {
    if (!fontSelected_ &&
        !Semantic(at, token + " with no font selected on the page begun at byte " +
                          std::to_string(page_.offset)))
      return false;
    Token(token + " f=" + (fontSelected_ ? font_ : std::string("none")));
    return true;
  }

  // k comes from fnt_num_k or from fntN's Param, so with fnt4 it can be negative.
  bool SelectFont(size_t at, uint8_t op, int32_t k) {
    auto it = defined_.find(k);
    if (it == defined_.end()) {
      if (!Semantic(at, OpName(op) + " selects font " + std::to_string(k) + ", which is not defined before it"))
        return false;
      // Under a loose parse, an undefined font still selects, under a placeholder identity.
      font_ = "#" + std::to_string(k);
    } else {
      font_ = FontId(it->second);
    }
    fontSelected_ = true;
    return true;
  }

  // Every definition read, repeated or not, is appended to f_.streamFonts in file order.
  bool DefineFont(size_t at, uint8_t op) {
    DviFont font;
    if (!ReadAnyFontDef(at, op, font)) return false;
    const std::string name = op == kNativeFontDef ? "native font definition" : OpName(op);
    // emplace leaves an existing entry untouched, so fresh is false exactly when the number was
    // seen before.
    auto [it, fresh] = defined_.emplace(font.number, font);
    // Each font is defined once before the postamble.
    if (!fresh && it->second == font &&
        !Semantic(at, name + " defines font " + std::to_string(font.number) + " again"))
      return false;
    // A differing redefinition replaces the stored font, so later selections and postamble checks
    // use the newest one.
    if (!fresh && !(it->second == font)) {
      if (!Semantic(at, name + " redefines font " + std::to_string(font.number) + " as " +
                            FontId(font) + " (checksum " + std::to_string(font.checksum) +
                            "), unlike its earlier definition " + FontId(it->second) +
                            " (checksum " + std::to_string(it->second.checksum) + ")"))
        return false;
      it->second = font;
    }
    f_.streamFonts.push_back(std::move(font));
    return true;
  }

  // " 51@0,0 72@400000,0" (or " 51@0 ..." without y) for n glyphs whose
  // positions come first, then their glyph numbers.
  std::string GlyphList(size_t n, bool withY) {
    // The n positions come before the n glyph numbers in the stream, so positions are read first
    // and each glyph number is paired with its position afterwards.
    std::vector<std::pair<int32_t, int32_t>> xy(n);
    for (auto& [x, y] : xy) {
      x = S(4);
      y = withY ? S(4) : 0;
    }
    std::string list;
    for (const auto& [x, y] : xy) {
      // Produces " glyph@x" or " glyph@x,y": glyph 51 at (0,0) gives " 51@0,0".
      list += " " + std::to_string(U(2)) + "@" + std::to_string(x);
      if (withY) list += "," + std::to_string(y);
    }
    return list;
  }

  // One of the variants' commands inside a page, `op` at `at` consumed, in
  // a file that has it.
  bool VariantCommand(size_t at, uint8_t op) {
    // The caller has already checked that op belongs to this variant, so only 251, 253, 254 and
    // 255 reach the switch.
    switch (op) {
      case kDir: {
        if (!Need(at, 1, "dir")) return false;
        const int d = static_cast<int>(U(1));
        // Reads the trailer from the end of the file, ahead of the postamble, because a dir can
        // appear before post_post is parsed.
        if (strict_ && TrailerId(b_) != 3)
          return Fail(at, "dir in a file whose post_post identification byte is not 3");
        if (d != 0 && d != 1 && d != 3 && !Semantic(at, "dir " + std::to_string(d) + ", not 0, 1 or 3"))
          return false;
        Token("dir " + std::to_string(d));
        return true;
      }
      case kSetGlyphs: {  // w[4] n[2] (x[4] y[4])*n glyph[2]*n
        // 6 = w 4 + n 2.
        if (!Need(at, 6, "set_glyphs")) return false;
        const int32_t w = S(4);
        const size_t n = U(2);
        // 10 bytes per glyph: x 4 + y 4 + glyph 2.
        if (!Need(at, 10 * n, "set_glyphs's glyphs")) return false;
        return Character(at, "set_glyphs " + std::to_string(w) + GlyphList(n, true));
      }
      case kSetText: {
        // In XDV 5, opcode 254 is a glyph string without y; in XDV 7 it is text and glyphs. XDV 6
        // never reaches here.
        if (xdv_ == 5) {  // w[4] n[2] x[4]*n glyph[2]*n
          if (!Need(at, 6, "set_glyph_string")) return false;
          const int32_t w = S(4);
          const size_t n = U(2);
          // 6 bytes per glyph: x 4 + glyph 2.
          if (!Need(at, 6 * n, "set_glyph_string's glyphs")) return false;
          return Character(at, "set_glyph_string " + std::to_string(w) + GlyphList(n, false));
        }
        // l[2] text[2l] w[4] n[2] (x[4] y[4])*n glyph[2]*n
        if (!Need(at, 2, "set_text_and_glyphs")) return false;
        const size_t l = U(2);
        // Text of 2l bytes, plus the w and n that follow it (6 bytes).
        if (!Need(at, 2 * l + 6, "set_text_and_glyphs's text")) return false;
        std::string text = "\"";
        for (size_t i = 0; i < l; ++i) {
          const uint32_t unit = U(2);
          // Printable ASCII units other than the quote and the backslash are copied as they are;
          // all other units are escaped.
          if (unit >= 0x20 && unit < 0x7f && unit != '"' && unit != '\\') {
            text += static_cast<char>(unit);
          } else {
            char buf[7];
            std::snprintf(buf, sizeof buf, "\\u%04x", unit);
            text += buf;
          }
        }
        const int32_t w = S(4);
        const size_t n = U(2);
        if (!Need(at, 10 * n, "set_text_and_glyphs's glyphs")) return false;
        return Character(at, "set_text_and_glyphs " + text + "\" " + std::to_string(w) + GlyphList(n, true));
      }
      case kPicFile: {  // box[1] t[4]*6 p[2] len[2] path[len]
        // 29 = box 1 + six 4-byte transform values + page 2 + len 2.
        if (!Need(at, 29, "pic_file")) return false;
        std::string token = "pic_file " + std::to_string(U(1)) + " ";
        for (int i = 0; i < 6; ++i) token += (i ? "," : "") + std::to_string(S(4));
        // The page number is read as signed 16-bit, unlike len.
        token += " " + std::to_string(S(2));
        const size_t len = U(2);
        if (!Need(at, len, "pic_file's path")) return false;
        Token(token + " " + QuoteBytes(Take(len)));
        return true;
      }
      default:
        // Reached only if HasVariantCommand admits an opcode the switch lacks.
        return Fail(at, OpName(op));
    }
  }

  // Whether `op` (250..255) is a command of this file's variant, and what
  // is wrong when it is not.
  bool HasVariantCommand(uint8_t op, std::string* why) const {
    // With variants off, why stays empty and the caller reports OpName's "undefined opcode N".
    if (!variants_) return false;
    // A file with id 2 (or another non-XDV id under a loose parse) accepts only pTeX's dir. XDV
    // opcodes 251..254 get a message naming the file kind.
    if (xdv_ == 0) {
      if (op == kDir) return true;
      if (op >= kPicFile && op <= kSetText)
        *why = "opcode " + std::to_string(op) + " (XDV's) in " + Kind();
      return false;
    }
    // Admitted opcodes: 252 and 253 in every XDV, 254 in XDV 5 and 7, 251 only in XDV 5.
    if (op == kNativeFontDef || op == kSetGlyphs) return true;
    if (op == kSetText && xdv_ != 6) return true;
    if (op == kPicFile && xdv_ == 5) return true;
    // 250 is left with an empty why, so it is reported as "undefined opcode 250".
    if (op == kDir) *why = "dir (pTeX's 255) in " + Kind();
    else if (op != 250) *why = "opcode " + std::to_string(op) + " is not defined in " + Kind();
    return false;
  }

  // One command before post; `op` already consumed.
  bool Command(size_t at, uint8_t op) {
    // Called only after pre and before post; pos_ is just past op.
    const std::string name = OpName(op);
    // nop is allowed between pages but is recorded only inside one.
    if (op == kNop) {
      if (inPage_) Token("nop");
      return true;
    }
    // Classic font definitions are accepted inside and outside pages.
    if (op >= kFntDef1 && op < kPre) return DefineFont(at, op);
    if (op == kBop) {
      if (inPage_)
        return Fail(at, "bop inside the page begun at byte " + std::to_string(page_.offset));
      // 44 = ten 4-byte counters c0..c9 + back-pointer 4.
      if (!Need(at, 44, "bop")) return false;
      page_ = DviPage{};
      page_.offset = static_cast<int64_t>(at);
      for (int32_t& c : page_.counts) c = S(4);
      page_.backPointer = S(4);
      // The first bop must point to -1, each later one to the previous bop's offset. The offset is
      // cut to 32 bits to match the field.
      int32_t want = f_.pages.empty() ? -1 : static_cast<int32_t>(f_.pages.back().offset);
      if (page_.backPointer != want &&
          !Semantic(at, "bop back-pointer is " + std::to_string(page_.backPointer) + ", should be " +
                            std::to_string(want) +
                            (want < 0 ? " (first page)" : " (the previous bop)")))
        return false;
      // Each page starts with no pushes and no font; nothing carries over from the previous page.
      inPage_ = true;
      depth_ = 0;
      fontSelected_ = false;
      font_.clear();
      return true;
    }
    if (op == kPre) return Fail(at, "second pre");
    if (op == kPostPost) return Fail(at, "post_post without post");
    // 250..255: variant commands, or faults when this file does not have them.
    if (op > kPostPost) {
      std::string why;
      // A fault message from HasVariantCommand, when it gave one, is preferred over the plain
      // opcode name.
      if (!HasVariantCommand(op, &why)) return Fail(at, why.empty() ? name : why);
      if (op == kNativeFontDef) return DefineFont(at, op);
      if (!inPage_) return Fail(at, "opcode " + std::to_string(op) + " outside a page");
      return VariantCommand(at, op);
    }
    // Every command handled after this needs an open page.
    if (!inPage_) return Fail(at, name + " outside a page");

    switch (op) {
      case kEop:
        // In a loose parse, unmatched pushes are simply dropped at eop, and the next bop resets
        // depth_.
        if (depth_ != 0 && !Semantic(at, "eop with " + std::to_string(depth_) + " unmatched push"))
          return false;
        inPage_ = false;
        // page_.depth is the page's deepest nesting, not the depth at eop.
        maxDepth_ = std::max(maxDepth_, page_.depth);
        f_.pages.push_back(std::move(page_));
        page_ = DviPage{};
        return true;
      case kPush:
        ++depth_;
        page_.depth = std::max(page_.depth, depth_);
        Token("push");
        return true;
      case kPop:
        // A stray pop is reported, and depth_ stays at 0 rather than going negative.
        if (depth_ == 0) {
          if (!Semantic(at, "pop without a matching push")) return false;
        } else {
          --depth_;
        }
        Token("pop");
        return true;
      case kSetRule:
      case kPutRule: {
        if (!Need(at, 8, name)) return false;
        int32_t a = S(4), w = S(4);
        Token(name + " " + std::to_string(a) + " " + std::to_string(w));
        return true;
      }
      case kW0:
      case kX0:
      case kY0:
      case kZ0:
        Token(name);
        return true;
      default:
        break;
    }
    if (op < kSet1) return Character(at, "set_char " + std::to_string(op));
    if (op >= kFntNum0 && op <= kFntNum63) return SelectFont(at, op, op - kFntNum0);

    // Works out the parameter width from the family ranges. Example: 145 falls below kW0, so the
    // width is 145 - 143 + 1 = 3 (right3). Opcodes with a single name were already handled, so the
    // gaps between ranges never reach this chain.
    int width;
    if (op < kSetRule) width = op - kSet1 + 1;
    else if (op < kPutRule) width = op - kPut1 + 1;
    else if (op < kW0) width = op - kRight1 + 1;
    else if (op < kX0) width = op - kW1 + 1;
    else if (op < kDown1) width = op - kX1 + 1;
    else if (op < kY0) width = op - kDown1 + 1;
    else if (op < kZ0) width = op - kY1 + 1;
    else if (op < kFntNum0) width = op - kZ1 + 1;
    else if (op < kXxx1) width = op - kFnt1 + 1;
    else width = op - kXxx1 + 1;  // xxx1..xxx4; everything else handled above
    if (!Need(at, static_cast<size_t>(width), name)) return false;

    // set1..set4 and put1..put4.
    if (op < kSetRule || (op >= kPut1 && op < kPutRule))
      return Character(at, name + " " + std::to_string(Param(width)));
    // right, w, x, down, y and z, all of which lie below fnt_num_0 once the other opcodes are
    // gone.
    if (op < kFntNum0) {  // movements: signed
      Token(name + " " + std::to_string(S(width)));
      return true;
    }
    // fnt1..fnt4. What remains after this is xxx1..xxx4.
    if (op < kXxx1) return SelectFont(at, op, Param(width));
    int32_t k = Param(width);
    // Only xxx4's 4-byte Param can be negative.
    if (k < 0) return Fail(at, name + " with negative length " + std::to_string(k));
    if (!Need(at, static_cast<size_t>(k), name + " text")) return false;
    Token(name + " " + QuoteBytes(Take(static_cast<size_t>(k))));
    return true;
  }

  // post_post's identification byte: the preamble's in XDV, 2 (or 3, with
  // the direction command) in a file of preamble 2.
  bool PostPostIdFits() const {
    // Without variants only 2 fits. In XDV, the id must equal the preamble's id. With a preamble
    // of 2, either 2 or 3 fits.
    if (!variants_) return f_.postPostId == 2;
    if (xdv_ != 0) return f_.postPostId == xdv_;
    return f_.postPostId == 2 || f_.postPostId == 3;
  }

  // at is the offset of the post opcode. The fields read are always stored in f_; strict mode
  // checks them in order and returns at the first fault.
  void ParsePostamble(size_t at) {
    f_.postOffset = static_cast<int64_t>(at);
    // 28 = p, num, den, mag, l and u at 4 bytes each + s 2 + t 2.
    if (!Need(at, 28, "post")) return;
    f_.postPointer = S(4);
    int32_t num = S(4), den = S(4), mag = S(4);
    f_.l = S(4);
    f_.u = S(4);
    f_.stack = static_cast<int>(U(2));
    f_.totalPages = static_cast<int>(U(2));

    // With no pages, p must be -1.
    int32_t lastBop = f_.pages.empty() ? -1 : static_cast<int32_t>(f_.pages.back().offset);
    if (f_.postPointer != lastBop &&
        !Semantic(at, "post pointer is " + std::to_string(f_.postPointer) + ", should be " +
                          std::to_string(lastBop) + (lastBop < 0 ? " (no pages)" : " (the last bop)")))
      return;
    if ((num != f_.num || den != f_.den || mag != f_.mag) &&
        !Semantic(at, "post num/den/mag " + std::to_string(num) + "/" + std::to_string(den) + "/" +
                          std::to_string(mag) + " differ from pre's " + std::to_string(f_.num) + "/" +
                          std::to_string(f_.den) + "/" + std::to_string(f_.mag)))
      return;
    // t has only 16 bits, so the page count is compared modulo 65536: with 65537 pages, t must be
    // 1.
    int wantPages = static_cast<int>(f_.pages.size() % 65536);
    if (f_.totalPages != wantPages &&
        !Semantic(at, "post page count is " + std::to_string(f_.totalPages) + ", file has " +
                          std::to_string(f_.pages.size()) + " pages"))
      return;
    // A larger s is accepted; only a value below the deepest push across all pages is a fault.
    if (f_.stack < maxDepth_ &&
        !Semantic(at, "post stack depth is " + std::to_string(f_.stack) + ", pages push " +
                          std::to_string(maxDepth_) + " deep"))
      return;

    // Postamble font definitions (nop allowed between them) up to post_post.
    std::map<int32_t, size_t> postAt;  // font number -> offset of its postamble definition
    // Reads definitions until post_post. Any other command, or the end of the file, ends the parse
    // with a fault, in loose mode too.
    for (;;) {
      size_t o = pos_;
      if (o == b_.size()) {
        Fail(o, "file ends in the postamble, before post_post");
        return;
      }
      uint8_t op = b_[pos_++];
      if (op == kPostPost) break;
      if (op == kNop) continue;
      // 252 is a definition here only in XDV files; elsewhere it falls into the fault below.
      const bool native = op == kNativeFontDef && xdv_ != 0;
      if ((op < kFntDef1 || op >= kPre) && !native) {
        Fail(o, OpName(op) + " in the postamble");
        return;
      }
      DviFont font;
      if (!ReadAnyFontDef(o, op, font)) return;
      // postAt records each number's first postamble offset, so a repeat keeps the earlier offset.
      if (!postAt.emplace(font.number, o).second &&
          !Semantic(o, "postamble defines font " + std::to_string(font.number) + " twice"))
        return;
      // Each postamble definition must match the pages' definition field by field, native bytes
      // included.
      if (strict_) {
        auto it = defined_.find(font.number);
        if (it == defined_.end()) {
          Fail(o, "postamble defines font " + std::to_string(font.number) + " (" + FontId(font) +
                      "), which the pages never define");
          return;
        }
        const DviFont& s = it->second;
        if (s.scale != font.scale || s.design != font.design || s.area != font.area ||
            s.name != font.name || s.native != font.native) {
          Fail(o, "postamble defines font " + std::to_string(font.number) + " as " + FontId(font) +
                      ", the pages as " + FontId(s));
          return;
        }
        // A pages checksum of 0 matches any postamble checksum; a nonzero one must be equal.
        if (s.checksum != 0 && s.checksum != font.checksum) {
          Fail(o, "postamble gives font " + std::to_string(font.number) + " checksum " +
                      std::to_string(font.checksum) + ", the pages " + std::to_string(s.checksum));
          return;
        }
      }
      f_.postFonts.push_back(std::move(font));
    }
    // pp is the offset of the post_post opcode, and later faults are reported against it.
    size_t pp = pos_ - 1;
    // 5 = q 4 + id 1.
    if (!Need(pp, 5, "post_post")) return;
    f_.postPostPointer = S(4);
    f_.postPostId = static_cast<int>(U(1));
    // A loose parse ignores whether fonts are missing from the postamble, the pointer, the id, the
    // filler and the file length.
    if (!strict_) return;

    // The reverse check of the loop above: each font defined in the pages must also appear in the
    // postamble.
    for (const auto& [k, font] : defined_)
      if (!postAt.count(k)) {
        Fail(pp, "font " + std::to_string(k) + " (" + FontId(font) +
                     ") is defined in the pages but missing from the postamble");
        return;
      }
    // q must equal post's own offset, at.
    if (f_.postPostPointer != static_cast<int32_t>(at)) {
      Fail(pp, "post_post pointer is " + std::to_string(f_.postPostPointer) + ", post is at " +
                   std::to_string(at));
      return;
    }
    if (!PostPostIdFits()) {
      const std::string want = !variants_ ? "2" : xdv_ ? std::to_string(xdv_) + " (the preamble's)" : "2 or 3";
      Fail(pp + 5, "post_post identification byte is " + std::to_string(f_.postPostId) + ", not " + want);
      return;
    }
    // Counts the 223s up to the first other byte. Any byte after that is a fault, then the count
    // must be 4 to 7.
    while (pos_ < b_.size() && b_[pos_] == kFiller) {
      ++pos_;
      ++f_.fillerCount;
    }
    if (pos_ < b_.size()) {
      Fail(pos_, "byte " + std::to_string(b_[pos_]) + " after post_post where only filler 223 may be");
      return;
    }
    // Both the count and the total length are checked, so a file with 4..7 fillers but a length
    // that is not a multiple of 4 still fails.
    if (f_.fillerCount < 4 || f_.fillerCount > 7) {
      Fail(pp + 5, std::to_string(f_.fillerCount) + " filler bytes after post_post, should be 4 to 7");
      return;
    }
    // Example: a 101-byte file fails here.
    if (b_.size() % 4 != 0)
      Fail(b_.size(), "file length " + std::to_string(b_.size()) + " is not a multiple of 4");
  }
};

// Reads a native definition's fields back for FontId.
struct NativeFields {
  // b is a reference to the font's native bytes, which must outlive the reader.
  const std::string& b;
  size_t pos = 0;
  bool ok = true;
  // On a short read, ok becomes false and the result is 0, so a truncated native record never
  // reads out of bounds.
  uint32_t U(int width) {
    if (b.size() - pos < static_cast<size_t>(width)) {
      ok = false;
      return 0;
    }
    uint32_t v = 0;
    for (int i = 0; i < width; ++i) v = (v << 8) | static_cast<uint8_t>(b[pos++]);
    return v;
  }
  std::string Text(size_t n) {
    if (b.size() - pos < n) {
      ok = false;
      return "";
    }
    pos += n;
    return b.substr(pos - n, n);
  }
};

// Rebuilds a readable identity from native. Example: XDV 6 name "a.otf", index 0, size 655360 with
// the vertical flag gives "native a.otf[0]@655360 vertical".
std::string NativeFontId(const DviFont& f) {
  NativeFields r{f.native};
  const uint32_t size = r.U(4), flags = r.U(2);
  std::string id = "native ";
  // The reads follow the same field order as ReadNativeDef for the same layout.
  if (f.layout == 5) {
    size_t lp = r.U(1), lf = r.U(1), ls = r.U(1);
    std::string ps = r.Text(lp), family = r.Text(lf), style = r.Text(ls);
    id += ps + " (" + family + " " + style + ")";
  } else {
    size_t l = r.U(1);
    id += r.Text(l);
    // The face index, which ReadNativeDef skipped without reading.
    id += "[" + std::to_string(r.U(4)) + "]";
  }
  id += "@" + std::to_string(size);
  if (flags & 0x0100) id += " vertical";
  if (flags & kColored) id += " colored=" + Hex32(r.U(4));
  if (f.layout == 5 && (flags & kVariations)) {
    size_t nv = r.U(2);
    std::vector<uint32_t> axes(nv);
    for (uint32_t& a : axes) a = r.U(4);
    for (size_t i = 0; i < nv; ++i) id += " axis " + Hex32(axes[i]) + "=" + std::to_string(static_cast<int32_t>(r.U(4)));
  }
  if (flags & kExtend) id += " extend=" + std::to_string(static_cast<int32_t>(r.U(4)));
  if (flags & kSlant) id += " slant=" + std::to_string(static_cast<int32_t>(r.U(4)));
  if (flags & kEmbolden) id += " embolden=" + std::to_string(static_cast<int32_t>(r.U(4)));
  // The flag bits with no meaning here. 0x0800 counts as unknown outside layout 5.
  const uint32_t other = flags & ~(0x0100 | kColored | kExtend | kSlant | kEmbolden | (f.layout == 5 ? kVariations : 0));
  if (other) id += " flags=" + Hex32(other).substr(4);
  // A short read or leftover bytes appends the record's length, so two malformed records can still
  // be told apart.
  if (!r.ok || r.pos != f.native.size()) id += " (" + std::to_string(f.native.size()) + " bytes)";
  return id;
}

}  // namespace

// Strict: every Semantic fault ends the parse.
std::string CheckDvi(const Bytes& b, DviFile* out, DviAccept accept) { return Parser(b, true, accept).Run(out); }

// Loose: Semantic faults are ignored and variant commands are always read.
std::string ParseDviLoose(const Bytes& b, DviFile* out) { return Parser(b, false, DviAccept::kVariants).Run(out); }

// Layout 0 means a classic fnt_def: "area" + "name@scale/design", with area and name joined
// directly.
std::string FontId(const DviFont& f) {
  if (f.layout != 0) return NativeFontId(f);
  return f.area + f.name + "@" + std::to_string(f.scale) + "/" + std::to_string(f.design);
}

// Quotes bytes so the result stays readable in a message. Bytes that are not printable ASCII, and
// the quote and backslash themselves, become \xNN; "a\"" becomes "\"a\\x22\"".
std::string QuoteBytes(const std::string& s) {
  std::string q = "\"";
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      q += static_cast<char>(c);
    } else {
      // "\x", two hex digits and NUL.
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      q += buf;
    }
  }
  return q + "\"";
}

// Joins tokens with " | "; an empty list gives an empty string.
std::string JoinOps(const std::vector<std::string>& ops) {
  std::string s;
  for (const std::string& op : ops) {
    if (!s.empty()) s += " | ";
    s += op;
  }
  return s;
}

}  // namespace dvitest
