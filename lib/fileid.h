// The identity of files, to tell when two names or descriptors are one file,
// and the checks a tool makes before it writes: that its output is not a
// file it reads, and that two of its outputs are not one file. Each tool
// decides when it checks and what it says.
//
// The unit neither prints nor exits.
#pragma once

#include <sys/types.h>

#include <string>

namespace dvitk {

// A file as the system knows it.
struct FileIdentity {
  dev_t device;
  ino_t inode;
  bool regular;
};

bool IdentifyDescriptor(int fd, FileIdentity& id);
bool IdentifyName(const char* name, FileIdentity& id);

// What counts as writing over a file.
enum class SameFileRule {
  kAnyFile,      // any file, a device included
  kRegularFile,  // only a regular file (a device or a pipe can be both read and written)
};

// True when `name` (null: the file standard output is open on) is the file
// `id` identifies, under `rule`. False when `name` cannot be identified (a
// file that does not exist yet is no other file).
bool NamesFile(const FileIdentity& id, const char* name, SameFileRule rule);

// Follows `path` through symbolic links to the file they lead to (which
// may not exist): a relative link is taken from the link's directory. False
// with errno set on a loop or an unreadable link.
bool FollowLinks(std::string* path);

// Where writing to a name lands, so that two outputs that would write one
// file can be told apart from two that would not: links followed to the
// end, the file by its identity when it exists; otherwise the directory it
// would be made in, by its identity, and the file's last name component.
struct OutputTarget {
  FileIdentity file{};   // the file, or the directory it would be made in
  bool exists = false;
  std::string lastName;  // the name in that directory, when the file does not exist
};
// False when the target cannot be told (its directory cannot be read, say).
bool IdentifyOutputTarget(const char* name, OutputTarget& target);
bool SameTarget(const OutputTarget& a, const OutputTarget& b);
// An order of targets in which SameTarget ones are neighbours.
bool TargetBefore(const OutputTarget& a, const OutputTarget& b);

}  // namespace dvitk
