#include "fileid.h"

#include <sys/stat.h>
#include <unistd.h>

namespace dvitk {
namespace {
void FromStat(const struct stat& st, FileIdentity& id) {
  id.device = st.st_dev;
  id.inode = st.st_ino;
  id.regular = S_ISREG(st.st_mode);
}
}  // namespace

bool IdentifyDescriptor(int fd, FileIdentity& id) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  FromStat(st, id);
  return true;
}

bool IdentifyName(const char* name, FileIdentity& id) {
  struct stat st;
  if (::stat(name, &st) != 0) return false;
  FromStat(st, id);
  return true;
}

bool NamesFile(const FileIdentity& id, const char* name, SameFileRule rule) {
  FileIdentity other;
  const bool known = name != nullptr ? IdentifyName(name, other) : IdentifyDescriptor(STDOUT_FILENO, other);
  if (!known) return false;
  if (rule == SameFileRule::kRegularFile && !(id.regular && other.regular)) return false;
  return id.device == other.device && id.inode == other.inode;
}

}  // namespace dvitk
