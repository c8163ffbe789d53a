/*
 * Renders DVI files to SVG with dvisvgm and reads each page back as glyphs, rules, links and other
 * elements, so that pages can be compared by what they draw. RenderFile finds dvisvgm on PATH and
 * has it write one SVG per page into a temporary directory. It takes the font names and the page
 * count from a loose parse of the DVI itself. ParseSvgPage walks each SVG's tags with a stack of
 * frames that carry the inherited fill and transform. ComparePages checks one page against another
 * moved by a Placement, DrawPlaced lays pages onto one sheet, and PagesOf and ComparePageList
 * match a rendering against a list of source pages, where 0 means a blank page.
 */
#include "render.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <numbers>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "dvibuilder.h"
#include "dvicheck.h"
#include "run.h"

namespace dvitest {

// Install hint appended to the message when dvisvgm is not found.
const char* const kDvisvgmInstall = "apt-get install --no-install-recommends dvisvgm";

// Returns the first PATH entry holding a regular, executable file named dvisvgm, or "" when none
// does. An empty entry counts as the current directory, and an unset PATH falls back to
// "/usr/bin:/bin".
std::string FindDvisvgm() {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  // `<=` lets the empty entry after a trailing colon be tried: "/x:" tries "/x/dvisvgm", then
  // "./dvisvgm".
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    std::string candidate = (dir.empty() ? "." : dir) + "/dvisvgm";
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return "";
}

// True only when LEAF_REQUIRE_DVISVGM is exactly "1"; "true", "yes" or an empty value all give
// false.
bool DvisvgmRequired() {
  const char* v = std::getenv("LEAF_REQUIRE_DVISVGM");
  return v != nullptr && std::strcmp(v, "1") == 0;
}

namespace {

// A 2-D affine map as SVG writes it: (x, y) -> (a x + c y + e, b x + d y + f).
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  // Example: translate(10,0).Then(scale(2)) maps (1,0) to (2,0) and then to (12,0).
  Affine Then(const Affine& inner) const {  // this ∘ inner: inner applied first
    return {a * inner.a + c * inner.b, b * inner.a + d * inner.b, a * inner.c + c * inner.d,
            b * inner.c + d * inner.d, a * inner.e + c * inner.f + e, b * inner.e + d * inner.f + f};
  }
  std::pair<double, double> Apply(double x, double y) const { return {a * x + c * y + e, b * x + d * y + f}; }
  // Checks only the 2x2 part, so a pure translation is still Linear.
  bool Linear() const { return a == 1 && b == 0 && c == 0 && d == 1; }
};

// Six decimals, then trailing zeros and the point trimmed: 12.5 gives "12.5", 100 gives "100", and
// -0.0000001 goes "-0.000000" to "-0" to "0", so tiny negative noise prints as 0.
std::string Num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6f", v);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

// "" for an unrotated, unscaled map, so placement-only transforms compare equal as text; the
// translation is left out because positions already carry it.
std::string MatrixText(const Affine& m) {
  if (m.Linear()) return "";
  return Num(m.a) + " " + Num(m.b) + " " + Num(m.c) + " " + Num(m.d);
}

// Numbers of an attribute such as "0 92.05 48.8 7.7" or "1,2"; a unit
// after a number ("396pt") is dropped. False when it holds none or junk.
bool Numbers(const std::string& text, std::vector<double>* out) {
  out->clear();
  const char* p = text.c_str();
  for (;;) {
    while (*p == ' ' || *p == ',' || *p == '\t' || *p == '\n') ++p;
    if (*p == '\0') return !out->empty();
    char* end;
    // strtod stops before a unit, which the loop below then skips: "396pt" yields 396.
    double v = std::strtod(p, &end);
    if (end == p) return false;
    out->push_back(v);
    p = end;
    while (std::isalpha(static_cast<unsigned char>(*p))) ++p;  // "pt"
  }
}

// An SVG transform list: matrix, translate, scale, rotate (degrees), in
// order. False on anything else.
bool ParseTransform(const std::string& text, Affine* out) {
  // Each function is composed on the right, so the first one listed applies last, as SVG reads
  // them: "translate(5,0) scale(2)" maps (1,0) to (7,0).
  Affine m;
  size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == ',')) ++pos;
    if (pos == text.size()) break;
    size_t open = text.find('(', pos), close = text.find(')', pos);
    // A missing parenthesis, or a ')' before the next '(', rejects the whole list.
    if (open == std::string::npos || close == std::string::npos || close < open) return false;
    std::string name = text.substr(pos, open - pos);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    std::vector<double> v;
    if (!Numbers(text.substr(open + 1, close - open - 1), &v)) return false;
    Affine t;
    if (name == "matrix" && v.size() == 6) {
      t = {v[0], v[1], v[2], v[3], v[4], v[5]};
    } else if (name == "translate" && (v.size() == 1 || v.size() == 2)) {
      t.e = v[0];
      t.f = v.size() == 2 ? v[1] : 0;
    } else if (name == "scale" && (v.size() == 1 || v.size() == 2)) {
      t.a = v[0];
      t.d = v.size() == 2 ? v[1] : v[0];
    } else if (name == "rotate" && (v.size() == 1 || v.size() == 3)) {
      const double r = v[0] * std::numbers::pi / 180, cs = std::cos(r), sn = std::sin(r);
      Affine rot{cs, sn, -sn, cs, 0, 0};
      // A rotation about (cx, cy) is translate(cx,cy), then rotate, then translate(-cx,-cy),
      // composed in that order.
      if (v.size() == 3) rot = Affine{1, 0, 0, 1, v[1], v[2]}.Then(rot).Then(Affine{1, 0, 0, 1, -v[1], -v[2]});
      t = rot;
    } else {
      return false;
    }
    m = m.Then(t);
    pos = close + 1;
  }
  *out = m;
  return true;
}

