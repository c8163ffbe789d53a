// Private temporary files: created exclusively, owner-only, and unlinked at once.
#pragma once

#include <cstddef>

namespace dvitk {

inline constexpr size_t TEMPFILE_NAME_SIZE = 512;

// Creates "$TMPDIR/X<pid>.<n>" (or under /tmp) for n = 0..19, removing any
// stale file of that name first, and removes the name again once the file is
// open. name must hold TEMPFILE_NAME_SIZE bytes and receives the last name
// tried. Returns the open read/write descriptor, or -1 with errno telling why
// the last attempt failed.
int OpenTempFile(char* name);

}  // namespace dvitk
