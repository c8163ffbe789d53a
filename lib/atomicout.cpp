// Output files replaced by rename, and the registry of their temporary files.

#include "atomicout.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "error.h"
#include "fileid.h"

namespace dvitk {

// A pending temporary file. The list is changed only by the program's one
// thread, with every link stored whole, so that a signal handler walking it
// at any moment sees a proper list; an entry is freed only after it has
// left the list.
struct PendingOutput {
  std::atomic<PendingOutput*> next{nullptr};
  PendingOutput* previous = nullptr;  // null for the first; never read by the handler
  char* name = nullptr;
};

namespace {

std::atomic<PendingOutput*> gPending{nullptr};
void (*gCommitRenameHook)(size_t) = nullptr;
static_assert(std::atomic<PendingOutput*>::is_always_lock_free);

// The signals whose default action ends the process, SIGKILL aside (no
// process can catch it): each runs the cleanup before it ends the process.
const int kTerminatingSignals[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

// The signals a process raises on itself by running into a fault. They are
// never blocked (a fault while its signal is blocked ends the process at
// once), and the first four come again, to the action they had before the
// cleanup was installed, when the handler returns to the instruction.
bool IsFaultSignal(int s) {
  return s == SIGSEGV || s == SIGBUS || s == SIGFPE || s == SIGILL || s == SIGTRAP || s == SIGSYS ||
         s == SIGABRT;
}
bool FaultComesAgain(int s) { return s == SIGSEGV || s == SIGBUS || s == SIGFPE || s == SIGILL; }

// Calls visit(signal) for every signal that runs the cleanup: the list and
// the real-time signals.
template <typename Visit>
void ForEachTerminatingSignal(Visit visit) {
  for (int s : kTerminatingSignals) visit(s);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) visit(s);
}

// The terminating signals that may be blocked.
sigset_t BlockableSignals() {
  sigset_t set;
  sigemptyset(&set);
  ForEachTerminatingSignal([&set](int s) {
    if (!IsFaultSignal(s)) sigaddset(&set, s);
  });
  return set;
}

// The actions the cleanup took over from, by signal.
struct sigaction gPrevious[NSIG];

// Blocks the terminating signals (the faults aside) for its lifetime: one
// that comes meanwhile is acted on when the guard ends, once the registry,
// or the targets of a commit, are whole again.
struct CleanupSignalsBlocked {
  sigset_t old;
  CleanupSignalsBlocked() {
    sigset_t set = BlockableSignals();
    sigprocmask(SIG_BLOCK, &set, &old);
  }
  ~CleanupSignalsBlocked() { sigprocmask(SIG_SETMASK, &old, nullptr); }
  CleanupSignalsBlocked(const CleanupSignalsBlocked&) = delete;
  CleanupSignalsBlocked& operator=(const CleanupSignalsBlocked&) = delete;
};

PendingOutput* Register(const std::string& name) {
  auto* entry = new PendingOutput;
  entry->name = new char[name.size() + 1];
  std::memcpy(entry->name, name.c_str(), name.size() + 1);
  PendingOutput* first = gPending.load();
  entry->next.store(first);
  if (first != nullptr) first->previous = entry;
  gPending.store(entry);
  return entry;
}

void Unregister(PendingOutput* entry) {
  if (entry == nullptr) return;
  PendingOutput* next = entry->next.load();
  (entry->previous != nullptr ? entry->previous->next : gPending).store(next);
  if (next != nullptr) next->previous = entry->previous;
  delete[] entry->name;
  delete entry;
}

bool Fail(OutputError* error, int errorNumber, std::string what) {
  error->errorNumber = errorNumber;
  error->what = std::move(what);
  return false;
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Creates ".NAME.XXXXXX" beside target (NAME cut so that the whole fits in
// a file name) with exclusive creation, mode 0600. Returns the open
// descriptor and the name, or -1 with errno set.
int CreateBeside(const std::string& target, std::string* name) {
  size_t slash = target.find_last_of('/');
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  if (base.size() > NAME_MAX - 8) base.resize(NAME_MAX - 8);
  std::string pattern =
      (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + "." + base + ".XXXXXX";
  int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd >= 0) *name = pattern;
  return fd;
}

// A second name for an output's existing target, made before the renames
// of a commit of several outputs so that the target can be put back.
struct Backup {
  std::string name;  // empty when there is none
  PendingOutput* pending = nullptr;
};

Backup LinkBackup(const AtomicOutput& out) {
  Backup b;
  if (out.inPlace || !out.existed) return b;
  for (int attempt = 0; attempt < 10; ++attempt) {
    CleanupSignalsBlocked blocked;
    std::string name;
    int fd = CreateBeside(out.target, &name);
    if (fd < 0) return b;
    close(fd);
    unlink(name.c_str());  // a name nobody took; the link takes it again
    if (link(out.target.c_str(), name.c_str()) == 0) {
      b.name = name;
      b.pending = Register(name);
      return b;
    }
    if (errno != EEXIST) return b;  // no hard links here: no way back
  }
  return b;
}

mode_t CurrentUmask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// Gives the replacement the extended attributes of the file it replaces,
// access control lists (system.posix_acl_access) among them, as far as the
// file system and the process's rights allow: an attribute that cannot be
// read or set is left out, as `cp --preserve=all` leaves it.
void CopyExtendedAttributes(const std::string& from, int to) {
  std::vector<char> names;
  ssize_t size = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {  // the list may grow between the calls
    size = listxattr(from.c_str(), nullptr, 0);
    if (size <= 0) return;
    names.resize(static_cast<size_t>(size));
    size = listxattr(from.c_str(), names.data(), names.size());
    if (size >= 0 || errno != ERANGE) break;
  }
  if (size <= 0) return;
  std::vector<char> value;
  for (size_t at = 0; at < static_cast<size_t>(size); at += std::strlen(names.data() + at) + 1) {
    const char* name = names.data() + at;
    ssize_t length = getxattr(from.c_str(), name, nullptr, 0);
    if (length < 0) continue;
    value.resize(static_cast<size_t>(length) + 1);
    length = getxattr(from.c_str(), name, value.data(), value.size());
    if (length >= 0) (void)fsetxattr(to, name, value.data(), static_cast<size_t>(length), 0);
  }
}

// Makes a finished temporary file what the target will be, and closes it.
bool Finish(AtomicOutput* out, OutputError* error) {
  int fd = out->fd;
  out->fd = -1;
  bool ok = true;
  int failure = 0;
  if (!out->inPlace) {
    if (out->existed && fchown(fd, out->owner, out->group) != 0)
      (void)!fchown(fd, static_cast<uid_t>(-1), out->group);  // the group alone, if allowed
    if (fchmod(fd, out->mode) != 0) {
      ok = false;
      failure = errno;
    }
    if (ok && out->existed) CopyExtendedAttributes(out->target, fd);
  }
  if (close(fd) != 0 && ok) {
    ok = false;
    failure = errno;
  }
  if (!ok) {
    AbandonAtomicOutput(out);
    return Fail(error, failure, "cannot write " + out->name);
  }
  return true;
}

// Renames a finished temporary file over its target.
bool Replace(AtomicOutput* out, OutputError* error) {
  if (out->inPlace) return true;
  if (rename(out->temporary.c_str(), out->target.c_str()) != 0) {
    int failure = errno;
    AbandonAtomicOutput(out);
    return Fail(error, failure, "cannot replace " + out->name);
  }
  Unregister(out->pending);
  out->pending = nullptr;
  out->temporary.clear();
  return true;
}

void CleanupOnSignal(int signal, siginfo_t* info, void*) {
  const int saved = errno;
  RemovePendingOutputs();
  // The action the signal had before takes over again: the default one,
  // which ends the process, or a handler of the runtime's (a sanitizer's
  // report of a fault).
  sigaction(signal, &gPrevious[signal], nullptr);
  errno = saved;
  // A fault the process ran into comes again when this handler returns to
  // the instruction; any other signal is raised again, to be acted on as
  // soon as the handler returns (it is blocked until then).
  if (FaultComesAgain(signal) && info != nullptr && info->si_code > 0) return;
  raise(signal);
}

void CleanupAtExit() { RemovePendingOutputs(); }

}  // namespace

std::string FormatOutputError(const OutputError& error) {
  const char* text = SystemErrorText(error.errorNumber);
  return error.what + ": " + (text != nullptr ? text : "Unknown error " + std::to_string(error.errorNumber));
}

bool OpenAtomicOutput(const char* name, AtomicOutput* out, OutputError* error) {
  AtomicOutput o;
  o.name = name;
  o.target = name;
  if (!FollowLinks(&o.target)) return Fail(error, errno, "cannot write " + o.name);
  struct stat st;
  if (stat(o.target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Fail(error, EISDIR, "cannot write " + o.name);
    o.existed = true;
    o.inPlace = !S_ISREG(st.st_mode);
    o.mode = st.st_mode & 07777;
    o.owner = st.st_uid;
    o.group = st.st_gid;
    if (faccessat(AT_FDCWD, o.target.c_str(), W_OK, AT_EACCESS) != 0)
      return Fail(error, errno, "cannot write " + o.name);
  } else if (errno != ENOENT) {
    return Fail(error, errno, "cannot write " + o.name);
  } else {
    o.mode = 0666 & ~CurrentUmask();
  }

  if (o.inPlace) {
    o.fd = open(o.target.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
    if (o.fd < 0) return Fail(error, errno, "cannot write " + o.name);
    *out = std::move(o);
    return true;
  }

  {
    CleanupSignalsBlocked blocked;  // the file is listed before a signal can end the process
    o.fd = CreateBeside(o.target, &o.temporary);
    if (o.fd < 0) return Fail(error, errno, "cannot create a file in directory " + DirectoryOf(o.target));
    o.pending = Register(o.temporary);
  }
  *out = std::move(o);
  return true;
}

bool CommitAtomicOutput(AtomicOutput* out, OutputError* error) {
  return Finish(out, error) && Replace(out, error);
}

void AbandonAtomicOutput(AtomicOutput* out) {
  if (out->fd >= 0) close(out->fd);
  out->fd = -1;
  if (!out->temporary.empty()) unlink(out->temporary.c_str());
  Unregister(out->pending);
  out->pending = nullptr;
  out->temporary.clear();
}

bool CommitAtomicOutputs(std::span<AtomicOutput> outs, OutputError* error) {
  bool ok = true;
  for (AtomicOutput& out : outs)
    if (ok && !Finish(&out, error)) ok = false;
  // From the first second name to the last removed, a signal waits: the
  // targets are all new, or all as they were, before it ends the process.
  CleanupSignalsBlocked blocked;
  std::vector<Backup> backups(outs.size());
  for (size_t i = 0; ok && i < outs.size(); ++i) backups[i] = LinkBackup(outs[i]);
  size_t replaced = 0;
  while (ok && replaced < outs.size()) {
    if (Replace(&outs[replaced], error)) {
      ++replaced;
      if (gCommitRenameHook != nullptr) gCommitRenameHook(replaced);
    } else {
      ok = false;
    }
  }
  if (!ok) {
    // Put back the targets replaced so far; remove the ones that are new.
    for (size_t i = 0; i < replaced; ++i) {
      if (!backups[i].name.empty()) {
        if (rename(backups[i].name.c_str(), outs[i].target.c_str()) == 0) backups[i].name.clear();
      } else if (!outs[i].existed) {
        unlink(outs[i].target.c_str());
      }
    }
    for (AtomicOutput& out : outs) AbandonAtomicOutput(&out);
  }
  for (Backup& b : backups) {
    if (!b.name.empty()) unlink(b.name.c_str());
    Unregister(b.pending);
  }
  return ok;
}

void SetCommitRenameHook(void (*hook)(size_t renamed)) { gCommitRenameHook = hook; }

void RemovePendingOutputs() {
  for (PendingOutput* p = gPending.load(); p != nullptr; p = p->next.load()) unlink(p->name);
}

void InstallOutputCleanup() {
  std::atexit(CleanupAtExit);
  const sigset_t blockable = BlockableSignals();
  ForEachTerminatingSignal([&blockable](int s) {
    struct sigaction old;
    if (sigaction(s, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) return;
    gPrevious[s] = old;
    struct sigaction act {};
    act.sa_sigaction = CleanupOnSignal;
    act.sa_mask = blockable;
    act.sa_flags = SA_SIGINFO;
    sigaction(s, &act, nullptr);
  });
}

}  // namespace dvitk