struct Element {
  std::string name;
  std::map<std::string, std::string> attrs;
  bool empty = false;    // <name .../>
  bool closing = false;  // </name>
};

// The next tag at or after *pos; false at the end. Comments, the XML
// declaration and text between tags are skipped. *fault is set on a tag
// that does not parse.
bool NextTag(const std::string& s, size_t* pos, Element* e, std::string* fault) {
  for (;;) {
    size_t lt = s.find('<', *pos);
    if (lt == std::string::npos) return false;
    if (s.compare(lt, 4, "<!--") == 0) {
      size_t end = s.find("-->", lt);
      *pos = end == std::string::npos ? s.size() : end + 3;
      continue;
    }
    if (s.compare(lt, 2, "<?") == 0) {
      size_t end = s.find("?>", lt);
      *pos = end == std::string::npos ? s.size() : end + 2;
      continue;
    }
    size_t gt = lt + 1;
    char quote = 0;
    // A '>' inside a quoted attribute value does not end the tag.
    for (; gt < s.size(); ++gt) {
      if (quote != 0) {
        if (s[gt] == quote) quote = 0;
      } else if (s[gt] == '\'' || s[gt] == '"') {
        quote = s[gt];
      } else if (s[gt] == '>') {
        break;
      }
    }
    if (gt == s.size()) {
      *fault = "unterminated tag at character " + std::to_string(lt);
      return false;
    }
    *pos = gt + 1;
    std::string body = s.substr(lt + 1, gt - lt - 1);
    *e = Element{};
    // A closing tag keeps only its name, with trailing whitespace trimmed; attributes are not
    // read.
    if (!body.empty() && body[0] == '/') {
      e->closing = true;
      e->name = body.substr(1);
      while (!e->name.empty() && std::isspace(static_cast<unsigned char>(e->name.back()))) e->name.pop_back();
      return true;
    }
    if (!body.empty() && body.back() == '/') {
      e->empty = true;
      body.pop_back();
    }
    size_t i = 0;
    while (i < body.size() && !std::isspace(static_cast<unsigned char>(body[i]))) ++i;
    e->name = body.substr(0, i);
    for (;;) {
      while (i < body.size() && std::isspace(static_cast<unsigned char>(body[i]))) ++i;
      if (i == body.size()) break;
      size_t eq = body.find('=', i);
      // Requires the quote right after '=', so spaces around '=' (a = "x") are a fault.
      if (eq == std::string::npos || eq + 1 >= body.size() || (body[eq + 1] != '\'' && body[eq + 1] != '"')) {
        *fault = "attribute without a quoted value in <" + body.substr(0, 60) + ">";
        return false;
      }
      size_t close = body.find(body[eq + 1], eq + 2);
      if (close == std::string::npos) {
        *fault = "unterminated attribute in <" + body.substr(0, 60) + ">";
        return false;
      }
      // The value ends at the next matching quote. A repeated attribute name keeps its last value.
      e->attrs[body.substr(i, eq - i)] = body.substr(eq + 2, close - eq - 2);
      i = close + 1;
    }
    return true;
  }
}

