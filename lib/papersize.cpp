// Lengths and paper sizes.

#include "papersize.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace dvitk {
namespace {

struct Unit {
  const char* name;
  double bp;  // big points in one
};

// The command line's units.
constexpr Unit kUnits[] = {
    {"pt", 72.0 / 72.27}, {"bp", 1.0}, {"mm", 72.0 / 25.4}, {"cm", 720.0 / 25.4}, {"in", 72.0},
};

// And the rest of those a paper special may use (TeX's units).
constexpr Unit kSpecialUnits[] = {
    {"pc", 12 * 72.0 / 72.27},
    {"dd", 1238.0 / 1157 * 72.0 / 72.27},
    {"cc", 12 * 1238.0 / 1157 * 72.0 / 72.27},
    {"sp", 72.0 / 72.27 / 65536},
};

const Unit* FindUnit(std::string_view name, bool special) {
  for (const Unit& u : kUnits)
    if (name == u.name) return &u;
  if (special)
    for (const Unit& u : kSpecialUnits)
      if (name == u.name) return &u;
  return nullptr;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The length of the number at the start of `s`: digits, perhaps a decimal
// point and digits after it (".5" too); 0 when there is none.
size_t NumberLength(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsDigit(s[i])) ++i;
  const size_t whole = i;
  if (i < s.size() && s[i] == '.') {
    const size_t point = i++;
    while (i < s.size() && IsDigit(s[i])) ++i;
    if (i == point + 1) return whole;  // "5." is 5 and a stray point
  }
  return i;
}

double NumberValue(std::string_view digits) {
  std::string s(digits);
  return std::strtod(s.c_str(), nullptr);
}

// number + unit (pt, bp, mm, cm, in): all of `s`.
bool LengthWithUnit(std::string_view s, Length* out) {
  const size_t n = NumberLength(s);
  if (n == 0) return false;
  const Unit* u = FindUnit(s.substr(n), false);
  if (u == nullptr) return false;
  const double v = NumberValue(s.substr(0, n)) * u->bp;
  if (!std::isfinite(v)) return false;
  *out = {v, std::string(s)};
  return true;
}

Length Make(const char* number, const char* unit) {
  Length l;
  l.text = std::string(number) + unit;
  LengthWithUnit(l.text, &l);
  return l;
}

struct Named {
  const char* name;
  const char* width;
  const char* height;
  const char* unit;
};

constexpr Named kNamed[] = {
    {"a3", "297", "420", "mm"},    {"a4", "210", "297", "mm"},  {"a5", "148", "210", "mm"},
    {"letter", "8.5", "11", "in"}, {"legal", "8.5", "14", "in"}, {"tabloid", "11", "17", "in"},
};

// A paper special's text, with a reading position.
struct Reader {
  std::string_view s;
  size_t at = 0;

  void SkipWhite() {
    while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\n' || s[at] == '\r')) ++at;
  }
  bool Take(std::string_view word) {
    if (s.substr(at, word.size()) != word) return false;
    at += word.size();
    return true;
  }
  std::string_view Word() {
    const size_t start = at;
    while (at < s.size() && ((s[at] >= 'a' && s[at] <= 'z') || (s[at] >= 'A' && s[at] <= 'Z') || s[at] == '_')) ++at;
    return s.substr(start, at - start);
  }
  // A number, perhaps signed, then a unit, perhaps after "true"; the length
  // in big points before magnification and its text (without "true").
  bool Length(dvitk::Length* out) {
    std::string number;
    if (at < s.size() && (s[at] == '+' || s[at] == '-')) number += s[at++];
    const size_t n = NumberLength(s.substr(at));
    if (n == 0) return false;
    number += s.substr(at, n);
    at += n;
    SkipWhite();
    std::string_view unit = Word();
    if (unit == "true") {
      SkipWhite();
      unit = Word();
    } else if (unit.substr(0, 4) == "true") {
      unit.remove_prefix(4);
    }
    const Unit* u = FindUnit(unit, true);
    if (u == nullptr) return false;
    out->bp = NumberValue(number) * u->bp;
    out->text = number + std::string(unit);
    return std::isfinite(out->bp);
  }
};

// "595.275591bp": a size made here, in big points to a millionth.
std::string BigPoints(double bp) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", bp);
  size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == '0') --n;
  if (n > 0 && text[n - 1] == '.') --n;
  return std::string(text, n) + "bp";
}

}  // namespace

bool ParseLength(std::string_view text, Length* out) {
  if (text == "0") {
    *out = {0, "0bp"};
    return true;
  }
  return LengthWithUnit(text, out);
}

bool ParsePaperSize(std::string_view text, PaperSize* out) {
  std::string_view name = text;
  bool landscape = false;
  constexpr std::string_view kLandscape = "-landscape";
  if (name.size() > kLandscape.size() && name.substr(name.size() - kLandscape.size()) == kLandscape) {
    name.remove_suffix(kLandscape.size());
    landscape = true;
  }
  for (const Named& n : kNamed) {
    if (name != n.name) continue;
    PaperSize p{Make(n.width, n.unit), Make(n.height, n.unit)};
    *out = landscape ? Turned(p) : p;
    return true;
  }
  if (landscape) return false;
  // WxH: no unit has an x in it.
  const size_t x = text.find('x');
  if (x == std::string_view::npos) return false;
  std::string width(text.substr(0, x));
  std::string_view height = text.substr(x + 1);
  const size_t n = NumberLength(height);
  if (NumberLength(width) == width.size() && n > 0 && n < height.size()) width += height.substr(n);  // 210x297mm
  PaperSize p;
  if (!LengthWithUnit(width, &p.width) || !LengthWithUnit(height, &p.height)) return false;
  if (!(p.width.bp > 0) || !(p.height.bp > 0)) return false;
  *out = p;
  return true;
}

PaperSize A4Paper() { return {Make("210", "mm"), Make("297", "mm")}; }

std::string PaperSizeSpecial(const PaperSize& p) { return "papersize=" + p.width.text + "," + p.height.text; }

bool PaperSpecialSize(std::span<const unsigned char> text, int32_t mag, PaperSize* out) {
  Reader r{{reinterpret_cast<const char*>(text.data()), text.size()}};
  r.SkipWhite();
  PaperSize p;
  if (r.Take("papersize")) {
    r.SkipWhite();
    r.Take("=");
    r.SkipWhite();
    if (!r.Length(&p.width)) return false;
    r.SkipWhite();
    if (!r.Take(",")) return false;
    r.SkipWhite();
    if (!r.Length(&p.height)) return false;
  } else if (r.Take("pdf:")) {
    r.SkipWhite();
    if (r.Word() != "pagesize") return false;
    bool width = false, height = false;
    for (;;) {
      r.SkipWhite();
      const std::string_view key = r.Word();
      if (key.empty()) break;
      r.SkipWhite();
      Length l;
      if (key == "default" || !r.Length(&l)) return false;
      if (key == "width") p.width = l, width = true;
      if (key == "height") p.height = l, height = true;
    }
    if (!width || !height || mag <= 0) return false;
    // The PDF driver magnifies the size it is given here (and only here).
    for (Length* l : {&p.width, &p.height}) {
      l->bp *= mag / 1000.0;
      l->text = BigPoints(l->bp);
    }
  } else {
    return false;
  }
  if (!(p.width.bp > 0) || !(p.height.bp > 0) || !std::isfinite(p.width.bp) || !std::isfinite(p.height.bp))
    return false;
  *out = p;
  return true;
}

}  // namespace dvitk
