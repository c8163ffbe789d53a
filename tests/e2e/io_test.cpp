// End-to-end tests of the two ways the tools read their inputs
// (docs/architecture.md): each tool maps its input exactly when the I/O path
// of the run says so, an input cut short while a tool is reading it ends the
// run with the tool's complaint on either path, and standard input that is
// a file is left where reading would have left it.
//
// A tool is caught in the middle of its run by writing into a FIFO the test
// holds and does not read: once the FIFO is full and the tool asleep, its
// maps are in /proc/PID/maps and its input can be cut under it.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "dvibuilder.h"
#include "inputmap.h"
#include "run.h"
#include "stream.h"

namespace {

using dvitest::Bytes;
using dvitest::DviBuilder;
using dvitest::TempDir;

// A DVI file of about `size` bytes: pages of characters in one font, with
// push and pop.
DviBuilder BigDviBuilder(size_t size) {
  DviBuilder b;
  b.Pre(25400000, 473628672, 1000, " io");
  b.FntDef(0, 0x1234u, 655360, 655360, "", "cmr10");
  for (int32_t page = 1; b.bytes.size() < size; ++page) {
    b.Bop({page});
    b.Fnt(0);
    for (int line = 0; line < 400; ++line) {
      b.Push();
      for (int c = 0; c < 60; ++c) b.Char('a' + (line + c) % 26);
      b.Pop();
      b.Down(786432, 3);
    }
    b.Eop();
  }
  b.Post();
  return b;
}

Bytes BigDvi(size_t size) { return BigDviBuilder(size).bytes; }

// Whether the run maps an input of `size` bytes: the variable, else the build.
bool ExpectMapped(int64_t size) {
  const char* env = std::getenv("DVITK_IO");
  std::string path = LEAF_IO;
  if (path != "read" && env != nullptr && (std::string(env) == "read" || std::string(env) == "map")) path = env;
  if (path == "read") return false;
  return path == "map" || size >= dvitk::kMapMinimumBytes;
}

// A tool writing into a FIFO nobody reads yet.
struct CaughtRun {
  pid_t pid = -1;
  int fifo = -1;  // the read end
  int err = -1;   // the tool's standard error
};

// Starts `argv` (argv[0] as given) on program `path` with standard input
// from `stdinPath` (null: /dev/null) and standard output on `fifoPath`
// (which it may also be given by name), and waits until it is asleep with
// the FIFO full.
CaughtRun Catch(const char* path, const std::vector<std::string>& argv, const char* stdinPath,
                const std::string& fifoPath) {
  CaughtRun r;
  if (mkfifo(fifoPath.c_str(), 0600) != 0 && errno != EEXIST) ADD_FAILURE() << "mkfifo";
  r.fifo = open(fifoPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  const int writeEnd = open(fifoPath.c_str(), O_WRONLY | O_CLOEXEC);
  fcntl(r.fifo, F_SETFL, 0);
  int err[2];
  if (pipe2(err, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe";
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  r.pid = fork();
  if (r.pid == 0) {
    const int in = open(stdinPath != nullptr ? stdinPath : "/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(writeEnd, 1);
    dup2(err[1], 2);
    execv(path, args.data());
    _exit(127);
  }
  close(writeEnd);
  close(err[1]);
  r.err = err[0];
  const int capacity = fcntl(r.fifo, F_GETPIPE_SZ);
  for (int tries = 0; tries < 3000; ++tries) {
    int held = 0;
    ioctl(r.fifo, FIONREAD, &held);
    std::ifstream stat("/proc/" + std::to_string(r.pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    const char state = close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
    if (held >= capacity && state == 'S') return r;
    if (state == 'Z' || state == '?') break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "the tool did not block on its output";
  return r;
}

// True when the tool has `file` mapped.
bool Maps(const CaughtRun& r, const std::string& file) {
  std::ifstream maps("/proc/" + std::to_string(r.pid) + "/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.size() >= file.size() && line.compare(line.size() - file.size(), file.size(), file) == 0) return true;
  return false;
}

// Reads the FIFO and the standard error to their ends; the exit status.
int Finish(CaughtRun& r, std::string* err) {
  std::thread drain([fd = r.fifo] {
    char buf[65536];
    while (read(fd, buf, sizeof buf) > 0) {
    }
  });
  char buf[4096];
  for (ssize_t n; (n = read(r.err, buf, sizeof buf)) > 0;) err->append(buf, static_cast<size_t>(n));
  drain.join();
  close(r.fifo);
  close(r.err);
  int status = 0;
  waitpid(r.pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct ToolCase {
  const char* name;
  const char* path;
  std::vector<std::string> args;  // IN: the input, OUT: the FIFO
  bool fromStdin;                 // the input is standard input
  const char* cutMessage;         // standard error once the input is cut (IN: its name)
};

std::vector<ToolCase> Cases() {
  const char* pickEnd = "leafpick: unexpected end of file in DVI file\nleafpick: (are you sure IN is a DVI file?)\n";
  return {
      {"PickByName", LEAFPICK_PATH, {"leafpick", "-s", "*", "IN"}, false, pickEnd},
      {"PickFromStdin", LEAFPICK_PATH, {"leafpick", "-s", "*"}, true,
       "leafpick: unexpected end of file in DVI file\nleafpick: (are you sure `stdin' is a DVI file?)\n"},
      {"Join", LEAFJOIN_PATH, {"leafjoin", "-o", "OUT", "IN"}, false,
       "leafjoin: unexpected end of file in DVI file\nleafjoin: (are you sure IN is a DVI file?)\n"},
      {"LeafPages", LEAF_PATH, {"leaf", "pages", "IN", "all", "-o", "-"}, false,
       "leaf pages: IN changed while it was read\n"},
      {"LeafPagesBackwards", LEAF_PATH, {"leaf", "pages", "IN", "last-1", "-o", "-"}, false,
       "leaf pages: IN changed while it was read\n"},
  };
}

std::vector<std::string> Args(const ToolCase& c, const std::string& in, const std::string& fifo) {
  std::vector<std::string> args;
  for (const std::string& a : c.args) args.push_back(a == "IN" ? in : a == "OUT" ? fifo : a);
  return args;
}

std::string Replace(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
  return s;
}

// Each tool maps its input exactly when the run's I/O path says so, and
// finishes with the same output either way (the rest of the suite compares
// outputs; here, only that the run ends well).
TEST(IoPaths, EachToolMapsItsInputWhenThePathSaysSo) {
  const Bytes input = BigDvi(4 << 20);
  for (const ToolCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string in = dir.File("in.dvi"), fifo = dir.File("out");
    dvitest::WriteFileBytes(in, input);
    CaughtRun r = Catch(c.path, Args(c, in, fifo), c.fromStdin ? in.c_str() : nullptr, fifo);
    EXPECT_EQ(Maps(r, in), ExpectMapped(static_cast<int64_t>(input.size())));
    std::string err;
    EXPECT_EQ(Finish(r, &err), 0) << err;
  }
}

// An input cut to nothing while a tool is in the middle of it: the tool's
// complaint for an input that ends early, exit 1, on either path (a read
// meets the end, a map loses its pages).
TEST(IoPaths, AnInputCutWhileAToolReadsItEndsTheRunWithTheToolsComplaint) {
  const Bytes input = BigDvi(4 << 20);
  for (const ToolCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string in = dir.File("in.dvi"), fifo = dir.File("out");
    dvitest::WriteFileBytes(in, input);
    CaughtRun r = Catch(c.path, Args(c, in, fifo), c.fromStdin ? in.c_str() : nullptr, fifo);
    ASSERT_EQ(truncate(in.c_str(), 0), 0);
    std::string err;
    EXPECT_EQ(Finish(r, &err), 1);
    EXPECT_EQ(err, Replace(c.cutMessage, "IN", in));
  }
}

// Standard input that is a file is left where reading it would have left
// it, for the command after the tool: after the buffer that holds the end of
// the postamble's fields leafpick reads (here with a megabyte of other bytes
// after the DVI file), on both paths.
TEST(IoPaths, StandardInputIsLeftWhereReadingLeavesIt) {
  TempDir dir;
  DviBuilder b = BigDviBuilder(3 << 19);
  const int64_t postEnd = b.postOffset + 27;  // post p num den mag l u s
  Bytes input = b.bytes;
  input.resize(input.size() + (1 << 20), 223);
  const std::string in = dir.File("in.dvi");
  dvitest::WriteFileBytes(in, input);
  const int64_t buffer = static_cast<int64_t>(dvitk::kStreamBufferSize);
  const int64_t left = static_cast<int64_t>(input.size()) - (postEnd + buffer - 1) / buffer * buffer;
  ASSERT_GT(left, 0);
  for (const char* io : {"read", "map"}) {
    SCOPED_TRACE(io);
    // One open file description for both commands: the second reads on
    // from where the first left it.
    dvitest::RunResult r = dvitest::RunProgram(
        "/bin/sh", {"sh", "-c", "{ DVITK_IO=" + std::string(io) + " \"$1\" -s =1 >/dev/null; wc -c; } <\"$2\"",
                    "sh", LEAFPICK_PATH, in});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(std::stoll(r.out), left);
  }
}

}  // namespace
