// Runs the tools over DVI inputs and checks what the robustness contract
// promises, whatever the input:
//   - every run ends on its own with exit status 0, 1 or 2: no signal, no
//     sanitizer report, no hang (timeout), no runaway memory (peak RSS);
//   - a status other than 0 comes with a message on standard error;
//   - exit 0 (and leafjoin's 2, which also finishes the output) means an
//     output whose frame is sound (dviframe.h);
//   - leaf reads its inputs whole before it writes: exit 1 or 2 leaves no
//     output at all;
//   - leaf pages -n (a dry run) ends with the exit status of the same run
//     without -n;
//   - leaf split never writes two parts to one file: parts whose names lead
//     to the same file are refused, and no temporary file is left;
//   - a valid input (tests/support/dvicheck.h) gives exit 0 and a valid
//     output where the arguments can give one;
//   - leafinfo, in each of its modes: its JSON output always parses
//     (jsoncheck.h), and --check never calls valid a file that the
//     independent checker rejects, nor invalid one that it accepts.
//
//   toolcheck [--tools=NAME,...] PROGRAMS PATH...   (files, or directories of files)
//
// PROGRAMS is a build's programs.txt (one line per program: its name, a
// space, the path of its binary); the tools are taken from there, and a
// program of the list that has no cases here is named on standard error.
// --tools runs the cases of the tools named only (the tests run leafinfo's
// apart from the copiers', so that the two halves share the machine's cores).
//
// Used by the tests on the kept corpora and on AFL++'s queues after a
// fuzzing run (fuzz/README.md). Exit status 1 when any run broke a promise.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dvicheck.h"
#include "dviframe.h"
#include "jsoncheck.h"

namespace {

struct Outcome {
  int status = -1;  // exit status, or -1 for a signal
  int signal = 0;
  bool timedOut = false;
  long peakKiB = 0;
  std::string err;
};

constexpr int kTimeoutSeconds = 30;
constexpr long kMemoryLimitKiB = 1024 * 1024;  // far above what any small input needs
constexpr size_t kErrKept = 1 << 16;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Runs args; standard input from inPath and standard output to outPath
// when given, else /dev/null.
Outcome Run(const std::vector<std::string>& args, const char* inPath, const char* outPath) {
  int errPipe[2];
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    std::perror("pipe");
    std::exit(3);
  }
  pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    std::exit(3);
  }
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    int in = inPath != nullptr ? open(inPath, O_RDONLY) : null;
    int out = outPath != nullptr ? open(outPath, O_WRONLY | O_CREAT | O_TRUNC, 0666) : null;
    if (in < 0 || out < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(errPipe[1], 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(errPipe[1]);
  Outcome o;
  const int64_t deadline = NowMs() + kTimeoutSeconds * 1000;
  char buf[4096];
  for (;;) {
    int64_t left = deadline - NowMs();
    if (left <= 0) {
      o.timedOut = true;
      break;
    }
    pollfd p{errPipe[0], POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 1000)));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) continue;
    ssize_t n = read(errPipe[0], buf, sizeof buf);
    if (n <= 0) break;
    if (o.err.size() < kErrKept) o.err.append(buf, static_cast<size_t>(n));
  }
  close(errPipe[0]);
  int status = 0;
  rusage usage{};
  for (;;) {
    pid_t w = wait4(pid, &status, o.timedOut ? 0 : WNOHANG, &usage);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) {
      std::perror("wait4");
      std::exit(3);
    }
    if (!o.timedOut && NowMs() >= deadline) o.timedOut = true;
    if (o.timedOut) {
      kill(pid, SIGKILL);
      continue;
    }
    timespec pause{0, 1000000};
    nanosleep(&pause, nullptr);
  }
  o.peakKiB = usage.ru_maxrss;
  if (WIFEXITED(status)) o.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) o.signal = WTERMSIG(status);
  return o;
}

dvitest::Bytes ReadAll(const std::string& path) {
  dvitest::Bytes b;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return b;
  unsigned char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) b.insert(b.end(), buf, buf + n);
  std::fclose(f);
  return b;
}

enum class Tool { kPick, kJoin, kInfo, kLeaf };
const char* const kToolNames[] = {"leafpick", "leafjoin", "leafinfo", "leaf"};

// leafinfo's modes: what its standard output (OUT) and exit status promise.
enum InfoMode { kText = 0, kJson = 1, kCheck = 2 };

struct Case {
  Tool tool;
  std::vector<std::string> args;   // IN and OUT stand for the input and output, PARTS for a
                                   // directory holding the directories 1 to 64 (and nothing else)
  bool validGivesValid;            // a valid input must give exit 0 (and a valid output)
  bool stdio = false;              // the input on standard input, the output on standard output
  int info = kText;                // leafinfo: kJson, kCheck or both
  bool dryRun = false;             // leaf: the run with -n in place of -o OUT ends the same way
  bool collidingParts = false;     // leaf split: every part's name leads to PARTS/part.dvi
};

