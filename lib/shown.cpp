// Text shown in messages.

#include "shown.h"

namespace dvitk {

std::string ShownText(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  s.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) {
      s += "\\x";
      s += kHex[c >> 4];
      s += kHex[c & 15];
    } else {
      s += ch;
    }
  }
  return s;
}

}  // namespace dvitk
