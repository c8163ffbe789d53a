// Text from the command line or a file shown in a message: control
// characters as \xNN, so that a message stays one line and a terminal
// takes nothing it shows as a command.
#pragma once

#include <string>
#include <string_view>

namespace dvitk {

// `text` with every byte below 0x20, and 0x7F, written as \xNN (two
// lower-case hexadecimal digits); every other byte as it is.
std::string ShownText(std::string_view text);

}  // namespace dvitk
