// Standard descriptors closed at start. A program started with descriptor 0,
// 1 or 2 closed would hand that number to the first file it opens, and its
// messages or its output would then land in that file. Opening each closed
// one on /dev/null first keeps them taken: 0 write-only, 1 and 2 read-only,
// so that a tool that really reads standard input or writes standard output
// through one still fails (EBADF) as it would have.
#pragma once

namespace dvitk {

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed.
// Call it first, before anything else is opened. Returns 0, or -1 with errno
// set when a descriptor could not be checked or opened.
int OpenClosedStandardDescriptors();

}  // namespace dvitk
