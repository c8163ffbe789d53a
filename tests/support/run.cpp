/*
 * Runs a program as a child with fork and execv, its standard input a pipe (or closed), its
 * standard output a pipe or a file, and its standard error a pipe or a raw pseudo-terminal. One
 * thread pumps all three with poll until each has closed, then reaps the child and turns its wait
 * status into a number. Fds owns every descriptor, so a throw at any step closes them all.
 * SigpipeBlock holds SIGPIPE blocked for the whole run. RunProgram and RunWithTerminal only choose
 * Run's arguments, and TempDir makes a mkdtemp directory and deletes its tree.
 */
#include "run.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace dvitest {
namespace {

// Reads errno as it is at the call, so it has to come straight after the failing call, before
// anything else can overwrite errno.
[[noreturn]] void Throw(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Setting -1 lets a descriptor be closed more than once without harm; the destructor and the poll
// loop both rely on -1 meaning "no longer open".
void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Pipes and the stdout file, closed on every way out of RunProgram.
struct Fds {
  // pipe2 puts the reading end at [0] and the writing end at [1]. For a terminal, err[0] holds the
  // master and err[1] the slave, so the rest of Run treats both cases alike.
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  int outFile = -1;
  ~Fds() {
    for (int* p : {in, out, err}) {
      CloseFd(p[0]);
      CloseFd(p[1]);
    }
    CloseFd(outFile);
  }
};

// Writes to the child's stdin could raise SIGPIPE in the test process when the
// child exits without reading everything; keep it blocked in this thread while
// the child runs and swallow any that arrived.
struct SigpipeBlock {
  sigset_t old{};
  // True when a SIGPIPE was already pending before the block. The destructor then leaves it
  // pending, so it is delivered as it would have been, instead of being swallowed with the ones
  // this run raised.
  bool wasPending = false;
  SigpipeBlock() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    // Only this thread's mask changes. The old mask is saved so the destructor can restore it
    // exactly.
    pthread_sigmask(SIG_BLOCK, &set, &old);
    sigset_t pending;
    sigpending(&pending);
    wasPending = sigismember(&pending, SIGPIPE) == 1;
  }
  ~SigpipeBlock() {
    if (!wasPending) {
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, SIGPIPE);
      timespec zero{0, 0};
      // sigtimedwait with a zero timeout takes one pending SIGPIPE per call and returns -1 once
      // none is left. Draining them before unmasking matters: under the default action, a pending
      // SIGPIPE delivered on unmask would kill the test process.
      while (sigtimedwait(&set, nullptr, &zero) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
};

// Used only in the child after a failed exec, where nothing can be reported. It retries on EINTR,
// resumes after partial writes, and stops silently on an error or a zero-length write.
void WriteAll(int fd, const char* s, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, s, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    s += w;
    n -= static_cast<size_t>(w);
  }
}

// A pseudo-terminal in raw mode: the master's descriptor, and the slave's
// in `err[1]`, where a pipe's writing end would be.
int OpenTerminal(Fds& fds) {
  // O_NOCTTY keeps the test process from taking the terminal as its controlling terminal.
  // O_CLOEXEC closes these originals on exec, so the child keeps only its dup2 copy on descriptor
  // 2.
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) Throw("posix_openpt");
  fds.err[0] = master;
  if (grantpt(master) != 0 || unlockpt(master) != 0) Throw("grantpt");
  const char* name = ptsname(master);
  if (name == nullptr) Throw("ptsname");
  fds.err[1] = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fds.err[1] < 0) Throw(std::string("open ") + name);
  termios mode;
  if (tcgetattr(fds.err[1], &mode) != 0) Throw("tcgetattr");
  // Raw mode turns off echo and output processing such as "\n" becoming "\r\n", so the bytes read
  // from the master are exactly the bytes the child wrote.
  cfmakeraw(&mode);
  if (tcsetattr(fds.err[1], TCSANOW, &mode) != 0) Throw("tcsetattr");
  return master;
}

