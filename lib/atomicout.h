// Output files that appear whole or not at all. The output is written to a
// temporary file ".NAME.XXXXXX" made with exclusive creation beside its
// target, and renamed over the target only when the program commits it; a
// failure, an exit or a signal before that leaves the target as it was and
// removes the temporary file.
//
//   AtomicOutput out;
//   OutputError error;
//   if (!OpenAtomicOutput("book.dvi", &out, &error)) fail(FormatOutputError(error));
//   ... write through out.fd (a stream that does not own it) ...
//   if (write failed) AbandonAtomicOutput(&out);
//   else if (!CommitAtomicOutput(&out, &error)) fail(FormatOutputError(error));
//
// The target: the name given, or, when that is a symbolic link, the file the
// link leads to (links followed to the end; a link to nowhere makes its
// destination). An existing target must be one the user may write
// (otherwise "cannot write NAME: Permission denied"); its replacement keeps
// its mode and, where the system allows, its owner and group, its extended
// attributes and access control lists. A new target
// gets 0666 less the umask. Hard links to an old target keep the old
// content. An existing target that is not a regular file (a terminal, a
// pipe, /dev/null) is written in place: no temporary file, nothing to rename.
//
// Every temporary file is in a registry until it is committed or abandoned;
// RemovePendingOutputs unlinks them all and is async-signal-safe, and
// InstallOutputCleanup makes the process call it at exit and on every
// signal whose default action ends the process (SIGKILL, which no process
// can catch, aside: it leaves the temporary file).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <sys/types.h>

namespace dvitk {

// Why an output failed: the system's error number and what was being done,
// e.g. {EACCES, "cannot write book.dvi"}.
struct OutputError {
  int errorNumber = 0;
  std::string what;
};

// "WHAT: the system's text for the error number".
std::string FormatOutputError(const OutputError& error);

struct PendingOutput;  // a registry entry (atomicout.cpp)

struct AtomicOutput {
  std::string name;       // as given
  std::string target;     // the file to replace
  std::string temporary;  // the file written; empty when written in place
  int fd = -1;            // open for writing until committed or abandoned
  bool inPlace = false;
  bool existed = false;   // the target existed: keep its mode, owner, group
  mode_t mode = 0;        // the mode the output gets
  uid_t owner = 0;
  gid_t group = 0;
  PendingOutput* pending = nullptr;
};

// Opens an output to `name`. False with *error filled (nothing created)
// when the target may not be written, is a directory, or its directory does
// not allow a new file ("cannot create a file in directory DIR").
bool OpenAtomicOutput(const char* name, AtomicOutput* out, OutputError* error);

// Closes the output and renames it over its target. False with *error
// filled when that fails; the temporary file is then removed and the target
// left as it was.
bool CommitAtomicOutput(AtomicOutput* out, OutputError* error);

// Closes the output and removes its temporary file; the target stays as it
// was. Does nothing for an output not open.
void AbandonAtomicOutput(AtomicOutput* out);

// Commits several outputs together: each is closed and made ready first,
// and only when all are ready is each renamed over its target. On a
// failure every output is abandoned and every target left as it was: a
// rename that fails after others succeeded puts the targets replaced so far
// back (each existing target gets a second name, ".NAME.XXXXXX", before the
// renames; on a file system without hard links a replaced target stays
// replaced) and removes the new ones. A signal that comes from the first
// second name to the end waits until the targets are all new or all as
// they were (the cleanup's signals are blocked meanwhile).
bool CommitAtomicOutputs(std::span<AtomicOutput> outs, OutputError* error);

// For tests: `hook` is called after each rename of CommitAtomicOutputs
// with the number of outputs renamed so far (null: no hook).
void SetCommitRenameHook(void (*hook)(size_t renamed));

// Unlinks every temporary file still pending. Async-signal-safe.
void RemovePendingOutputs();

// Calls RemovePendingOutputs at exit, and on every signal whose default
// action ends the process (SIGINT, SIGTERM, SIGHUP, SIGXFSZ, SIGALRM, ...,
// the real-time signals) before the signal ends the process as it would
// have: a signal that was ignored stays ignored, and a fault goes on to the
// handler it had before (a sanitizer's report). Call once, early.
void InstallOutputCleanup();

}  // namespace dvitk
