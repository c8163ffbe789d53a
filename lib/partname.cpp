// Part names of a split.

#include "partname.h"

#include <cstring>

#include "shown.h"

namespace dvitk {

bool ParsePartPattern(const char* pattern, PartPattern* out, PartPatternError* error) {
  PartPattern p;
  bool seen = false;
  auto fail = [&](const char* at, std::string what) {
    error->character = static_cast<size_t>(at - pattern) + 1;
    error->what = std::move(what);
    return false;
  };
  for (const char* c = pattern; *c != '\0'; ++c) {
    std::string& text = seen ? p.after : p.before;
    if (*c != '%') {
      text += *c;
      continue;
    }
    const char* start = c;
    if (c[1] == '%') {
      text += '%';
      ++c;
      continue;
    }
    int width = 0;
    if (c[1] == '0' && c[2] >= '1' && c[2] <= '9' && c[3] == 'd') {
      width = c[2] - '0';
      c += 3;
    } else if (c[1] == 'd') {
      c += 1;
    } else if (c[1] == '\0') {
      return fail(start, "a '%' ends it");
    } else {
      return fail(start, "'%' is not followed by d, 0Nd (N from 1 to 9) or %");
    }
    if (seen) return fail(start, "it holds a second number");
    seen = true;
    p.width = width;
  }
  if (!seen) return fail(pattern + std::strlen(pattern), "it holds no %d or %0Nd");
  *out = std::move(p);
  return true;
}

std::string FormatPartPatternError(const char* pattern, const PartPatternError& error) {
  return "bad output pattern '" + ShownAround(pattern, error.character - 1) + "': " + error.what + " (character " +
         std::to_string(error.character) + ")";
}

PartPattern DefaultPartPattern(const char* input) {
  std::string base = input;
  size_t slash = base.find_last_of('/');
  if (slash != std::string::npos) base.erase(0, slash + 1);
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".dvi") == 0) base.resize(base.size() - 4);
  PartPattern p;
  p.before = base + "-";
  p.after = ".dvi";
  return p;
}

std::string PartName(const PartPattern& pattern, int64_t part) {
  std::string digits = std::to_string(part);
  if (digits.size() < static_cast<size_t>(pattern.width))
    digits.insert(0, static_cast<size_t>(pattern.width) - digits.size(), '0');
  return pattern.before + digits + pattern.after;
}

}  // namespace dvitk