// One open element's context: the fill and transform its content inherits.
struct Frame {
  std::string name;
  std::string fill;
  Affine m;
  bool defs = false;  // inside <defs>: font outlines, not drawn as placed
  bool link = false;  // inside <a>
};

// Attributes come out in key order because the map is sorted. id is left out so ids that differ
// between two renderings do not make elements differ.
std::string Describe(const Element& e) {
  std::string s = e.name;
  for (const auto& [k, v] : e.attrs)
    if (k != "id") s += " " + k + "=" + v;
  return s;
}

}  // namespace

// Each opening tag starts from a copy of its parent's frame, so fill and transform are inherited.
// The frame is pushed only for tags that are not self-closing, and only a closing tag with the
// same name pops it.
std::string ParseSvgPage(const std::string& svg, const std::vector<std::string>& fonts, SvgPage* out) {
  *out = SvgPage{};
  std::vector<Frame> stack;
  std::array<double, 4> view{};
  bool haveView = false, inPage = false, drawn = false, linkAreaRead = false;
  std::string fault;
  Element e;
  size_t pos = 0;
  auto attr = [&e](const char* name) -> std::string {
    auto it = e.attrs.find(name);
    return it == e.attrs.end() ? "" : it->second;
  };
  // Requires exactly one number. On failure it stores the fault, which the caller then returns.
  auto number = [&](const char* name, double* v) {
    std::vector<double> n;
    if (!Numbers(attr(name), &n) || n.size() != 1) {
      fault = "<" + e.name + "> without a number in " + name;
      return false;
    }
    *v = n[0];
    return true;
  };
  // The loop ends at the end of the text or on a tag that does not parse; the check after the loop
  // tells the two apart.
  while (NextTag(svg, &pos, &e, &fault)) {
    if (e.closing) {
      if (stack.empty() || stack.back().name != e.name) return "</" + e.name + "> closes nothing";
      stack.pop_back();
      continue;
    }
    Frame frame = stack.empty() ? Frame{} : stack.back();
    frame.name = e.name;
    if (e.attrs.count("fill")) frame.fill = attr("fill");
    if (e.attrs.count("transform")) {
      Affine t;
      if (!ParseTransform(attr("transform"), &t)) return "transform '" + attr("transform") + "' not understood";
      frame.m = frame.m.Then(t);
    }
    // Elements with no fill anywhere up their chain are drawn black, written "#000".
    const std::string fill = frame.fill.empty() ? "#000" : frame.fill;
    if (e.name == "svg") {
      std::vector<double> v;
      if (!number("width", &out->width) || !number("height", &out->height)) return fault;
      if (Numbers(attr("viewBox"), &v) && v.size() == 4) {
        std::copy(v.begin(), v.end(), view.begin());
        haveView = true;
      }
    } else if (e.name == "defs") {
      frame.defs = true;
    } else if (frame.defs) {
      // Outlines of the glyphs: not drawn where they stand.
    } else if (e.name == "g" && attr("id").rfind("page", 0) == 0) {
      // Digits after "page"; atoi gives 0 if there are none. RenderFile later overwrites this with
      // the number from the file name.
      out->number = std::atoi(attr("id").c_str() + 4);
      inPage = true;
    } else if (e.name == "g") {
      // A group: fill and transform carried by the frame.
    } else if (e.name == "a") {
      // The link's area stays 0 until the first rect inside it is met.
      out->links.push_back({attr("xlink:title"), 0, 0, 0, 0});
      frame.link = true;
      linkAreaRead = false;
      drawn = true;
    } else if (e.name == "use" && attr("xlink:href").rfind("#g", 0) == 0) {
      // Example: "#g2-72" gives font 2, code 72. Missing digits before the dash, a missing dash or
      // anything after the code is a fault.
      const std::string id = attr("xlink:href").substr(2);
      char* dash;
      const long font = std::strtol(id.c_str(), &dash, 10);
      char* end = dash;
      const long code = *dash == '-' ? std::strtol(dash + 1, &end, 10) : 0;
      if (dash == id.c_str() || *dash != '-' || *end != '\0') return "glyph reference '#g" + id + "' not understood";
      double x, y;
      if (!number("x", &x) || !number("y", &y)) return fault;
      SvgGlyph g;
      // An index outside `fonts` is named "g<n>?" instead of failing, so the mismatch shows up in
      // the comparison.
      g.font = font >= 0 && static_cast<size_t>(font) < fonts.size() ? fonts[static_cast<size_t>(font)]
                                                                      : "g" + std::to_string(font) + "?";
      g.code = code;
      // Stores the position after all transforms, plus the matrix text, so rotated or scaled
      // glyphs still compare by their shape.
      std::tie(g.x, g.y) = frame.m.Apply(x, y);
      g.fill = fill;
      g.matrix = MatrixText(frame.m);
      out->glyphs.push_back(std::move(g));
      drawn = true;
    } else if (frame.link && e.name == "rect") {
      // dvisvgm marks a link with a stroked rectangle, then lays a transparent
      // one over it to catch the pointer: the first gives the area.
      SvgLink& link = out->links.back();
      if (!linkAreaRead) {
        linkAreaRead = true;
        double x, y, w, h;
        if (!number("x", &x) || !number("y", &y) || !number("width", &w) || !number("height", &h)) return fault;
        std::tie(link.x, link.y) = frame.m.Apply(x, y);
        // Only the diagonal of the map scales the area; a rotation's b and c are ignored here.
        link.width = w * frame.m.a;
        link.height = h * frame.m.d;
      }
    } else if (e.name == "rect") {
      double x, y, w, h;
      if (!number("x", &x) || !number("y", &y) || !number("width", &w) || !number("height", &h)) return fault;
      // The sheet rect covers the viewBox exactly, with no transform at all.
      const bool sheet = haveView && frame.m.Linear() && x == view[0] && y == view[1] && w == view[2] &&
                         h == view[3] && frame.m.e == 0 && frame.m.f == 0;
      // Only the first filled sheet rect inside the page group, before anything is drawn, becomes
      // the background. A later one is kept as a rule.
      if (inPage && !drawn && out->background.empty() && sheet && e.attrs.count("fill")) {
        out->background = attr("fill");
      } else {
        SvgRule r;
        std::tie(r.x, r.y) = frame.m.Apply(x, y);
        // Under pure scaling, width and height are scaled: scale(2) on 3x4 gives 6x8 with no
        // matrix text. With rotation or skew they stay unscaled and the matrix is recorded.
        r.width = w * (frame.m.b == 0 && frame.m.c == 0 ? frame.m.a : 1);
        r.height = h * (frame.m.b == 0 && frame.m.c == 0 ? frame.m.d : 1);
        r.fill = fill;
        if (frame.m.b != 0 || frame.m.c != 0) r.matrix = MatrixText(frame.m);
        out->rules.push_back(std::move(r));
      }
      drawn = true;
    } else {
      // Every other element is kept as text, in document order.
      out->others.push_back(Describe(e));
      drawn = true;
    }
    if (!e.empty) stack.push_back(std::move(frame));
  }
  if (!fault.empty()) return fault;
  // A tag still open at the end is a fault, and so is a file that has no page group.
  if (!stack.empty()) return "<" + stack.back().name + "> not closed";
  if (!inPage) return "no page group (<g id='pageN'>)";
  return "";
}

