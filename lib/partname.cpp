// Part names of a split.

#include "partname.h"

#include <algorithm>
#include <cstring>

#include "shown.h"

namespace dvitk {

// Walks the pattern once, with `seen` marking whether the conversion has been passed; *out is only
// written on success, and error->character counts from 1.
bool ParsePartPattern(const char* pattern, PartPattern* out, PartPatternError* error) {
  PartPattern p;
  bool seen = false;
  auto fail = [&](const char* at, std::string what) {
    error->character = static_cast<size_t>(at - pattern) + 1;
    error->what = std::move(what);
    return false;
  };
  for (const char* c = pattern; *c != '\0'; ++c) {
    // Literal text goes into `before` until the conversion is seen, then into `after`.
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
    // Only a single digit 1 to 9 after the 0 is taken: "%05d" gives width 5 and leaves c on the
    // 'd', which the loop's ++c steps past, while "%00d" or "%010d" fail.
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
  // With no conversion the error points one past the end: "abc" gives character 4.
  if (!seen) return fail(pattern + std::strlen(pattern), "it holds no %d or %0Nd");
  *out = std::move(p);
  return true;
}

std::string FormatPartPatternError(const char* pattern, const PartPatternError& error) {
  return "bad output pattern '" + ShownAround(pattern, error.character - 1) + "': " + error.what + " (character " +
         std::to_string(error.character) + ")";
}

namespace {

// True when `name` ends in `extension` (lower case), in any case.
bool EndsWithFolded(const std::string& name, const char* extension) {
  const size_t n = std::strlen(extension);
  // Needing the name longer than the extension makes a bare ".dvi" keep its extension as the base.
  if (name.size() <= n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = name[name.size() - n + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != extension[i]) return false;
  }
  return true;
}

}  // namespace

PartPattern DefaultPartPattern(const char* input, int64_t parts) {
  std::string base = input;
  size_t slash = base.find_last_of('/');
  if (slash != std::string::npos) base.erase(0, slash + 1);
  PartPattern p;
  p.after = ".dvi";
  for (const char* extension : {".dvi", ".xdv"}) {
    if (!EndsWithFolded(base, extension)) continue;
    p.after = base.substr(base.size() - 4);
    base.resize(base.size() - 4);
    break;
  }
  p.before = base + "-";
  // The width is the digit count of `parts`, at least 2: 150 parts give width 3, 5 parts give 2,
  // and 0 or fewer count as 1 part.
  p.width = std::max(2, static_cast<int>(std::to_string(std::max<int64_t>(parts, 1)).size()));
  return p;
}

std::string PartName(const PartPattern& pattern, int64_t part) {
  std::string digits = std::to_string(part);
  // A number with more digits than the width is kept whole, never cut.
  if (digits.size() < static_cast<size_t>(pattern.width))
    digits.insert(0, static_cast<size_t>(pattern.width) - digits.size(), '0');
  return pattern.before + digits + pattern.after;
}

}  // namespace dvitk
