// Test support: run a program as a child process and capture what it does,
// and a self-removing temporary directory.
#pragma once

#include <string>
#include <vector>

#include "dvibuilder.h"

namespace dvitest {

struct RunResult {
  int status = -1;  // exit status, or 128 + signal number when killed by a signal
  std::string out;  // everything the child wrote to stdout (empty when stdoutPath is used)
  std::string err;  // everything the child wrote to stderr
};

// Runs `path` (no PATH search) with `argv`, argv[0] included and passed as
// given, so the child's messages begin with that name. The child's stdin is a
// pipe carrying `input` and then end of file; with `closeStdin` the child
// instead starts with file descriptor 0 closed. stdout and stderr are pipes
// read concurrently with the writing of stdin, so large inputs and outputs
// never deadlock. When `stdoutPath` is given, the child's stdout is that file
// instead (opened for writing, created and truncated if it is a regular
// file; e.g. "/dev/full"). The environment is inherited. If the program
// cannot be executed the result is status 127 with a message on err.
// Throws std::runtime_error when the child cannot be set up at all.
RunResult RunProgram(const std::string& path, const std::vector<std::string>& argv,
                     const Bytes& input = {}, bool closeStdin = false,
                     const char* stdoutPath = nullptr);

// Runs as RunProgram does (standard input empty), but with standard error
// on a pseudo-terminal in raw mode, so that the child finds a terminal there
// (isatty) and `err` holds exactly the bytes it wrote to it.
RunResult RunWithTerminal(const std::string& path, const std::vector<std::string>& argv,
                          const char* stdoutPath = nullptr);

// A fresh directory made with mkdtemp under $TMPDIR (or /tmp); the destructor
// removes it with everything in it.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string File(const std::string& name) const { return path + "/" + name; }
};

}  // namespace dvitest
