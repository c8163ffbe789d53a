/*
 * Sets a run of bytes to zero, ignoring non-positive counts.
 */
#include "bzero.h"

#include <cstring>

namespace dvitk {

void bzero(void* area, long count) {
  if (count > 0) std::memset(area, 0, static_cast<size_t>(count));
}

}  // namespace dvitk