std::string RenderFile(const std::string& path, Rendering* out) {
  *out = Rendering{};
  const std::string dvisvgm = FindDvisvgm();
  if (dvisvgm.empty()) return std::string("dvisvgm not found on PATH: ") + kDvisvgmInstall;
  // The fonts in dvisvgm's order, and the page count, from the file itself.
  Bytes bytes;
  try {
    bytes = ReadFileBytes(path);
  } catch (const std::exception& ex) {
    return ex.what();
  }
  DviFile file;
  // Its verdict is not used. Complete pages give the expected page count, and the postamble's
  // definitions give the names for dvisvgm's glyph font indices.
  ParseDviLoose(bytes, &file);
  std::vector<std::string> fonts;
  for (const DviFont& f : file.postFonts) fonts.push_back(FontId(f));

  TempDir dir;
  // "-p 1-" renders every page, and %p in the output name puts each page's number into its file
  // name.
  const RunResult r = RunProgram(dvisvgm, {"dvisvgm", "--no-fonts", "--no-specials=ps", "-b", "papersize",
                                           "--precision=6", "-p", "1-", "-o", dir.File("p-%p.svg"), path});
  out->messages = r.err;
  if (r.status != 0) {
    std::string last = r.err;
    while (!last.empty() && last.back() == '\n') last.pop_back();
    // Reports only the last non-empty line of stderr; all of stderr is kept in messages.
    last = last.substr(last.rfind('\n') == std::string::npos ? 0 : last.rfind('\n') + 1);
    return "dvisvgm exited with status " + std::to_string(r.status) + " on " + path + ": " + last;
  }
  std::vector<std::pair<int, std::string>> svgs;  // page number, file
  if (DIR* d = opendir(dir.path.c_str())) {
    while (dirent* ent = readdir(d)) {
      const std::string name = ent->d_name;
      // Accepts "p-N.svg" names with at least one character between "p-" and ".svg".
      if (name.rfind("p-", 0) == 0 && name.size() > 6 && name.compare(name.size() - 4, 4, ".svg") == 0)
        svgs.emplace_back(std::atoi(name.c_str() + 2), name);
    }
    closedir(d);
  }
  // Pairs sort by their int first, so p-10 comes after p-9 whatever order readdir gave.
  std::sort(svgs.begin(), svgs.end());
  if (svgs.size() != file.pages.size())
    return "dvisvgm wrote " + std::to_string(svgs.size()) + " pages of " + path + ", which has " +
           std::to_string(file.pages.size());
  for (const auto& [number, name] : svgs) {
    const Bytes svg = ReadFileBytes(dir.File(name));
    SvgPage page;
    const std::string fault = ParseSvgPage(std::string(svg.begin(), svg.end()), fonts, &page);
    if (!fault.empty()) return name + " of " + path + ": " + fault;
    page.number = number;
    out->pages.push_back(std::move(page));
  }
  return "";
}

