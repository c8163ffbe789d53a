// The JSON reader toolcheck judges leafinfo --json with: it must pass what
// leafinfo writes and refuse every text a strict parser refuses.
#include "jsoncheck.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each text must give the empty string: escapes of every kind, UTF-8 of two, three and four bytes,
// and 200 levels of nesting, which stays inside the reader's limit of 256.
TEST(CheckJson, PassesJsonTexts) {
  const std::string texts[] = {
      "{}", "[]", " 0 ", "-0", "12.5e-3", "1E+2", "\"\"", "true", "null",
      "{\"a\":[1,{\"b\":false},\"c\\u00ff\\n\\\"\\\\\\/\"],\"d\":-1.25}\n",
      "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"",
      std::string(200, '[') + std::string(200, ']'),
  };
  for (const std::string& t : texts) EXPECT_EQ(fuzz::CheckJson(t), "") << t;
}

// Each case pins the exact message, whose byte offset is where the reader's index stood at its
// first failure.
TEST(CheckJson, RefusesWhatIsNotOneJsonValue) {
  struct Case {
    // fault is the whole expected return value, its "byte N: " prefix included.
    std::string text, fault;
  };
  const Case cases[] = {
      {"", "byte 0: expected a value"},
      {"{} {}", "byte 3: more after the value"},
      {"{\"a\":1,}", "byte 7: expected a member name"},
      {"[1,]", "byte 3: expected a value"},
      {"[1 2]", "byte 3: expected ',' or ']'"},
      {"{\"a\" 1}", "byte 5: expected ':'"},
      {"{1:2}", "byte 1: expected a member name"},
      {"[nan]", "byte 2: expected null"},
      {"[inf]", "byte 1: expected a value"},
      {"-", "byte 1: expected a digit"},
      {"01", "byte 1: leading zero"},
      {"+1", "byte 0: expected a value"},
      {"1.", "byte 2: expected a digit"},
      {"1e", "byte 2: expected a digit"},
      {"\"abc", "byte 4: string without its closing quote"},
      {"\"a\tb\"", "byte 2: control character in a string"},
      {"\"\\x\"", "byte 2: bad escape"},
      {"\"\\u12g4\"", "byte 5: bad \\u escape"},
      {"\"\xff\"", "byte 1: not UTF-8"},
      {"\"\xc0\xaf\"", "byte 1: not UTF-8"},          // overlong
      {"\"\xed\xa0\x80\"", "byte 2: not UTF-8"},      // a surrogate
      {"\"\xe2\x82\"", "byte 3: not UTF-8"},          // cut short
      {std::string(300, '[') + std::string(300, ']'), "byte 257: nested too deep"},
  };
  // The text is printed with a failure so that the case shows in the test log.
  for (const Case& c : cases) EXPECT_EQ(fuzz::CheckJson(c.text), c.fault) << c.text;
}

}  // namespace
