// Split part names: patterns accepted and the names they give, patterns
// refused and why, and the default pattern from the input's name.
#include "partname.h"

#include <gtest/gtest.h>

#include <string>

namespace dvitk {
namespace {

std::string Name(const char* pattern, int64_t part) {
  PartPattern p;
  PartPatternError error;
  if (!ParsePartPattern(pattern, &p, &error)) return FormatPartPatternError(pattern, error);
  return PartName(p, part);
}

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

TEST(PartName, DefaultFromTheInputsName) {
  const std::pair<const char*, const char*> cases[] = {
      {"book.dvi", "book-2.dvi"},     {"dir/sub/book.dvi", "book-2.dvi"}, {"book", "book-2.dvi"},
      {"a.b.dvi", "a.b-2.dvi"},       {"%n%s.dvi", "%n%s-2.dvi"},         {".dvi", ".dvi-2.dvi"},
      {"book.DVI", "book.DVI-2.dvi"},
  };
  for (auto [input, name] : cases) EXPECT_EQ(PartName(DefaultPartPattern(input), 2), name) << input;
}

}  // namespace
}  // namespace dvitk