namespace {

bool Near(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; }

std::string At(double x, double y) { return "(" + Num(x) + ", " + Num(y) + ")"; }

std::string GlyphText(const SvgGlyph& g, double x, double y) {
  return g.font + " " + std::to_string(g.code) + " at " + At(x, y) + " fill " + g.fill +
         (g.matrix.empty() ? "" : " matrix " + g.matrix);
}

std::string RuleText(const SvgRule& r, double x, double y, double w, double h) {
  return Num(w) + "x" + Num(h) + " at " + At(x, y) + " fill " + r.fill + (r.matrix.empty() ? "" : " matrix " + r.matrix);
}

std::string CountText(const char* what, size_t want, size_t got) {
  return std::to_string(got) + " " + what + ", want " + std::to_string(want);
}

}  // namespace

// Each item of `want` is moved by the placement, scaled first and then offset, before it is
// compared with `got`. With scale 0.5 and dx 10, a glyph at x 100 is expected at 60. Sheet sizes
// are compared unmoved. Items are paired in order, and counts are checked after the common part,
// so the first differing item is the one named.
std::string ComparePages(const SvgPage& want, const SvgPage& got, const PageMatch& m) {
  const Placement& p = m.place;
  const double t = m.tolerance;
  if (m.sheet && (!Near(want.width, got.width, t) || !Near(want.height, got.height, t)))
    return "sheet " + Num(got.width) + "x" + Num(got.height) + ", want " + Num(want.width) + "x" + Num(want.height);
  if (m.background && want.background != got.background)
    return "background '" + got.background + "', want '" + want.background + "'";
  for (size_t i = 0; i < std::min(want.glyphs.size(), got.glyphs.size()); ++i) {
    const SvgGlyph &w = want.glyphs[i], &g = got.glyphs[i];
    const double x = w.x * p.scale + p.dx, y = w.y * p.scale + p.dy;
    if (w.font != g.font || w.code != g.code || w.fill != g.fill || w.matrix != g.matrix || !Near(x, g.x, t) ||
        !Near(y, g.y, t))
      return "glyph " + std::to_string(i + 1) + ": " + GlyphText(g, g.x, g.y) + ", want " + GlyphText(w, x, y);
  }
  if (want.glyphs.size() != got.glyphs.size()) return CountText("glyphs", want.glyphs.size(), got.glyphs.size());
  for (size_t i = 0; i < std::min(want.rules.size(), got.rules.size()); ++i) {
    const SvgRule &w = want.rules[i], &g = got.rules[i];
    const double x = w.x * p.scale + p.dx, y = w.y * p.scale + p.dy;
    const double width = w.width * p.scale, height = w.height * p.scale;
    if (w.fill != g.fill || w.matrix != g.matrix || !Near(x, g.x, t) || !Near(y, g.y, t) ||
        !Near(width, g.width, t) || !Near(height, g.height, t))
      return "rule " + std::to_string(i + 1) + ": " + RuleText(g, g.x, g.y, g.width, g.height) + ", want " +
             RuleText(w, x, y, width, height);
  }
  if (want.rules.size() != got.rules.size()) return CountText("rules", want.rules.size(), got.rules.size());
  for (size_t i = 0; i < std::min(want.links.size(), got.links.size()); ++i) {
    const SvgLink &w = want.links[i], &g = got.links[i];
    const double x = w.x * p.scale + p.dx, y = w.y * p.scale + p.dy;
    if (w.title != g.title || !Near(x, g.x, t) || !Near(y, g.y, t) || !Near(w.width * p.scale, g.width, t) ||
        !Near(w.height * p.scale, g.height, t))
      return "link " + std::to_string(i + 1) + ": '" + g.title + "' at " + At(g.x, g.y) + ", want '" + w.title +
             "' at " + At(x, y);
  }
  if (want.links.size() != got.links.size()) return CountText("links", want.links.size(), got.links.size());
  // The others must match exactly and in order; the message names the first index that differs, or
  // "none" where one list ends first.
  if (want.others != got.others) {
    size_t i = 0;
    while (i < want.others.size() && i < got.others.size() && want.others[i] == got.others[i]) ++i;
    return "element " + std::to_string(i + 1) + " of the others: '" +
           (i < got.others.size() ? got.others[i] : std::string("none")) + "', want '" +
           (i < want.others.size() ? want.others[i] : std::string("none")) + "'";
  }
  return "";
}

