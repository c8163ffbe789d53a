/*
 * Tries up to twenty names under TMPDIR or /tmp, opens the first it can create exclusively, then
 * unlinks it so the file lives on only through the returned descriptor.
 */
#include "tempfile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace dvitk {

int OpenTempFile(char* name) {
  const char* dir = std::getenv("TMPDIR");
  if (dir == nullptr) dir = "/tmp";
  const long pid = static_cast<long>(::getpid());

  int fd = -1;
  for (int attempt = 0; attempt < 20; ++attempt) {
    int n = std::snprintf(name, TEMPFILE_NAME_SIZE, "%s/X%ld.%d", dir, pid, attempt);
    if (n < 0 || static_cast<size_t>(n) >= TEMPFILE_NAME_SIZE) {
      // The name does not fit: a failed attempt, never a cut-short name.
      errno = ENAMETOOLONG;
      continue;
    }
    ::unlink(name);
    fd = ::open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) break;
  }
  if (fd < 0) return -1;
  ::unlink(name);
  return fd;
}

}  // namespace dvitk
