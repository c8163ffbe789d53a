// A strict reading of a JSON text (RFC 8259), to judge leafinfo's --json
// output whatever the input: one value and nothing but white space around
// it; strings without raw control characters, with valid escapes and valid
// UTF-8; numbers in JSON's grammar only (no NaN, no infinity, no leading
// zeros or plus sign).
#pragma once

#include <string>

namespace fuzz {

// "" when `text` is one JSON value, else "byte N: " and what is wrong there.
std::string CheckJson(const std::string& text);

}  // namespace fuzz
