#include "dvicheck.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <utility>

namespace dvitest {
namespace {

constexpr uint8_t kSet1 = 128, kSetRule = 132, kPut1 = 133, kPutRule = 137, kNop = 138,
                  kBop = 139, kEop = 140, kPush = 141, kPop = 142, kRight1 = 143, kW0 = 147,
                  kW1 = 148, kX0 = 152, kX1 = 153, kDown1 = 157, kY0 = 161, kY1 = 162,
                  kZ0 = 166, kZ1 = 167, kFntNum0 = 171, kFntNum63 = 234, kFnt1 = 235,
                  kXxx1 = 239, kFntDef1 = 243, kPre = 247, kPost = 248, kPostPost = 249,
                  kFiller = 223;

std::string OpName(uint8_t op) {
  auto fam = [op](const char* name, uint8_t first) {
    return std::string(name) + std::to_string(op - first + 1);
  };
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
  return "undefined opcode " + std::to_string(op);
}

class Parser {
 public:
  Parser(const Bytes& b, bool strict) : b_(b), strict_(strict) {}

  std::string Run(DviFile* out) {
    Parse();
    if (out) *out = std::move(f_);
    return fault_;
  }

 private:
  const Bytes& b_;
  const bool strict_;
  size_t pos_ = 0;
  DviFile f_;
  std::string fault_;

  // Page state.
  bool inPage_ = false;
  DviPage page_;
  int depth_ = 0;
  bool fontSelected_ = false;
  std::string font_;  // identity of the current font
  int maxDepth_ = 0;  // over all pages

  std::map<int32_t, DviFont> defined_;  // fonts defined before post, by number

  // Records a fault (first one wins); returns false so callers can `return Fail(...)`.
  bool Fail(size_t at, const std::string& what) {
    if (fault_.empty()) fault_ = "byte " + std::to_string(at) + ": " + what;
    return false;
  }
  // A fault that only matters to CheckDvi. Returns true when parsing may go on.
  bool Semantic(size_t at, const std::string& what) { return strict_ ? Fail(at, what) : true; }

  bool Need(size_t at, size_t n, const std::string& what) {
    if (b_.size() - pos_ >= n) return true;
    return Fail(at, what + " runs past the end of the file (needs " + std::to_string(n) +
                        " more bytes, " + std::to_string(b_.size() - pos_) + " left)");
  }
  uint32_t U(int width) {
    uint32_t v = 0;
    for (int i = 0; i < width; ++i) v = (v << 8) | b_[pos_++];
    return v;
  }
  int32_t S(int width) {
    uint32_t v = U(width);
    if (width < 4 && (v & (1u << (8 * width - 1)))) v |= ~0u << (8 * width);
    return static_cast<int32_t>(v);
  }
  // Parameter of 1..3 bytes unsigned, 4 bytes signed.
  int32_t Param(int width) {
    return width == 4 ? S(4) : static_cast<int32_t>(U(width));
  }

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
    if (inPage_)
      Semantic(b_.size(), "file ends inside the page begun at byte " + std::to_string(page_.offset));
    else
      Semantic(b_.size(), "file ends without post");
  }

  bool ParsePre() {
    if (b_[0] != kPre) return Fail(0, "file does not begin with pre (247) but with " + OpName(b_[0]));
    pos_ = 1;
    if (!Need(0, 14, "pre")) return false;
    f_.id = static_cast<int>(U(1));
    f_.num = S(4);
    f_.den = S(4);
    f_.mag = S(4);
    size_t k = U(1);
    if (!Need(0, k, "pre comment")) return false;
    f_.comment.assign(b_.begin() + static_cast<std::ptrdiff_t>(pos_),
                      b_.begin() + static_cast<std::ptrdiff_t>(pos_ + k));
    pos_ += k;
    if (f_.id != 2 && !Semantic(1, "pre identification byte is " + std::to_string(f_.id) + ", not 2"))
      return false;
    return true;
  }

  // Reads a fnt_def after its opcode at `at`.
  bool ReadFontDef(size_t at, uint8_t op, DviFont& font) {
    int width = op - kFntDef1 + 1;
    std::string name = OpName(op);
    if (!Need(at, static_cast<size_t>(width) + 14, name)) return false;
    font.number = Param(width);
    font.checksum = U(4);
    font.scale = S(4);
    font.design = S(4);
    size_t a = U(1), l = U(1);
    if (!Need(at, a + l, name + " font name")) return false;
    auto it = b_.begin() + static_cast<std::ptrdiff_t>(pos_);
    font.area.assign(it, it + static_cast<std::ptrdiff_t>(a));
    font.name.assign(it + static_cast<std::ptrdiff_t>(a), it + static_cast<std::ptrdiff_t>(a + l));
    pos_ += a + l;
    return true;
  }

