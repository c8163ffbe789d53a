// Text as one-line messages show it.

#include "shown.h"

#include <algorithm>
#include <cstdio>

namespace dvitk {

std::string ShownText(std::string_view text, size_t limit) {
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  // For example, "abcd" with limit 2 gives "ab...", and a newline in the kept part becomes four
  // characters, a backslash, x and two hex digits.
  for (char ch : text.substr(0, std::min(limit, text.size()))) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) {
      s += "\\x";
      s += kHex[c >> 4];
      s += kHex[c & 15];
    } else {
      s += ch;
    }
  }
  if (text.size() > limit) s += "...";
  return s;
}

std::string ShownFormatted(const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  // A va_list can be walked only once, so this first pass measures on a copy and the second pass
  // below writes with args itself; a negative length (a format error) yields empty text.
  const int length = std::vsnprintf(nullptr, 0, format, again);
  va_end(again);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  return ShownText(text);
}

std::string ShownAround(std::string_view text, size_t at) {
  if (text.size() <= kShownLength) return ShownText(text);
  // Two thirds of the window before the fault, the rest after it.
  const size_t start = std::min(at > 2 * kShownLength / 3 ? at - 2 * kShownLength / 3 : 0, text.size() - kShownLength);
  // The limit of 60 makes ShownText add the closing "..." whenever bytes remain past the window.
  return (start > 0 ? "..." : "") + ShownText(text.substr(start), kShownLength);
}

}  // namespace dvitk