// Appends the page's glyphs, rules and links moved by the placement; the others are appended
// unmoved. The sheet's size and background are left alone.
void DrawPlaced(const SvgPage& page, const Placement& p, SvgPage* sheet) {
  for (SvgGlyph g : page.glyphs) {
    g.x = g.x * p.scale + p.dx;
    g.y = g.y * p.scale + p.dy;
    sheet->glyphs.push_back(g);
  }
  for (SvgRule r : page.rules) {
    r.x = r.x * p.scale + p.dx;
    r.y = r.y * p.scale + p.dy;
    r.width *= p.scale;
    r.height *= p.scale;
    sheet->rules.push_back(r);
  }
  for (SvgLink l : page.links) {
    l.x = l.x * p.scale + p.dx;
    l.y = l.y * p.scale + p.dy;
    l.width *= p.scale;
    l.height *= p.scale;
    sheet->links.push_back(l);
  }
  sheet->others.insert(sheet->others.end(), page.others.begin(), page.others.end());
}

std::string ComparePageList(const std::vector<const SvgPage*>& want, const Rendering& got, const PageMatch& m) {
  if (want.size() != got.pages.size())
    return std::to_string(got.pages.size()) + " pages, want " + std::to_string(want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const SvgPage& page = got.pages[i];
    std::string fault;
    // A null entry stands for a blank page, which may keep a background but must draw nothing.
    if (want[i] != nullptr) {
      fault = ComparePages(*want[i], page, m);
      if (!fault.empty()) fault += " (source page " + std::to_string(want[i]->number) + ")";
    } else if (!page.glyphs.empty() || !page.rules.empty() || !page.links.empty() || !page.others.empty()) {
      fault = "a blank page draws " + std::to_string(page.glyphs.size()) + " glyphs, " +
              std::to_string(page.rules.size()) + " rules, " + std::to_string(page.links.size()) + " links, " +
              std::to_string(page.others.size()) + " other elements";
    }
    if (!fault.empty()) return "page " + std::to_string(i + 1) + ": " + fault;
  }
  return "";
}

// Places are 1-based and 0 means a blank page: {2, 0, 1} gives source page 2, null, then page 1. A
// negative place or one past the page count throws out_of_range.
std::vector<const SvgPage*> PagesOf(const Rendering& source, const std::vector<int>& places) {
  std::vector<const SvgPage*> pages;
  for (int place : places) {
    if (place < 0 || static_cast<size_t>(place) > source.pages.size())
      throw std::out_of_range("page " + std::to_string(place) + " of " + std::to_string(source.pages.size()));
    pages.push_back(place == 0 ? nullptr : &source.pages[static_cast<size_t>(place) - 1]);
  }
  return pages;
}

}  // namespace dvitest