// The directories a colliding split's part names pass through.
constexpr int kPartDirectories = 64;

const Case kCases[] = {
    {Tool::kPick, {"-s", "*", "IN", "OUT"}, true},
    {Tool::kPick, {"2:3,odd", "=1", "IN", "OUT"}, false},
    {Tool::kPick, {"-s", "-i", "IN", "-o", "OUT", "_1:1", ".2", "even"}, false},
    {Tool::kPick, {"-s", "1:", "=2:3"}, false, true},
    {Tool::kJoin, {"-o", "OUT", "IN"}, true},
    {Tool::kJoin, {"-m", "2000", "-o", "OUT", "IN", "IN"}, false},
    {Tool::kJoin, {"-o", "OUT", "IN", "/nonexistent/leaf-input.dvi", "IN"}, false},
    // leafinfo's standard output goes to OUT in every mode.
    {Tool::kInfo, {"IN"}, true},
    {Tool::kInfo, {"-p", "-f", "-w", "2:3,odd", "-w", "=1", "IN"}, true},
    {Tool::kInfo, {"-d", "IN"}, true},
    {Tool::kInfo, {"-c", "IN"}, true, false, kCheck},
    {Tool::kInfo, {"-j", "IN"}, true, false, kJson},
    {Tool::kInfo, {"-j", "-c", "-p", "-f", "-w", "_1:1,even"}, true, true, kJson | kCheck},
    // leaf: pages reversed, repeated, blank, by run; join with page lists;
    // pages as they stand (--verbatim).
    {Tool::kLeaf, {"pages", "IN", "all", "-o", "OUT"}, true, false, kText, true},
    {Tool::kLeaf, {"pages", "IN", "last-1,blank,1,@r1[=1],x2", "--booklet", "-o", "OUT"}, false, false, kText, true},
    {Tool::kLeaf, {"join", "-o", "OUT", "IN", "-p", "r1,1:even", "IN"}, true},
    {Tool::kLeaf, {"pages", "-", "r2-last:odd,[_1-5]", "--pad-to=3"}, false, true, kText, true},
    // Parts 1, 2, ... named PARTS/1/../part.dvi, PARTS/2/../part.dvi, ...: one file.
    {Tool::kLeaf, {"split", "IN", "--every", "1", "-o", "PARTS/%d/../part.dvi"}, false, false, kText, false, true},
    {Tool::kLeaf, {"pages", "IN", "r1,1,blank,r1", "--verbatim", "-o", "OUT"}, true, false, kText, true},
};

std::string Describe(const Case& c) {
  std::string s = kToolNames[static_cast<int>(c.tool)];
  for (const std::string& a : c.args) s += " " + a;
  if (c.stdio) return s + " <IN >OUT";
  return c.tool == Tool::kInfo ? s + " >OUT" : s;
}

// The names in a directory, sorted.
std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// What is wrong with a split whose parts all lead to PARTS/part.dvi, or "":
// only an input of one page may succeed, and every run leaves nothing in
// PARTS but its directories and, on success, part.dvi. `pages` is the
// input's page count, or -1 when the checker rejects it.
std::string JudgeCollidingParts(const Outcome& o, const std::string& parts, int64_t pages) {
  std::vector<std::string> left = Listing(parts);
  std::erase_if(left, [](const std::string& name) {
    char* end = nullptr;
    const long k = std::strtol(name.c_str(), &end, 10);
    return *end == '\0' && k >= 1 && k <= kPartDirectories;
  });
  if (o.status == 0) {
    if (pages > 1) return "exit 0, but parts 1 and 2 of " + std::to_string(pages) + " lead to one file";
    if (left != std::vector<std::string>{"part.dvi"}) return "exit 0, and PARTS holds " + std::to_string(left.size()) + " files";
    const std::string frame = fuzz::CheckFrame(ReadAll(parts + "/part.dvi"), true);
    return frame.empty() ? "" : "exit 0 but the part's frame is broken: " + frame;
  }
  if (!left.empty()) return "exit " + std::to_string(o.status) + ", and PARTS holds " + left[0];
  return "";
}

