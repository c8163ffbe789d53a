// The identity of files, to tell when two names or descriptors are one file,
// and the one check a tool makes before it writes: that its output is not a
// file it reads. Each tool decides when it checks and what it says.
//
// The unit neither prints nor exits.
#pragma once

#include <sys/types.h>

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

}  // namespace dvitk
