// Helpers for the library's unit tests: running a piece of code in a forked
// child (for the calls that end the process or write to the standard error
// descriptor), capturing a descriptor, environment variables, and files as
// bytes.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "stream.h"

namespace unittest {

using ByteVec = std::vector<unsigned char>;

// Exit status of a child whose body returned instead of ending the process.
inline constexpr int kBodyReturned = 77;

struct ChildResult {
  bool exited = false;  // ended through exit (status below)
  int status = -1;      // exit status when exited
  int signal = 0;       // terminating signal otherwise
  std::string out;      // what the child wrote to descriptor 1
  std::string err;      // what the child wrote to descriptor 2

  bool Returned() const { return exited && status == kBodyReturned; }
  bool ExitedWith(int s) const { return exited && status == s; }
  bool KilledBy(int sig) const { return !exited && signal == sig; }
};

// Runs body in a forked child whose descriptors 1 and 2 are pipes. A body that
// returns ends the child with kBodyReturned; exit(), abort() and signals are
// reported as they happened. The child writes no core file.
inline ChildResult RunInChild(const std::function<void()>& body) {
  std::fflush(nullptr);  // nothing buffered may be written twice
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(out[1]);
    close(err[0]);
    close(err[1]);
    body();
    std::fflush(nullptr);
    _exit(kBodyReturned);
  }
  close(out[1]);
  close(err[1]);
  ChildResult r;
  int fds[2] = {out[0], err[0]};
  std::string* sinks[2] = {&r.out, &r.err};
  char buf[4096];
  while (fds[0] >= 0 || fds[1] >= 0) {
    pollfd p[2];
    int map[2];
    int n = 0;
    for (int i = 0; i < 2; ++i)
      if (fds[i] >= 0) {
        p[n] = pollfd{fds[i], POLLIN, 0};
        map[n++] = i;
      }
    if (poll(p, static_cast<nfds_t>(n), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int j = 0; j < n; ++j) {
      if (p[j].revents == 0) continue;
      int i = map[j];
      ssize_t got = read(fds[i], buf, sizeof buf);
      if (got > 0) {
        sinks[i]->append(buf, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(fds[i]);
        fds[i] = -1;
      }
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    r.exited = true;
    r.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    r.signal = WTERMSIG(status);
  }
  return r;
}

// Sets (or with nullopt unsets) an environment variable for the lifetime of
// the object, then restores the old value.
struct ScopedEnv {
  std::string name;
  std::optional<std::string> old;
  ScopedEnv(const char* n, const std::optional<std::string>& value) : name(n) {
    if (const char* v = std::getenv(n)) old = v;
    if (value)
      setenv(n, value->c_str(), 1);
    else
      unsetenv(n);
  }
  ~ScopedEnv() {
    if (old)
      setenv(name.c_str(), old->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
};

// Redirects descriptor 2 into a temporary file for the lifetime of the object;
// Text() returns what was written so far.
struct CaptureStderrFd {
  int saved = -1;
  int file = -1;
  CaptureStderrFd() {
    std::fflush(stderr);
    char name[] = "/tmp/unitcap.XXXXXX";
    file = mkstemp(name);
    if (file < 0) throw std::runtime_error("mkstemp failed");
    unlink(name);
    saved = dup(2);
    dup2(file, 2);
  }
  std::string Text() const {
    std::string s;
    char buf[512];
    off_t at = 0;
    for (;;) {
      ssize_t got = pread(file, buf, sizeof buf, at);
      if (got <= 0) break;
      s.append(buf, static_cast<size_t>(got));
      at += got;
    }
    return s;
  }
  ~CaptureStderrFd() {
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(file);
  }
  CaptureStderrFd(const CaptureStderrFd&) = delete;
  CaptureStderrFd& operator=(const CaptureStderrFd&) = delete;
};

// An input stream over the given bytes (a pipe closed after them); the pipe
// must hold them all, so keep them under its 64 KiB.
inline dvitk::ByteStream* StreamOver(const ByteVec& bytes) {
  int p[2];
  if (pipe(p) != 0) return nullptr;
  if (!bytes.empty() && write(p[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    return nullptr;
  close(p[1]);
  return dvitk::StreamFromDescriptor(p[0], false, true);
}

inline ByteVec ReadFileBytes(const std::string& path) {
  ByteVec data;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) throw std::runtime_error("cannot open " + path);
  unsigned char buf[65536];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + got);
  std::fclose(f);
  return data;
}

inline void WriteFileBytes(const std::string& path, const ByteVec& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error("cannot create " + path);
  if (!data.empty()) std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
}

// Deterministic pseudo-random bytes, so that a misplaced block shows.
inline ByteVec PatternBytes(size_t n, unsigned seed = 1) {
  ByteVec v(n);
  unsigned x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    v[i] = static_cast<unsigned char>(x >> 16);
  }
  return v;
}

}  // namespace unittest