  void Token(std::string t) { page_.ops.push_back(std::move(t)); }

  bool Character(size_t at, const std::string& token) {
    if (!fontSelected_ &&
        !Semantic(at, token + " with no font selected on the page begun at byte " +
                          std::to_string(page_.offset)))
      return false;
    Token(token + " f=" + (fontSelected_ ? font_ : std::string("none")));
    return true;
  }

  bool SelectFont(size_t at, uint8_t op, int32_t k) {
    auto it = defined_.find(k);
    if (it == defined_.end()) {
      if (!Semantic(at, OpName(op) + " selects font " + std::to_string(k) + ", which is not defined before it"))
        return false;
      font_ = "#" + std::to_string(k);
    } else {
      font_ = FontId(it->second);
    }
    fontSelected_ = true;
    return true;
  }

  bool DefineFont(size_t at, uint8_t op) {
    DviFont font;
    if (!ReadFontDef(at, op, font)) return false;
    auto [it, fresh] = defined_.emplace(font.number, font);
    // Each font is defined once before the postamble.
    if (!fresh && it->second == font &&
        !Semantic(at, OpName(op) + " defines font " + std::to_string(font.number) + " again"))
      return false;
    if (!fresh && !(it->second == font)) {
      if (!Semantic(at, OpName(op) + " redefines font " + std::to_string(font.number) + " as " +
                            FontId(font) + " (checksum " + std::to_string(font.checksum) +
                            "), unlike its earlier definition " + FontId(it->second) +
                            " (checksum " + std::to_string(it->second.checksum) + ")"))
        return false;
      it->second = font;
    }
    f_.streamFonts.push_back(std::move(font));
    return true;
  }

