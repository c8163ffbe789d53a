// Text from the command line or a file (names, lists, option values) as a
// one-line message shows it: a control character (a newline, say) as \xNN,
// so that a message stays one line whatever it quotes, and a long text cut
// to a part of it.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dvitk {

// The characters a message quotes of a long text.
inline constexpr size_t kShownLength = 60;

// `text` with control characters (below 0x20, and 0x7F) shown as \xNN;
// longer than `limit` bytes, its first `limit` bytes and "...".
std::string ShownText(std::string_view text, size_t limit = SIZE_MAX);

// The text `format` and `args` make (vsnprintf's), shown as ShownText
// shows it: what a one-line message prints.
std::string ShownFormatted(const char* format, va_list args);

// At most kShownLength bytes of `text` around byte `at` (the fault in it),
// shown as ShownText shows them, with "..." for each end cut off.
std::string ShownAround(std::string_view text, size_t at);

}  // namespace dvitk
