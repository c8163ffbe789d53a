// Clearing memory.
#pragma once

namespace dvitk {

// Sets count bytes from area to zero; a count of 0 or less does nothing.
void bzero(void* area, long count);

}  // namespace dvitk
