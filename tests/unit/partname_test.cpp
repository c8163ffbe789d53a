// Split part names: patterns accepted and the names they give, patterns
// refused and why, and the default pattern from the input's name and the
// number of parts.
#include "partname.h"

#include <gtest/gtest.h>

#include <string>

namespace dvitk {
namespace {

// Returns either the formatted error or the name, so a single string comparison can check accepted
// and refused patterns alike.
std::string Name(const char* pattern, int64_t part) {
  PartPattern p;
  PartPatternError error;
  if (!ParsePartPattern(pattern, &p, &error)) return FormatPartPatternError(pattern, error);
  return PartName(p, part);
}

// %0Nd pads with zeros to at least N digits, and a longer number is printed whole: 1234 under %03d
// gives "ch1234.dvi". %% gives a literal %, so the %s and %n that follow a %% stay text.
TEST(PartName, PatternsAndTheirNames) {
  struct Case {
    const char* pattern;
    int64_t part;
    const char* name;
  };
  const Case cases[] = {
      {"part-%d.dvi", 7, "part-7.dvi"},
      {"%d", 12, "12"},
      {"out/ch%03d.dvi", 7, "out/ch007.dvi"},
      {"ch%03d.dvi", 1234, "ch1234.dvi"},
      {"%09d", 1, "000000001"},
      {"100%%-%d-%%s%%n", 3, "100%-3-%s%n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Name(c.pattern, c.part), c.name) << c.pattern;
}

// Character numbers count from 1. When no number directive is found, the number is one past the
// end: "part.dvi" has 8 characters, so it is 9, and "" gives 1. A bad directive is reported at its
// '%'; a second %d is reported at the '%' that starts it.
TEST(PartName, PatternsRefused) {
  struct Case {
    const char* pattern;
    const char* message;
  };
  const Case cases[] = {
      {"part.dvi", "bad output pattern 'part.dvi': it holds no %d or %0Nd (character 9)"},
      {"", "bad output pattern '': it holds no %d or %0Nd (character 1)"},
      {"%%d", "bad output pattern '%%d': it holds no %d or %0Nd (character 4)"},
      {"%d-%d", "bad output pattern '%d-%d': it holds a second number (character 4)"},
      {"a%s%d", "bad output pattern 'a%s%d': '%' is not followed by d, 0Nd (N from 1 to 9) or % (character 2)"},
      {"%5d", "bad output pattern '%5d': '%' is not followed by d, 0Nd (N from 1 to 9) or % (character 1)"},
      {"%00d", "bad output pattern '%00d': '%' is not followed by d, 0Nd (N from 1 to 9) or % (character 1)"},
      {"%010d", "bad output pattern '%010d': '%' is not followed by d, 0Nd (N from 1 to 9) or % (character 1)"},
      {"%ld", "bad output pattern '%ld': '%' is not followed by d, 0Nd (N from 1 to 9) or % (character 1)"},
      {"%d%", "bad output pattern '%d%': a '%' ends it (character 3)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Name(c.pattern, 1), c.message) << c.pattern;
}

// Zeros to the width of the number of parts, at least two digits, so that
// the names sort as the parts go; the input's extension kept.
TEST(PartName, DefaultFromTheInputsName) {
  struct Case {
    const char* input;
    int64_t parts, part;
    const char* name;
  };
  // The directory is dropped. A .dvi or .xdv extension is kept in its own case, and any other name
  // gets .dvi added after it. The width is the digit count of the number of parts, but at least 2:
  // 100 parts give 3 digits and 46684427 give 8.
  const Case cases[] = {
      {"book.dvi", 3, 2, "book-02.dvi"},
      {"dir/sub/book.dvi", 3, 2, "book-02.dvi"},
      {"book", 1, 1, "book-01.dvi"},
      {"a.b.dvi", 14, 9, "a.b-09.dvi"},
      {"%n%s.dvi", 3, 2, "%n%s-02.dvi"},
      {".dvi", 3, 2, ".dvi-02.dvi"},
      {"book.DVI", 3, 2, "book-02.DVI"},
      {"book.xdv", 3, 2, "book-02.xdv"},
      {"dir.xdv/book", 3, 2, "book-02.dvi"},
      {"book.dvi.xdv", 3, 2, "book.dvi-02.xdv"},
      {"book.dvi", 99, 7, "book-07.dvi"},
      {"book.dvi", 100, 7, "book-007.dvi"},
      {"book.dvi", 100, 100, "book-100.dvi"},
      {"book.dvi", 46684427, 1, "book-00000001.dvi"},
  };
  // Any % in the input's name stays literal in the default pattern, so "%n%s.dvi" yields
  // "%n%s-02.dvi".
  for (const Case& c : cases)
    EXPECT_EQ(PartName(DefaultPartPattern(c.input, c.parts), c.part), c.name) << c.input << " " << c.parts;
}

}  // namespace
}  // namespace dvitk