  // One command before post; `op` already consumed.
  bool Command(size_t at, uint8_t op) {
    const std::string name = OpName(op);
    if (op == kNop) {
      if (inPage_) Token("nop");
      return true;
    }
    if (op >= kFntDef1 && op < kPre) return DefineFont(at, op);
    if (op == kBop) {
      if (inPage_)
        return Fail(at, "bop inside the page begun at byte " + std::to_string(page_.offset));
      if (!Need(at, 44, "bop")) return false;
      page_ = DviPage{};
      page_.offset = static_cast<int64_t>(at);
      for (int32_t& c : page_.counts) c = S(4);
      page_.backPointer = S(4);
      int32_t want = f_.pages.empty() ? -1 : static_cast<int32_t>(f_.pages.back().offset);
      if (page_.backPointer != want &&
          !Semantic(at, "bop back-pointer is " + std::to_string(page_.backPointer) + ", should be " +
                            std::to_string(want) +
                            (want < 0 ? " (first page)" : " (the previous bop)")))
        return false;
      inPage_ = true;
      depth_ = 0;
      fontSelected_ = false;
      font_.clear();
      return true;
    }
    if (op == kPre) return Fail(at, "second pre");
    if (op == kPostPost) return Fail(at, "post_post without post");
    if (op > kPostPost) return Fail(at, name);
    if (!inPage_) return Fail(at, name + " outside a page");

    switch (op) {
      case kEop:
        if (depth_ != 0 && !Semantic(at, "eop with " + std::to_string(depth_) + " unmatched push"))
          return false;
        inPage_ = false;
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

    if (op < kSetRule || (op >= kPut1 && op < kPutRule))
      return Character(at, name + " " + std::to_string(Param(width)));
    if (op < kFntNum0) {  // movements: signed
      Token(name + " " + std::to_string(S(width)));
      return true;
    }
    if (op < kXxx1) return SelectFont(at, op, Param(width));
    int32_t k = Param(width);
    if (k < 0) return Fail(at, name + " with negative length " + std::to_string(k));
    if (!Need(at, static_cast<size_t>(k), name + " text")) return false;
    auto it = b_.begin() + static_cast<std::ptrdiff_t>(pos_);
    Token(name + " " + QuoteBytes(std::string(it, it + k)));
    pos_ += static_cast<size_t>(k);
    return true;
  }

  void ParsePostamble(size_t at) {
    f_.postOffset = static_cast<int64_t>(at);
    if (!Need(at, 28, "post")) return;
    f_.postPointer = S(4);
    int32_t num = S(4), den = S(4), mag = S(4);
    f_.l = S(4);
    f_.u = S(4);
    f_.stack = static_cast<int>(U(2));
    f_.totalPages = static_cast<int>(U(2));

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
    int wantPages = static_cast<int>(f_.pages.size() % 65536);
    if (f_.totalPages != wantPages &&
        !Semantic(at, "post page count is " + std::to_string(f_.totalPages) + ", file has " +
                          std::to_string(f_.pages.size()) + " pages"))
      return;
    if (f_.stack < maxDepth_ &&
        !Semantic(at, "post stack depth is " + std::to_string(f_.stack) + ", pages push " +
                          std::to_string(maxDepth_) + " deep"))
      return;

    // Postamble font definitions (nop allowed between them) up to post_post.
    std::map<int32_t, size_t> postAt;  // font number -> offset of its postamble definition
    for (;;) {
      size_t o = pos_;
      if (o == b_.size()) {
        Fail(o, "file ends in the postamble, before post_post");
        return;
      }
      uint8_t op = b_[pos_++];
      if (op == kPostPost) break;
      if (op == kNop) continue;
      if (op < kFntDef1 || op >= kPre) {
        Fail(o, OpName(op) + " in the postamble");
        return;
      }
      DviFont font;
      if (!ReadFontDef(o, op, font)) return;
      if (!postAt.emplace(font.number, o).second &&
          !Semantic(o, "postamble defines font " + std::to_string(font.number) + " twice"))
        return;
      if (strict_) {
        auto it = defined_.find(font.number);
        if (it == defined_.end()) {
          Fail(o, "postamble defines font " + std::to_string(font.number) + " (" + FontId(font) +
                      "), which the pages never define");
          return;
        }
        const DviFont& s = it->second;
        if (s.scale != font.scale || s.design != font.design || s.area != font.area ||
            s.name != font.name) {
          Fail(o, "postamble defines font " + std::to_string(font.number) + " as " + FontId(font) +
                      ", the pages as " + FontId(s));
          return;
        }
        if (s.checksum != 0 && s.checksum != font.checksum) {
          Fail(o, "postamble gives font " + std::to_string(font.number) + " checksum " +
                      std::to_string(font.checksum) + ", the pages " + std::to_string(s.checksum));
          return;
        }
      }
      f_.postFonts.push_back(std::move(font));
    }
    size_t pp = pos_ - 1;
    if (!Need(pp, 5, "post_post")) return;
    f_.postPostPointer = S(4);
    f_.postPostId = static_cast<int>(U(1));
    if (!strict_) return;

    for (const auto& [k, font] : defined_)
      if (!postAt.count(k)) {
        Fail(pp, "font " + std::to_string(k) + " (" + FontId(font) +
                     ") is defined in the pages but missing from the postamble");
        return;
      }
    if (f_.postPostPointer != static_cast<int32_t>(at)) {
      Fail(pp, "post_post pointer is " + std::to_string(f_.postPostPointer) + ", post is at " +
                   std::to_string(at));
      return;
    }
    if (f_.postPostId != 2) {
      Fail(pp + 5, "post_post identification byte is " + std::to_string(f_.postPostId) + ", not 2");
      return;
    }
    while (pos_ < b_.size() && b_[pos_] == kFiller) {
      ++pos_;
      ++f_.fillerCount;
    }
    if (pos_ < b_.size()) {
      Fail(pos_, "byte " + std::to_string(b_[pos_]) + " after post_post where only filler 223 may be");
      return;
    }
    if (f_.fillerCount < 4 || f_.fillerCount > 7) {
      Fail(pp + 5, std::to_string(f_.fillerCount) + " filler bytes after post_post, should be 4 to 7");
      return;
    }
    if (b_.size() % 4 != 0)
      Fail(b_.size(), "file length " + std::to_string(b_.size()) + " is not a multiple of 4");
  }
};

}  // namespace

std::string CheckDvi(const Bytes& b, DviFile* out) { return Parser(b, true).Run(out); }

std::string ParseDviLoose(const Bytes& b, DviFile* out) { return Parser(b, false).Run(out); }

std::string FontId(const DviFont& f) {
  return f.area + f.name + "@" + std::to_string(f.scale) + "/" + std::to_string(f.design);
}

std::string QuoteBytes(const std::string& s) {
  std::string q = "\"";
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      q += static_cast<char>(c);
    } else {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      q += buf;
    }
  }
  return q + "\"";
}

std::string JoinOps(const std::vector<std::string>& ops) {
  std::string s;
  for (const std::string& op : ops) {
    if (!s.empty()) s += " | ";
    s += op;
  }
  return s;
}

}  // namespace dvitest