// What is wrong with one run, or "". `plainFault` and `variantFault` are
// the independent checker's verdicts on the input ("" for valid) as plain
// DVI (leafpick's and leafjoin's) and as any variant (leaf's and
// leafinfo's: pTeX's DVI, XeTeX's XDV).
std::string Judge(const Case& c, const Outcome& o, const std::string& outPath, const std::string& plainFault,
                  const std::string& variantFault) {
  const bool variants = c.tool == Tool::kInfo || c.tool == Tool::kLeaf;
  const std::string& inputFault = variants ? variantFault : plainFault;
  const bool inputValid = inputFault.empty();
  if (o.timedOut) return "no end within " + std::to_string(kTimeoutSeconds) + " s";
  if (o.signal != 0) return "killed by signal " + std::to_string(o.signal);
  if (o.err.find("Sanitizer") != std::string::npos || o.err.find("runtime error:") != std::string::npos)
    return "sanitizer report";
  if (o.status < 0 || o.status > 2) return "exit status " + std::to_string(o.status);
  if (o.peakKiB > kMemoryLimitKiB) return "peak memory " + std::to_string(o.peakKiB) + " KiB";
  if (c.collidingParts)  // its output is PARTS/part.dvi: JudgeCollidingParts
    return o.status != 0 && o.err.empty() ? "exit status " + std::to_string(o.status) + " without a message" : "";
  dvitest::Bytes out = ReadAll(outPath);
  // leafinfo --check gives its verdict on standard output.
  const bool verdictOut = c.info & kCheck && o.status == 1 && !out.empty();
  if (o.status != 0 && o.err.empty() && !verdictOut)
    return "exit status " + std::to_string(o.status) + " without a message";
  if (c.validGivesValid && inputValid && o.status != 0) return "valid input, exit " + std::to_string(o.status);
  if (c.tool == Tool::kInfo) {
    if (c.info & kCheck && o.status == 0 && !inputValid)
      return "--check calls valid a file the checker rejects: " + inputFault;
    if (c.info & kJson) {
      std::string json = fuzz::CheckJson(std::string(out.begin(), out.end()));
      if (!json.empty()) return "exit " + std::to_string(o.status) + " and the JSON does not parse: " + json;
    }
    return "";
  }
  if (c.tool == Tool::kLeaf && o.status != 0 && !out.empty())
    return "exit " + std::to_string(o.status) + " with an output";
  bool finished = o.status == 0 || (c.tool == Tool::kJoin && o.status == 2 && !out.empty());
  if (!finished) return "";
  std::string frame = fuzz::CheckFrame(out, variants);
  if (!frame.empty()) return "exit " + std::to_string(o.status) + " but the output's frame is broken: " + frame;
  if (inputValid && o.status == 0) {
    std::string fault =
        dvitest::CheckDvi(out, nullptr, variants ? dvitest::DviAccept::kVariants : dvitest::DviAccept::kPlain);
    if (!fault.empty()) return "valid input, invalid output: " + fault;
  }
  return "";
}

void Collect(const std::string& path, std::vector<std::string>& files) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return;  // a missing directory holds nothing
  if (!S_ISDIR(st.st_mode)) {
    files.push_back(path);
    return;
  }
  DIR* d = opendir(path.c_str());
  if (d == nullptr) return;
  std::vector<std::string> found;
  while (dirent* e = readdir(d)) {
    std::string p = path + "/" + e->d_name;
    if (stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) found.push_back(p);
  }
  closedir(d);
  std::sort(found.begin(), found.end());
  files.insert(files.end(), found.begin(), found.end());
}