RunResult Run(const std::string& path, const std::vector<std::string>& argv, const Bytes& input,
              bool closeStdin, const char* stdoutPath, bool terminal) {
  // execv needs a name at argv[0]. args points into the caller's strings, which stay alive in the
  // child until exec replaces it; the const_cast only fits execv's prototype.
  if (argv.empty()) throw std::invalid_argument("RunProgram needs argv[0]");
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // Built before fork so the child does not have to allocate between fork and exec.
  const std::string execFailed = argv[0] + ": cannot execute " + path + ": errno ";

  Fds fds;
  // Close-on-exec matters here: if the child kept an original writing end of the stdout or stderr
  // pipe, the parent's read would never see end of file.
  if (!closeStdin && pipe2(fds.in, O_CLOEXEC) != 0) Throw("pipe");
  if (terminal)
    OpenTerminal(fds);
  else if (pipe2(fds.err, O_CLOEXEC) != 0)
    Throw("pipe");
  if (stdoutPath) {
    // Mode 0644 is only used when the file is created; O_TRUNC empties an existing regular file.
    fds.outFile = open(stdoutPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fds.outFile < 0) Throw(std::string("open ") + stdoutPath);
  } else if (pipe2(fds.out, O_CLOEXEC) != 0) {
    Throw("pipe");
  }

  // Blocked before fork, so there is no window in which the child can exist while SIGPIPE is still
  // unblocked in this thread. The child inherits this mask, which is why it resets it.
  SigpipeBlock sigpipe;
  pid_t pid = fork();
  if (pid < 0) Throw("fork");
  if (pid == 0) {
    // Child: only async-signal-safe calls from here to exec.
    signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    // A blocked mask also survives exec, so the child unblocks everything.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    int outFd = stdoutPath ? fds.outFile : fds.out[1];
    // dup2 clears close-on-exec on the copies.
    if (closeStdin) {
      // With descriptor 0 closed, the child's reads fail with EBADF; the runner's "stdin closed"
      // test expects "Bad file descriptor" on err.
      close(0);
    } else if (dup2(fds.in[0], 0) < 0) {
      _exit(127);
    }
    // dup2 onto 1 and 2 replaces whatever those descriptors held before.
    if (dup2(outFd, 1) < 0 || dup2(fds.err[1], 2) < 0) _exit(127);
    execv(path.c_str(), args.data());
    // errno in decimal (strerror is not async-signal-safe).
    char num[16];
    // Digits are written backwards from the end, after the trailing newline. The second loop
    // condition forces one pass even when errno is 0, which gives "0\n". For example, errno 13
    // gives '3' then '1', so "13\n" is written from num + n.
    int n = sizeof num;
    num[--n] = '\n';
    for (unsigned e = static_cast<unsigned>(errno); e > 0 || n == static_cast<int>(sizeof num) - 1; e /= 10)
      num[--n] = static_cast<char>('0' + e % 10);
    WriteAll(2, execFailed.data(), execFailed.size());
    WriteAll(2, num + n, sizeof num - static_cast<size_t>(n));
    _exit(127);
  }

  // Parent: keep only our ends.
  CloseFd(fds.in[0]);
  // The parent has to drop its copies of the child's ends. Otherwise read would never return 0,
  // and a terminal master would never give EIO, when the child exits, and the loop would not end.
  CloseFd(fds.out[1]);
  CloseFd(fds.err[1]);
  CloseFd(fds.outFile);
  size_t inPos = 0;
  if (fds.in[1] >= 0) {
    // With no input, stdin is closed at once and the child sees end of file. Otherwise the pipe is
    // made non-blocking: a blocking write into a full pipe would stall the loop while the child
    // sits waiting for its stdout to be drained.
    if (input.empty())
      CloseFd(fds.in[1]);
    else
      fcntl(fds.in[1], F_SETFL, fcntl(fds.in[1], F_GETFL) | O_NONBLOCK);
  }

  RunResult r;
  char buf[65536];
  // The loop runs until all three descriptors have been closed; the poll timeout is -1, so it
  // waits as long as it takes.
  while (fds.in[1] >= 0 || fds.out[0] >= 0 || fds.err[0] >= 0) {
    pollfd p[3];
    int n = 0;
    int* slot[3];
    // slot records the address of the Fds member itself. A CloseFd inside the loop then sets that
    // member to -1, which drops it from the next round, and add skips descriptors that are already
    // closed.
    auto add = [&](int& fd, short events) {
      if (fd < 0) return;
      p[n] = pollfd{fd, events, 0};
      slot[n++] = &fd;
    };
    add(fds.in[1], POLLOUT);
    add(fds.out[0], POLLIN);
    add(fds.err[0], POLLIN);
    if (poll(p, static_cast<nfds_t>(n), -1) < 0) {
      if (errno == EINTR) continue;
      Throw("poll");
    }
    for (int i = 0; i < n; ++i) {
      if (p[i].revents == 0) continue;
      int& fd = *slot[i];
      if (&fd == &fds.in[1]) {
        // POLLERR or POLLHUP can also wake this slot after the child has closed its stdin. The
        // write then fails with EPIPE rather than raising a fatal SIGPIPE, because the signal is
        // held blocked.
        ssize_t w = write(fd, input.data() + inPos, input.size() - inPos);
        if (w > 0) inPos += static_cast<size_t>(w);
        // The child closed its stdin early (EPIPE) or took everything.
        if ((w < 0 && errno != EAGAIN && errno != EINTR) || inPos == input.size()) CloseFd(fd);
      } else {
        // A read of 0 means end of file; any error other than EAGAIN or EINTR also closes the
        // stream.
        ssize_t got = read(fd, buf, sizeof buf);
        if (got > 0)
          (&fd == &fds.out[0] ? r.out : r.err).append(buf, static_cast<size_t>(got));
        else if (got == 0 || (errno != EAGAIN && errno != EINTR))
          CloseFd(fd);  // a terminal's master reads EIO once the child has closed its end
      }
    }
  }

  int status = 0;
  // The child is reaped only after its streams are closed, and the wait is retried on EINTR.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) Throw("waitpid");
  }
  // status stays -1 if the child neither exited nor was killed. A kill maps as shells report it:
  // SIGTERM (15) gives 143.
  if (WIFEXITED(status))
    r.status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    r.status = 128 + WTERMSIG(status);
  return r;
}

}  // namespace

RunResult RunProgram(const std::string& path, const std::vector<std::string>& argv,
                     const Bytes& input, bool closeStdin, const char* stdoutPath) {
  return Run(path, argv, input, closeStdin, stdoutPath, false);
}

RunResult RunWithTerminal(const std::string& path, const std::vector<std::string>& argv,
                          const char* stdoutPath) {
  return Run(path, argv, {}, false, stdoutPath, true);
}

TempDir::TempDir() {
  // An empty TMPDIR counts as unset, as does a missing one.
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/dvitest.XXXXXX";
  // mkdtemp replaces the six X's in place, which works because the string's data() is writable.
  if (!mkdtemp(templ.data())) Throw("mkdtemp " + templ);
  path = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing; a failure to remove is ignored.
  std::filesystem::remove_all(path, ec);
}

}  // namespace dvitest
