// Standard descriptors closed at start: each is opened on /dev/null in the
// mode that makes real use of it fail, and open ones are left alone.
#include "stdfds.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "unit_helpers.h"

namespace dvitk {
namespace {

// In a child: closes the descriptors whose bits are set in `closed`, calls
// the routine, and exits with a code that encodes what went wrong (0: all
// as expected).
int CheckInChild(int closed) {
  // Descriptor 0 read-only whatever the test runner left there (1 and 2 are
  // the child's pipes, write-only).
  int in = ::open("/dev/null", O_RDONLY);
  if (in < 0 || (in != 0 && ::dup2(in, 0) != 0)) return 60;
  for (int fd = 0; fd <= 2; ++fd)
    if (closed & (1 << fd)) ::close(fd);
  if (OpenClosedStandardDescriptors() != 0) return 10;
  for (int fd = 0; fd <= 2; ++fd) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags == -1) return 20 + fd;
    if (closed & (1 << fd)) {
      if ((flags & O_ACCMODE) != (fd == 0 ? O_WRONLY : O_RDONLY)) return 30 + fd;
    } else if ((flags & O_ACCMODE) == (fd == 0 ? O_WRONLY : O_RDONLY)) {
      return 40 + fd;  // an open descriptor was replaced
    }
  }
  // The next file opened takes a number past the standard ones.
  int next = ::open("/dev/null", O_RDONLY);
  return next > 2 ? 0 : 50;
}

TEST(StandardDescriptors, ClosedOnesOpenOnDevNullInTheOppositeMode) {
  for (int closed = 0; closed < 8; ++closed) {
    SCOPED_TRACE(closed);
    unittest::ChildResult r = unittest::RunInChild([closed] { _exit(CheckInChild(closed)); });
    EXPECT_TRUE(r.ExitedWith(0)) << r.status;
  }
}

}  // namespace
}  // namespace dvitk
