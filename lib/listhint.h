// Hints for page lists written in the habits of other page tools: "end"
// and "z" for the last page, "_1" for the last page, "{}" for a blank
// page, open ranges ("3-", "-3"), "odd" alone or glued to a range
// ("1-endodd"), items separated by blanks. A hint names the habit and the
// list to type instead; it is given only when that list parses.
#pragma once

#include <string>
#include <string_view>

#include "pagelist.h"

namespace dvitk {

struct ListHint {
  std::string why;   // what the list says in this grammar, for each habit found
  std::string list;  // the list with its habits mended
};

// For a list that does not parse in `grammar`: true with *hint filled when
// mending the habits it follows gives a list that parses.
bool HintForList(std::string_view text, ListGrammar grammar, ListHint* hint);

// "WHY; try 'LIST'".
std::string FormatListHint(const ListHint& hint);

// The hint for a fault of a list against a file, or "" when there is none:
// r0 (or @r0) meant as the last page (or run).
std::string HintForResolveError(const PageListResolveError& error);

}  // namespace dvitk
