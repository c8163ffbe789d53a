// Recognising specials by their keywords.

#include "specials.h"

#include <algorithm>
#include <cstring>
#include <string_view>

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

SpecialClass ClassifySpecial(std::span<const unsigned char> head, int64_t length) {
  using K = SpecialKind;
  using O = SpecialOp;
  const size_t n = length <= 0 ? 0
                   : static_cast<uint64_t>(length) < head.size() ? static_cast<size_t>(length)
                                                                : head.size();
  const Text all{head.data(), head.data() + n};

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
  if (Holds(all, "pdfmark")) return {K::Link, O::Pdfmark};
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

}  // namespace dvitk
