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
#include <unistd.h>
#include <vector>

#include "error.h"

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
static_assert(std::atomic<PendingOutput*>::is_always_lock_free);

// Signals that end the process and must not find a temporary file unlisted.
const int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Blocks the cleanup signals for its lifetime.
struct CleanupSignalsBlocked {
  sigset_t old;
  CleanupSignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kCleanupSignals) sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, &old);
  }
  ~CleanupSignalsBlocked() { sigprocmask(SIG_SETMASK, &old, nullptr); }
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

// Follows `path` through symbolic links to the file they lead to (which
// may not exist). False with errno set on a loop or an unreadable link.
bool FollowLinks(std::string* path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(path->c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
    ssize_t n = readlink(path->c_str(), link.data(), link.size());
    if (n < 0) return false;
    if (static_cast<size_t>(n) >= link.size()) {  // changed under us: read again
      --hops;
      continue;
    }
    link.resize(static_cast<size_t>(n));
    if (!link.empty() && link[0] != '/' && path->find('/') != std::string::npos)
      link = DirectoryOf(*path) + "/" + link;
    *path = link;
  }
  errno = ELOOP;
  return false;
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

void CleanupOnSignal(int signal) {
  int saved = errno;
  RemovePendingOutputs();
  errno = saved;
  // The handler was installed with SA_RESETHAND: the signal, raised again,
  // ends the process once this handler returns.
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
  std::vector<Backup> backups(outs.size());
  for (size_t i = 0; ok && i < outs.size(); ++i) backups[i] = LinkBackup(outs[i]);
  size_t replaced = 0;
  while (ok && replaced < outs.size()) {
    if (Replace(&outs[replaced], error))
      ++replaced;
    else
      ok = false;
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

void RemovePendingOutputs() {
  for (PendingOutput* p = gPending.load(); p != nullptr; p = p->next.load()) unlink(p->name);
}

void InstallOutputCleanup() {
  std::atexit(CleanupAtExit);
  for (int s : kCleanupSignals) {
    struct sigaction old;
    if (sigaction(s, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction act {};
    act.sa_handler = CleanupOnSignal;
    sigemptyset(&act.sa_mask);
    for (int t : kCleanupSignals) sigaddset(&act.sa_mask, t);
    act.sa_flags = SA_RESETHAND;
    sigaction(s, &act, nullptr);
  }
}

}  // namespace dvitk