// The programs of a build's programs.txt, by name; empty when it cannot be
// read.
std::map<std::string, std::string> ReadPrograms(const char* path) {
  std::map<std::string, std::string> programs;
  std::string text;
  for (unsigned char c : ReadAll(path)) text += static_cast<char>(c);
  for (size_t start = 0, end; start < text.size(); start = end + 1) {
    end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    size_t space = text.find(' ', start);
    if (space < end) programs[text.substr(start, space - start)] = text.substr(space + 1, end - space - 1);
  }
  return programs;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr size_t kTools = std::size(kToolNames);
  std::string only;  // --tools: ",NAME,NAME,"
  int first = 1;
  if (argc > 1 && std::strncmp(argv[1], "--tools=", 8) == 0) only = std::string(",") + (argv[first++] + 8) + ",";
  if (argc - first < 2) {
    std::fprintf(stderr, "usage: %s [--tools=NAME,...] PROGRAMS PATH...\n", argv[0]);
    return 3;
  }
  // A sanitizer's report must not pass for a normal exit status.
  setenv("ASAN_OPTIONS", "abort_on_error=1:detect_leaks=1", 0);
  setenv("UBSAN_OPTIONS", "halt_on_error=1:abort_on_error=1:print_stacktrace=1", 0);
  std::map<std::string, std::string> listed = ReadPrograms(argv[first]);
  std::string programs[kTools];  // "" for a tool whose cases are not run
  for (size_t t = 0; t < kTools; ++t) {
    auto it = listed.find(kToolNames[t]);
    if (it == listed.end()) {
      std::fprintf(stderr, "toolcheck: %s lists no %s\n", argv[first], kToolNames[t]);
      return 3;
    }
    if (only.empty() || only.find("," + it->first + ",") != std::string::npos) programs[t] = it->second;
    listed.erase(it);
  }
  for (const auto& [name, path] : listed) std::fprintf(stderr, "toolcheck: no cases for %s\n", name.c_str());
  std::vector<std::string> files;
  for (int k = first + 1; k < argc; ++k) Collect(argv[k], files);

  char dirTemplate[] = "/tmp/toolcheck.XXXXXX";
  const char* dir = mkdtemp(dirTemplate);
  if (dir == nullptr) {
    std::perror("mkdtemp");
    return 3;
  }
  const std::string inPath = std::string(dir) + "/in.dvi", outPath = std::string(dir) + "/out.dvi";
  const std::string partsPath = std::string(dir) + "/parts";
  if (mkdir(partsPath.c_str(), 0700) != 0) {
    std::perror(partsPath.c_str());
    return 3;
  }
  for (int k = 1; k <= kPartDirectories; ++k)
    if (mkdir((partsPath + "/" + std::to_string(k)).c_str(), 0700) != 0) {
      std::perror(partsPath.c_str());
      return 3;
    }
  int runs = 0, findings = 0, exits[3] = {0, 0, 0};
  for (const std::string& file : files) {
    dvitest::Bytes input = ReadAll(file);
    // A copy under a plain name: the tools take a word that begins with a
    // digit or '=' for pages, and the input's own name may be anything.
    FILE* f = std::fopen(inPath.c_str(), "wb");
    if (f == nullptr || std::fwrite(input.data(), 1, input.size(), f) != input.size() || std::fclose(f) != 0) {
      std::perror(inPath.c_str());
      return 3;
    }
    const std::string plainFault = dvitest::CheckDvi(input);
    dvitest::DviFile parsed;
    const std::string variantFault = dvitest::CheckDvi(input, &parsed, dvitest::DviAccept::kVariants);
    const int64_t inputPages = variantFault.empty() ? static_cast<int64_t>(parsed.pages.size()) : -1;
    for (const Case& c : kCases) {
      const std::string& program = programs[static_cast<int>(c.tool)];
      if (program.empty()) continue;
      std::vector<std::string> args{program};
      for (const std::string& a : c.args) {
        std::string arg = a == "IN" ? inPath : a == "OUT" ? outPath : a;
        if (arg.starts_with("PARTS/")) arg = partsPath + arg.substr(5);
        args.push_back(arg);
      }
      unlink(outPath.c_str());
      Outcome o = c.stdio                  ? Run(args, inPath.c_str(), outPath.c_str())
                  : c.tool == Tool::kInfo ? Run(args, nullptr, outPath.c_str())
                                          : Run(args, nullptr, nullptr);
      ++runs;
      if (o.status >= 0 && o.status <= 2) ++exits[o.status];
      std::string fault = Judge(c, o, outPath, plainFault, variantFault);
      if (fault.empty() && c.collidingParts) fault = JudgeCollidingParts(o, partsPath, inputPages);
      unlink((partsPath + "/part.dvi").c_str());
      if (fault.empty() && c.dryRun && o.signal == 0 && !o.timedOut) {
        // The same run with -n in place of -o OUT, its standard output to nowhere.
        std::vector<std::string> dry;
        for (size_t k = 0; k < args.size(); ++k) {
          if (args[k] == "-o") {
            ++k;
            continue;
          }
          dry.push_back(args[k]);
        }
        dry.push_back("-n");
        Outcome d = Run(dry, c.stdio ? inPath.c_str() : nullptr, nullptr);
        ++runs;
        if (d.status != o.status)
          fault = "the dry run (-n) ends with exit " + std::to_string(d.status) + ", the run with exit " +
                  std::to_string(o.status) + (d.err.empty() ? "" : ": " + d.err.substr(0, 200));
      }
      if (!fault.empty()) {
        ++findings;
        std::printf("FINDING %s: %s: %s\n", file.c_str(), Describe(c).c_str(), fault.c_str());
        std::string err = o.err.substr(0, 2000);
        if (!err.empty()) std::printf("  stderr: %s\n", err.c_str());
      }
    }
  }
  unlink(inPath.c_str());
  unlink(outPath.c_str());
  for (int k = 1; k <= kPartDirectories; ++k) rmdir((partsPath + "/" + std::to_string(k)).c_str());
  rmdir(partsPath.c_str());
  rmdir(dir);
  std::printf("%zu inputs, %d runs (exit 0: %d, 1: %d, 2: %d), %d findings\n", files.size(), runs, exits[0],
              exits[1], exits[2], findings);
  return findings == 0 && runs > 0 ? 0 : 1;
}
