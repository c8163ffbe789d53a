#include "dviframe.h"

#include <cstdint>

namespace fuzz {
namespace {

class Reader {
 public:
  explicit Reader(const std::vector<unsigned char>& b) : b_(b) {}
  size_t pos = 0;
  bool Has(size_t n) const { return n <= b_.size() - pos; }
  uint32_t U(int width) {  // big-endian; Has(width) checked first
    uint32_t v = 0;
    for (int k = 0; k < width; ++k) v = v << 8 | b_[pos++];
    return v;
  }
  int32_t S4() { return static_cast<int32_t>(U(4)); }
  size_t Size() const { return b_.size(); }
  unsigned char At(size_t i) const { return b_[i]; }

 private:
  const std::vector<unsigned char>& b_;
};

std::string At(size_t pos, const std::string& what) { return "byte " + std::to_string(pos) + ": " + what; }

// Length of XDV's native font definition (252) at `at`, opcode included, in
// a file of identification `id`; 0 when it is cut short.
size_t NativeDefLength(const Reader& r, size_t at, int id) {
  auto u = [&](size_t off, int width) -> uint64_t {  // big-endian at at + off
    if (at + off + width > r.Size()) return UINT64_MAX;
    uint64_t v = 0;
    for (int k = 0; k < width; ++k) v = v << 8 | r.At(at + off + k);
    return v;
  };
  const uint64_t flags = u(9, 2);  // after 252 k[4] size[4]
  if (flags == UINT64_MAX) return 0;
  uint64_t len;
  if (id == 5) {  // lp[1] lf[1] ls[1] and the three names
    uint64_t lp = u(11, 1), lf = u(12, 1), ls = u(13, 1);
    if (ls == UINT64_MAX) return 0;
    len = 14 + lp + lf + ls;
  } else {  // l[1] name[l] index[4]
    uint64_t l = u(11, 1);
    if (l == UINT64_MAX) return 0;
    len = 12 + l + 4;
  }
  if (flags & 0x0200) len += 4;  // rgba
  if (id == 5 && (flags & 0x0800)) {  // nv[2] axes[4nv] values[4nv]
    uint64_t nv = u(len, 2);
    if (nv == UINT64_MAX) return 0;
    len += 2 + 8 * nv;
  }
  for (unsigned flag : {0x1000u, 0x2000u, 0x4000u})  // extend, slant, embolden
    if (flags & flag) len += 4;
  return len <= r.Size() - at ? len : 0;
}

// Skips a font definition whose opcode has been read; "" or the fault.
std::string SkipFontDef(Reader& r, int op, int id) {
  if (op == 252) {
    size_t len = NativeDefLength(r, r.pos - 1, id);
    if (len == 0) return At(r.pos - 1, "native font definition cut short");
    r.pos += len - 1;
    return "";
  }
  int width = op - 243 + 1;
  if (!r.Has(width + 12 + 2)) return At(r.pos, "font definition cut short");
  r.U(width);
  r.U(4), r.U(4), r.U(4);
  size_t names = r.U(1) + r.U(1);
  if (!r.Has(names)) return At(r.pos, "font name cut short");
  r.pos += names;
  return "";
}

// Length of the command at r.pos inside a page, opcode included; 0 for one
// that cannot be inside a page or is cut short. Sets *eop for eop. `id` says
// which variant's commands exist: 0 none, 2 pTeX's dir, 5, 6, 7 XDV's.
size_t PageCommandLength(const Reader& r, bool* eop, int id) {
  size_t at = r.pos;
  int op = r.At(at);
  *eop = op == 140;
  auto param = [&](int width) -> uint64_t {  // the parameter after the opcode
    if (at + 1 + width > r.Size()) return UINT64_MAX;
    uint64_t v = 0;
    for (int k = 0; k < width; ++k) v = v << 8 | r.At(at + 1 + k);
    return v;
  };
  size_t len;
  if (op <= 127 || op == 138 || op == 140 || op == 141 || op == 142 || op == 147 || op == 152 ||
      op == 161 || op == 166 || (op >= 171 && op <= 234))
    len = 1;
  else if (op >= 128 && op <= 131) len = 1 + (op - 127);          // set1..4
  else if (op >= 133 && op <= 136) len = 1 + (op - 132);          // put1..4
  else if (op == 132 || op == 137) len = 9;                       // rules
  else if (op >= 143 && op <= 146) len = 1 + (op - 142);          // right
  else if (op >= 148 && op <= 151) len = 1 + (op - 147);          // w
  else if (op >= 153 && op <= 156) len = 1 + (op - 152);          // x
  else if (op >= 157 && op <= 160) len = 1 + (op - 156);          // down
  else if (op >= 162 && op <= 165) len = 1 + (op - 161);          // y
  else if (op >= 167 && op <= 170) len = 1 + (op - 166);          // z
  else if (op >= 235 && op <= 238) len = 1 + (op - 234);          // fnt1..4
  else if (op >= 239 && op <= 242) {                              // xxx1..4 k[..] x[k]
    uint64_t k = param(op - 238);
    if (k == UINT64_MAX || (op == 242 && k > INT32_MAX)) return 0;
    len = 1 + (op - 238) + k;
  } else if (op >= 243 && op <= 246) {                            // fnt_def1..4
    int width = op - 242;
    if (at + 1 + width + 14 > r.Size()) return 0;
    len = 1 + width + 12 + 2 + r.At(at + 1 + width + 12) + r.At(at + 1 + width + 13);
  } else if (op == 255 && id == 2) {                              // dir d[1]
    len = 2;
  } else if (op == 252 && id >= 5) {                              // native font definition
    return NativeDefLength(r, at, id);
  } else if (op == 253 && id >= 5) {                              // w[4] n[2] (x[4] y[4])*n g[2]*n
    uint64_t wn = param(6);
    if (wn == UINT64_MAX) return 0;
    len = 7 + 10 * (wn & 0xFFFF);
  } else if (op == 254 && id == 7) {                              // l[2] text[2l] w[4] n[2] ...
    uint64_t l = param(2);
    if (l == UINT64_MAX || at + 3 + 2 * l + 6 > r.Size()) return 0;
    uint64_t n = uint64_t{r.At(at + 3 + 2 * l + 4)} << 8 | r.At(at + 3 + 2 * l + 5);
    len = 3 + 2 * l + 6 + 10 * n;
  } else if (op == 254 && id == 5) {                              // w[4] n[2] x[4]*n g[2]*n
    uint64_t wn = param(6);
    if (wn == UINT64_MAX) return 0;
    len = 7 + 6 * (wn & 0xFFFF);
  } else if (op == 251 && id == 5) {                              // box[1] t[4]*6 p[2] len[2] path
    if (at + 30 > r.Size()) return 0;
    len = 30 + (uint64_t{r.At(at + 28)} << 8 | r.At(at + 29));
  } else {
    return 0;  // bop, pre, post, post_post, 250..255 where the file has none
  }
  return len <= r.Size() - at ? len : 0;
}

}  // namespace

std::string CheckFrame(const std::vector<unsigned char>& file, bool variants) {
  Reader r(file);
  if (!r.Has(15) || r.At(0) != 247) return At(0, "no preamble");
  const int pre = r.At(1);
  if (pre != 2 && !(variants && pre >= 5 && pre <= 7))
    return At(1, variants ? "preamble identification " + std::to_string(pre) + ", not 2, 5, 6 or 7"
                          : "no preamble of identification 2");
  const int id = variants ? pre : 0;  // which variant's commands the pages may hold
  bool dirs = false;                  // a page holds pTeX's dir
  r.pos = 2;
  uint32_t num = r.U(4), den = r.U(4), mag = r.U(4);
  size_t comment = r.U(1);
  if (!r.Has(comment)) return At(r.pos, "comment cut short");
  r.pos += comment;

  int64_t lastBop = -1;
  uint64_t pages = 0;
  for (;;) {
    if (!r.Has(1)) return At(r.pos, "ends before post");
    int op = r.At(r.pos);
    if (op == 248) break;
    if (op == 139) {
      size_t bop = r.pos++;
      if (!r.Has(44)) return At(bop, "bop cut short");
      r.pos += 40;
      int32_t back = r.S4();
      if (back != lastBop)
        return At(bop, "bop points back to " + std::to_string(back) + ", not " + std::to_string(lastBop));
      lastBop = static_cast<int64_t>(bop);
      ++pages;
      for (bool eop = false; !eop;) {
        if (!r.Has(1)) return At(r.pos, "page without eop");
        size_t len = PageCommandLength(r, &eop, id);
        dirs |= len != 0 && id == 2 && r.At(r.pos) == 255;
        if (len == 0) return At(r.pos, "opcode " + std::to_string(r.At(r.pos)) + " cut short or not allowed in a page");
        r.pos += len;
      }
    } else {
      // Commands outside a page that malformed input carried there pass
      // through as they came; they need only be whole.
      bool eop;
      size_t len = PageCommandLength(r, &eop, id);
      if (len == 0 || eop) return At(r.pos, "opcode " + std::to_string(op) + " cut short or not allowed between pages");
      r.pos += len;
    }
  }

  size_t post = r.pos++;
  if (!r.Has(28)) return At(post, "post cut short");
  int32_t p = r.S4();
  if (p != lastBop) return At(post + 1, "post points to " + std::to_string(p) + ", not the last bop " + std::to_string(lastBop));
  if (r.U(4) != num || r.U(4) != den) return At(post + 5, "post's units differ from the preamble's");
  if (r.U(4) != mag) return At(post + 13, "post's magnification differs from the preamble's");
  r.pos += 8 + 2;  // l, u, s
  uint32_t t = r.U(2);
  if (t != (pages & 0xFFFF))
    return At(post + 27, "page count " + std::to_string(t) + " for " + std::to_string(pages) + " pages");
  for (;;) {
    if (!r.Has(1)) return At(r.pos, "ends before post_post");
    int op = r.At(r.pos);
    if (op == 249) break;
    ++r.pos;
    if (op == 138) continue;
    if ((op < 243 || op > 246) && !(op == 252 && id >= 5))
      return At(r.pos - 1, "opcode " + std::to_string(op) + " in the postamble");
    std::string fault = SkipFontDef(r, op, id);
    if (!fault.empty()) return fault;
  }
  size_t postPost = r.pos++;
  if (!r.Has(5)) return At(postPost, "post_post cut short");
  uint32_t q = r.U(4);
  if (q != post) return At(postPost + 1, "post_post points to " + std::to_string(q) + ", not post at " + std::to_string(post));
  const int want = id >= 5 ? id : dirs ? 3 : 2;
  if (const uint32_t got = r.U(1); got != static_cast<uint32_t>(want))
    return At(postPost + 5, "identification " + std::to_string(got) + ", not " + std::to_string(want) +
                                (id >= 5 ? " (the preamble's)" : dirs ? " (a page holds dir)" : ""));
  size_t fillers = 0;
  for (; r.Has(1); ++r.pos, ++fillers)
    if (r.At(r.pos) != 223) return At(r.pos, "trailer byte " + std::to_string(r.At(r.pos)) + ", not 223");
  if (fillers < 4 || fillers > 7) return At(postPost + 6, std::to_string(fillers) + " trailer bytes");
  if (file.size() % 4 != 0) return At(file.size(), "length not a multiple of 4");
  return "";
}

}  // namespace fuzz
