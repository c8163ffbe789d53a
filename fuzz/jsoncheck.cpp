/*
 * Checks a text against JSON's grammar by recursive descent over a byte index, without building
 * any value. CheckJson runs Reader's Value from byte 0 and then allows only white space up to the
 * end. Each part moves the shared index past what it accepted. On the first failure, Fail records
 * that index with a message and every caller returns false at once, so the result names the
 * earliest fault.
 */
#include "jsoncheck.h"

#include <cstddef>

namespace fuzz {
namespace {

struct Reader {
  const std::string& s;
  size_t i = 0;
  // Empty until the first failure; later Fail calls leave it as it is.
  std::string fault;

  // Uses the current index, so callers move i onto the offending byte before calling; returns
  // false so a caller can write return Fail(...).
  bool Fail(const std::string& what) {
    if (fault.empty()) fault = "byte " + std::to_string(i) + ": " + what;
    return false;
  }
  bool AtEnd() const { return i >= s.size(); }
  unsigned char Peek() const { return static_cast<unsigned char>(s[i]); }
  void Space() {
    while (!AtEnd() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  }
  // i stops on the first byte that differs, so "[nan]" fails at byte 2, the 'a' where "null"
  // expects 'u'.
  bool Literal(const char* word) {
    for (const char* w = word; *w != '\0'; ++w, ++i)
      if (AtEnd() || s[i] != *w) return Fail(std::string("expected ") + word);
    return true;
  }
  bool Digits() {
    if (AtEnd() || Peek() < '0' || Peek() > '9') return Fail("expected a digit");
    while (!AtEnd() && Peek() >= '0' && Peek() <= '9') ++i;
    return true;
  }
  // Called only when s[i] is '-' or a digit, so the first read needs no end check. A lone 0 may
  // not be followed by a digit ("01" fails at byte 1), and a '.' or an exponent needs at least one
  // digit after it.
  bool Number() {
    if (s[i] == '-') ++i;
    if (!AtEnd() && s[i] == '0') {
      ++i;
      if (!AtEnd() && Peek() >= '0' && Peek() <= '9') return Fail("leading zero");
    } else if (!Digits()) {
      return false;
    }
    if (!AtEnd() && s[i] == '.' && (++i, !Digits())) return false;
    if (!AtEnd() && (s[i] == 'e' || s[i] == 'E')) {
      ++i;
      if (!AtEnd() && (s[i] == '+' || s[i] == '-')) ++i;
      if (!Digits()) return false;
    }
    return true;
  }
  // One UTF-8 sequence of two to four bytes, shortest form, no surrogates.
  bool Utf8() {
    const unsigned char b = Peek();
    // The lead byte gives the count of continuation bytes; any other lead, such as C0 or F5, fails
    // at the lead byte itself.
    int more = b >= 0xC2 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xF0 && b <= 0xF4 ? 3 : -1;
    if (more < 0) return Fail("not UTF-8");
    // The second byte's range is narrowed for four leads: below A0 after E0 and below 90 after F0
    // would be overlong, above 9F after ED would be a surrogate, and above 8F after F4 would pass
    // U+10FFFF.
    unsigned lo = 0x80, hi = 0xBF;  // the second byte's range
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
    ++i;
    // A continuation that fails is reported at its own byte: in "\xe2\x82\"" the quote at byte 3
    // ends the sequence too soon.
    for (int k = 0; k < more; ++k, ++i) {
      if (AtEnd() || Peek() < (k == 0 ? lo : 0x80) || Peek() > (k == 0 ? hi : 0xBF))
        return Fail("not UTF-8");
    }
    return true;
  }
  // Precondition: s[i] is the opening quote.
  bool String() {
    ++i;  // the opening quote
    for (;;) {
      if (AtEnd()) return Fail("string without its closing quote");
      const unsigned char c = Peek();
      if (c == '"') break;
      if (c < 0x20) return Fail("control character in a string");
      if (c >= 0x80) {
        if (!Utf8()) return false;
        continue;
      }
      ++i;
      if (c != '\\') continue;
      if (AtEnd()) return Fail("string without its closing quote");
      const char e = s[i++];
      if (e == 'u') {
        for (int k = 0; k < 4; ++k, ++i) {
          const char h = AtEnd() ? '\0' : s[i];
          if (!((h >= '0' && h <= '9') || (h >= 'a' && h <= 'f') || (h >= 'A' && h <= 'F')))
            return Fail("bad \\u escape");
        }
      } else if (std::string("\"\\/bfnrt").find(e) == std::string::npos) {
        // Steps back so the fault names the escape letter, byte 2 in "\"\\x\"".
        --i;
        return Fail("bad escape");
      }
    }
    ++i;
    return true;
  }
  bool Value(int depth) {
    // Each level adds one, so 300 '[' fail at byte 257: bytes 0 to 256 each open a level before
    // Value(257) is reached.
    if (depth > 256) return Fail("nested too deep");
    Space();
    if (AtEnd()) return Fail("expected a value");
    const char c = s[i];
    if (c == '{' || c == '[') {
      // c stays the opening bracket for the whole loop and decides whether each element needs a
      // member name and ':'.
      const char close = c == '{' ? '}' : ']';
      ++i;
      Space();
      // Only an empty container closes here; a close right after ',' is not taken, so "[1,]" fails
      // at byte 3.
      if (!AtEnd() && s[i] == close) return ++i, true;
      for (;;) {
        if (c == '{') {
          Space();
          if (AtEnd() || s[i] != '"') return Fail("expected a member name");
          if (!String()) return false;
          Space();
          if (AtEnd() || s[i] != ':') return Fail("expected ':'");
          ++i;
        }
        if (!Value(depth + 1)) return false;
        Space();
        if (AtEnd()) return Fail(std::string("expected ',' or '") + close + "'");
        if (s[i] == close) return ++i, true;
        if (s[i] != ',') return Fail(std::string("expected ',' or '") + close + "'");
        ++i;
      }
    }
    if (c == '"') return String();
    if (c == 't') return Literal("true");
    if (c == 'f') return Literal("false");
    if (c == 'n') return Literal("null");
    if (c == '-' || (c >= '0' && c <= '9')) return Number();
    return Fail("expected a value");
  }
};

}  // namespace

std::string CheckJson(const std::string& text) {
  Reader r{text, 0, {}};
  if (!r.Value(0)) return r.fault;
  r.Space();
  // Only white space may follow the value: "{} {}" fails at byte 3.
  if (!r.AtEnd()) {
    r.Fail("more after the value");
    return r.fault;
  }
  return "";
}

}  // namespace fuzz
