/*
 * Identifies files by device and inode to tell whether a name or standard output is a given file,
 * and to describe where output written to a name would land. IdentifyOutputTarget first follows
 * symbolic links; an existing file is identified itself, otherwise by its directory plus the last
 * name. SameTarget and TargetBefore compare the same four fields, so targets can be tested for
 * equality and sorted consistently.
 */
#include "fileid.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <tuple>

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
  // A null name stands for standard output, checked through its descriptor.
  const bool known = name != nullptr ? IdentifyName(name, other) : IdentifyDescriptor(STDOUT_FILENO, other);
  if (!known) return false;
  // Under kRegularFile, two names for one device or pipe do not count as the same file.
  if (rule == SameFileRule::kRegularFile && !(id.regular && other.regular)) return false;
  return id.device == other.device && id.inode == other.inode;
}

namespace {
std::string DirectoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}
}  // namespace

bool FollowLinks(std::string* path) {
  // After 40 links, errno is set to ELOOP and the walk fails, so a link cycle ends.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(path->c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    // st_size can be 0 for some links, and then up to PATH_MAX bytes are read; the extra byte lets
    // a truncated read show itself.
    std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
    ssize_t n = ::readlink(path->c_str(), link.data(), link.size());
    if (n < 0) return false;
    if (static_cast<size_t>(n) >= link.size()) {  // changed under us: read again
      // The retry is not counted as a hop.
      --hops;
      continue;
    }
    link.resize(static_cast<size_t>(n));
    // A relative link names a file in the link's own directory; when path has no slash, that
    // directory is the current one, so the link stands as it is.
    if (!link.empty() && link[0] != '/' && path->find('/') != std::string::npos)
      link = DirectoryOf(*path) + "/" + link;
    *path = link;
  }
  errno = ELOOP;
  return false;
}

bool IdentifyOutputTarget(const char* name, OutputTarget& target) {
  std::string path = name;
  if (!FollowLinks(&path)) return false;
  target = OutputTarget{};
  if (IdentifyName(path.c_str(), target.file)) {
    target.exists = true;
    return true;
  }
  // Any failure other than a missing file fails, with errno kept for the caller.
  if (errno != ENOENT) return false;
  const size_t slash = path.find_last_of('/');
  target.lastName = slash == std::string::npos ? path : path.substr(slash + 1);
  // For example, a missing "out/a.dvi" gives the identity of "out" and lastName "a.dvi".
  return IdentifyName(DirectoryOf(path).c_str(), target.file);
}

bool SameTarget(const OutputTarget& a, const OutputTarget& b) {
  return a.exists == b.exists && a.file.device == b.file.device && a.file.inode == b.file.inode &&
         a.lastName == b.lastName;
}

bool TargetBefore(const OutputTarget& a, const OutputTarget& b) {
  return std::tie(a.exists, a.file.device, a.file.inode, a.lastName) <
         std::tie(b.exists, b.file.device, b.file.inode, b.lastName);
}

}  // namespace dvitk
