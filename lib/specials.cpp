// Recognising specials by their keywords.

#include "specials.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace dvitk {
namespace {

// The bytes of the view, with a reading position.
struct Text {
  const unsigned char* p;
  const unsigned char* end;

  bool AtEnd() const { return p >= end; }
  int Peek() const { return p < end ? *p : -1; }
};

bool IsWhite(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == 0; }
bool IsBlank(int c) { return c == ' ' || c == '\t'; }
bool IsSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsAlpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsIdentStart(int c) { return IsAlpha(c) || c == '_'; }
bool IsIdent(int c) { return IsIdentStart(c) || IsDigit(c); }

// The PDF driver's white space: blanks, line ends, form feeds and NULs, and
// a % comment through the end of its line.
void SkipWhite(Text& t) {
  while (!t.AtEnd()) {
    if (*t.p == '%') {
      while (!t.AtEnd() && *t.p != '\n' && *t.p != '\r') ++t.p;
    } else if (IsWhite(*t.p)) {
      ++t.p;
    } else {
      break;
    }
  }
}

void SkipBlank(Text& t) {
  while (!t.AtEnd() && IsBlank(*t.p)) ++t.p;
}

void SkipSpace(Text& t) {
  while (!t.AtEnd() && IsSpace(*t.p)) ++t.p;
}

// An identifier ([A-Za-z_][A-Za-z0-9_]*) at the position, or empty.
std::string_view Ident(Text& t) {
  const unsigned char* start = t.p;
  if (t.AtEnd() || !IsIdentStart(*t.p)) return {};
  while (!t.AtEnd() && IsIdent(*t.p)) ++t.p;
  return {reinterpret_cast<const char*>(start), static_cast<size_t>(t.p - start)};
}

// A white-space-delimited word at the position, or empty.
std::string_view Word(Text& t) {
  const unsigned char* start = t.p;
  while (!t.AtEnd() && !IsSpace(*t.p)) ++t.p;
  return {reinterpret_cast<const char*>(start), static_cast<size_t>(t.p - start)};
}

bool StartsWith(const Text& t, const char* s) {
  const size_t n = std::strlen(s);
  return static_cast<size_t>(t.end - t.p) >= n && std::memcmp(t.p, s, n) == 0;
}

bool In(std::string_view word, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// Steps over a length as the PDF driver reads one: a number, then a unit
// (after "true" when the length is a true one). False when there is none.
bool SkipLength(Text& t) {
  const unsigned char* start = t.p;
  if (!t.AtEnd() && (*t.p == '+' || *t.p == '-')) ++t.p;
  const unsigned char* digits = t.p;
  while (!t.AtEnd() && (IsDigit(*t.p) || *t.p == '.')) ++t.p;
  if (t.p == digits) {
    t.p = start;
    return false;
  }
  SkipWhite(t);
  std::string_view unit = Ident(t);
  if (unit == "true") {
    SkipWhite(t);
    unit = Ident(t);
  }
  return In(unit, {"pt", "in", "cm", "mm", "bp", "pc", "dd", "cc", "sp", "px"});
}

// The settings a pdf:pagesize replaces for the PDF driver: its keys read in
// order until one does not parse (the driver stops there too, keeping what
// it read) or the view ends.
uint8_t PageSizeKeys(Text t) {
  uint8_t slots = 0;
  for (;;) {
    SkipWhite(t);
    std::string_view key = Ident(t);
    if (key.empty()) break;
    SkipWhite(t);
    if (key == "default") {
      slots |= kSlotPdfWidth | kSlotPdfHeight | kSlotPdfXOffset | kSlotPdfYOffset | kSlotLandscape;
      continue;
    }
    const uint8_t slot = key == "width"     ? kSlotPdfWidth
                         : key == "height"  ? kSlotPdfHeight
                         : key == "xoffset" ? kSlotPdfXOffset
                         : key == "yoffset" ? kSlotPdfYOffset
                                            : 0;
    if (slot == 0 || !SkipLength(t)) break;
    slots |= slot;
  }
  return slots;
}

// color push SPEC, color pop, color SPEC: `t` after the keyword.
SpecialClass ColourOf(Text t) {
  SkipSpace(t);
  Text word = t;
  std::string_view w = Word(word);
  if (w.empty()) return {};
  if (w == "push") {
    SkipSpace(word);
    if (word.AtEnd()) return {};  // nothing to push
    return {SpecialKind::Colour, SpecialOp::ColourPush};
  }
  if (w == "pop") return {SpecialKind::Colour, SpecialOp::ColourPop};
  return {SpecialKind::Colour, SpecialOp::ColourSet};
}

// The commands of pdf: that are read on the pages, in the form "pdf:" NAME.
SpecialClass PdfCommand(std::string_view name) {
  using K = SpecialKind;
  using O = SpecialOp;
  if (In(name, {"bcolor", "bc", "begincolor", "bgray", "bg", "begingray"})) return {K::Colour, O::PdfColourPush};
  if (In(name, {"ecolor", "ec", "endcolor", "egray", "eg", "endgray"})) return {K::Colour, O::PdfColourPop};
  if (In(name, {"scolor", "sc", "setcolor"})) return {K::Colour, O::PdfColourSetTop};
  if (In(name, {"bgcolor", "bgc", "bbc", "bbg"})) return {K::Background, O::PdfBackground, kSlotPdfBackground};
  if (name == "docinfo") return {K::DocInfo, O::DocInfo};
  if (name == "docview") return {K::DocInfo, O::DocView};
  if (In(name, {"dest", "destination"})) return {K::Link, O::Destination};
  if (In(name, {"ann", "annot", "annotate", "annotation", "bann", "bannot", "beginann", "eann", "eannot", "endann",
                "link", "nolink"}))
    return {K::Link, O::Annotation};
  if (In(name, {"outline", "out"})) return {K::Link, O::Outline};
  if (In(name, {"article", "art", "bead", "thread"})) return {K::Link, O::Article};
  return {};
}

// The specials the PDF driver reads before it draws the pages: [NS:]NAME
// with NS one of pdf, x, dvipdfmx and white space around the colon.
SpecialClass PrescanCommand(std::string_view ns, std::string_view name, bool svgPaper, Text rest) {
  using K = SpecialKind;
  using O = SpecialOp;
  if (name == "landscape") return {K::Paper, O::Landscape, kSlotLandscape};
  if (name == "papersize")
    return {K::Paper, O::PaperSize,
            static_cast<uint8_t>(kSlotPdfWidth | kSlotPdfHeight | (svgPaper ? kSlotSvgPaper : 0))};
  if (ns == "pdf") {
    if (name == "pagesize") return {K::Paper, O::PdfPageSize, PageSizeKeys(rest)};
    if (name == "majorversion") return {K::FirstPage, O::MajorVersion};
    if (name == "minorversion") return {K::FirstPage, O::MinorVersion};
    if (name == "encrypt") return {K::FirstPage, O::Encrypt};
    if (name == "trailerid") return {K::FirstPage, O::TrailerId};
  }
  if (ns == "dvipdfmx" && name == "config") return {K::FirstPage, O::Config};
  return {};
}

bool Holds(const Text& t, const char* s) {
  const size_t n = std::strlen(s);
  if (static_cast<size_t>(t.end - t.p) < n) return false;
  return std::search(t.p, t.end, s, s + n) != t.end;
}

}  // namespace

// The first byte that is not white space, or -1.
int FirstByte(const Text& all) {
  Text t = all;
  SkipWhite(t);
  return t.Peek();
}

SpecialClass ClassifyAnySpecial(std::span<const unsigned char> head, int64_t length) {
  using K = SpecialKind;
  using O = SpecialOp;
  const size_t n = length <= 0 ? 0
                   : static_cast<uint64_t>(length) < head.size() ? static_cast<size_t>(length)
                                                                : head.size();
  const Text all{head.data(), head.data() + n};
  // The common cases first: colour specials as TeX's packages write them,
  // and specials whose first byte begins no keyword.
  if (StartsWith(all, "color ")) {
    if (n == 9 && all.p[6] == 'p' && all.p[7] == 'o' && all.p[8] == 'p') return {K::Colour, O::ColourPop};
    if (n > 11 && std::memcmp(all.p + 6, "push ", 5) == 0 && !IsSpace(all.p[11]))
      return {K::Colour, O::ColourPush};
    return ColourOf(Text{all.p + 5, all.end});
  }
  switch (FirstByte(all)) {
    case '!': case 'h': case 'c': case 'b': case 'p': case 'l': case 'x': case 'd': case '"': break;
    default: return {};
  }

  // Prologue: "!" and "header=", after white space.
  Text t = all;
  SkipWhite(t);
  if (t.Peek() == '!') return {K::Prologue, O::PrologueCode};
  {
    Text h = t;
    if (Ident(h) == "header") {
      SkipWhite(h);
      if (h.Peek() == '=') return {K::Prologue, O::PrologueHeader};
    }
  }

  // color and background: the keyword after blanks, then white space or
  // the end (dvisvgm: at the first byte; the PDF driver: after blanks).
  t = all;
  SkipBlank(t);
  {
    Text k = t;
    std::string_view word = Ident(k);
    if ((word == "color" || word == "background") && (k.AtEnd() || IsSpace(*k.p))) {
      if (word == "color") return ColourOf(k);
      SkipSpace(k);
      if (k.AtEnd()) return {};
      return {K::Background, O::Background,
              static_cast<uint8_t>(kSlotPdfBackground | (t.p == all.p ? kSlotSvgBackground : 0))};
    }
  }

  // Namespaced commands.
  t = all;
  SkipWhite(t);
  const bool atFirstByte = t.p == all.p;
  {
    Text k = t;
    std::string_view first = Ident(k);
    std::string_view ns, name = first;
    Text afterName = k;
    if (first == "pdf" || first == "x" || first == "dvipdfmx") {
      Text c = k;
      SkipWhite(c);
      if (c.Peek() == ':') {
        ++c.p;
        SkipWhite(c);
        ns = first;
        name = Ident(c);
        afterName = c;
      }
    }
    if (!name.empty()) {
      // dvisvgm reads papersize= and pdf:pagesize only from the first byte.
      const bool svgPaper = atFirstByte && ns.empty() && StartsWith(all, "papersize=");
      SpecialClass c = PrescanCommand(ns, name, svgPaper, afterName);
      if (c.kind != K::Other) {
        if (c.op == O::PdfPageSize && atFirstByte && StartsWith(all, "pdf:")) c.slots |= kSlotSvgPaper;
        return c;
      }
    }
  }
  // The pdf: commands of the pages: "pdf:" exactly, after white space.
  if (StartsWith(t, "pdf:")) {
    Text c = t;
    c.p += 4;
    SkipWhite(c);
    SpecialClass cl = PdfCommand(Ident(c));
    if (cl.kind != K::Other) return cl;
  }
  if (StartsWith(all, "html:")) return {K::Link, O::Hypertext};
  // PostScript code (ps:, ps::, a quoted special) that makes pdfmarks.
  if ((StartsWith(t, "ps:") || t.Peek() == '"') && Holds(t, "pdfmark")) return {K::Link, O::Pdfmark};
  return {};
}

const char* SpecialKindName(SpecialKind kind) {
  switch (kind) {
    case SpecialKind::Colour: return "colour";
    case SpecialKind::Background: return "background";
    case SpecialKind::Paper: return "paper";
    case SpecialKind::Prologue: return "prologue";
    case SpecialKind::DocInfo: return "document information";
    case SpecialKind::FirstPage: return "first-page setting";
    case SpecialKind::Link: return "link";
    case SpecialKind::Other: break;
  }
  return "other";
}

FixedSpecial ClassifyFixedSpecial(std::span<const unsigned char> head, int64_t length) {
  using F = FixedSpecial;
  const size_t n = length <= 0 ? 0
                   : static_cast<uint64_t>(length) < head.size() ? static_cast<size_t>(length)
                                                                : head.size();
  Text t{head.data(), head.data() + n};
  SkipWhite(t);
  if (t.Peek() == '"' || StartsWith(t, "ps:")) return F::PostScript;
  if (!StartsWith(t, "pdf:")) return F::None;
  t.p += 4;
  SkipWhite(t);
  const std::string_view name = Ident(t);
  if (In(name, {"bann", "bannot", "beginann"})) return F::BeginAnnotation;
  if (In(name, {"ann", "annot", "annotate", "annotation"})) return F::Annotation;
  if (In(name, {"dest", "destination"})) return F::Destination;
  if (name == "link") return F::Link;
  if (In(name, {"outline", "out"})) return F::Outline;
  if (In(name, {"literal", "content"})) return F::PdfLiteral;
  return F::None;
}

const char* FixedSpecialName(FixedSpecial kind) {
  switch (kind) {
    case FixedSpecial::BeginAnnotation: return "pdf:bann";
    case FixedSpecial::Annotation: return "pdf:ann";
    case FixedSpecial::Destination: return "pdf:dest";
    case FixedSpecial::Link: return "pdf:link";
    case FixedSpecial::Outline: return "pdf:outline";
    case FixedSpecial::PdfLiteral: return "pdf:literal";
    case FixedSpecial::PostScript: return "ps:";
    case FixedSpecial::None: break;
  }
  return "";
}

namespace {

// The white-space-separated words of a text.
std::vector<std::string_view> Words(std::string_view s) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && IsSpace(static_cast<unsigned char>(s[i]))) ++i;
    const size_t start = i;
    while (i < s.size() && !IsSpace(static_cast<unsigned char>(s[i]))) ++i;
    if (i > start) words.push_back(s.substr(start, i - start));
  }
  return words;
}

