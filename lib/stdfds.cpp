#include "stdfds.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace dvitk {

int OpenClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    if (errno != EBADF) return -1;
    // The lowest free number is fd itself: every lower one is open by now.
    int got = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (got < 0) return -1;
    if (got != fd) {
      ::close(got);
      errno = EBADF;
      return -1;
    }
  }
  return 0;
}

}  // namespace dvitk