// A number as colour specials write one: digits with perhaps a point, perhaps signed.
bool Number(std::string_view w, double* v) {
  if (w.empty() || w.size() > 32) return false;
  size_t digits = 0, points = 0;
  for (size_t i = 0; i < w.size(); ++i) {
    if (IsDigit(static_cast<unsigned char>(w[i]))) ++digits;
    else if (w[i] == '.') ++points;
    else if (!(i == 0 && (w[i] == '-' || w[i] == '+'))) return false;
  }
  if (digits == 0 || points > 1) return false;
  *v = std::strtod(std::string(w).c_str(), nullptr);
  return true;
}

}  // namespace

bool BackgroundColour(std::span<const unsigned char> text, std::string* spec) {
  const SpecialClass c = ClassifySpecial(text, static_cast<int64_t>(text.size()));
  const std::string_view all(reinterpret_cast<const char*>(text.data()), text.size());
  if (c.op == SpecialOp::Background) {
    const size_t at = all.find("background") + 10;
    std::string_view rest = all.substr(at);
    while (!rest.empty() && IsSpace(static_cast<unsigned char>(rest.front()))) rest.remove_prefix(1);
    while (!rest.empty() && IsSpace(static_cast<unsigned char>(rest.back()))) rest.remove_suffix(1);
    if (rest.empty()) return false;
    *spec = std::string(rest);
    return true;
  }
  if (c.op != SpecialOp::PdfBackground) return false;
  // pdf:NAME COLOUR: the words after the command's name.
  Text t{text.data(), text.data() + text.size()};
  SkipWhite(t);
  t.p += 4;  // "pdf:"
  SkipWhite(t);
  Ident(t);
  std::string_view rest(reinterpret_cast<const char*>(t.p), static_cast<size_t>(t.end - t.p));
  while (!rest.empty() && IsSpace(static_cast<unsigned char>(rest.front()))) rest.remove_prefix(1);
  while (!rest.empty() && IsSpace(static_cast<unsigned char>(rest.back()))) rest.remove_suffix(1);
  if (rest.size() >= 2 && rest.front() == '[' && rest.back() == ']') rest = rest.substr(1, rest.size() - 2);
  const std::vector<std::string_view> words = Words(rest);
  static const char* const kModel[] = {nullptr, "gray", nullptr, "rgb", "cmyk"};
  if (words.empty() || words.size() > 4 || kModel[words.size()] == nullptr) return false;
  std::string out = kModel[words.size()];
  for (std::string_view w : words) {
    double v;
    if (!Number(w, &v)) return false;
    out += ' ';
    out += w;
  }
  *spec = out;
  return true;
}

bool IsWhiteColour(std::string_view spec) {
  const std::vector<std::string_view> w = Words(spec);
  if (w.size() == 1) return w[0] == "White" || w[0] == "white";
  std::vector<double> v;
  for (size_t i = 1; i < w.size(); ++i) {
    double x;
    if (!Number(w[i], &x)) return false;
    v.push_back(x);
  }
  if (w[0] == "gray") return v.size() == 1 && v[0] == 1;
  if (w[0] == "rgb") return v.size() == 3 && v[0] == 1 && v[1] == 1 && v[2] == 1;
  if (w[0] == "cmyk") return v.size() == 4 && v[0] == 0 && v[1] == 0 && v[2] == 0 && v[3] == 0;
  if (w[0] == "hsb") return v.size() == 3 && v[1] == 0 && v[2] == 1;
  return false;
}

}  // namespace dvitk
