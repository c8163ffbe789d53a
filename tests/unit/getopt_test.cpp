// Option scanner: the sequence of (result, optarg, optind) for command lines
// of both tools' option letters, and the error line it writes to descriptor 2.
#include "getopt.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "unit_helpers.h"

namespace dvitk {
namespace {

constexpr const char* kPick = "i:o:s";  // leafpick's letters
constexpr const char* kJoin = "m:o:";   // leafjoin's letters
const std::string kErrorLine = "get command line option: Error 0\n";

struct Step {
  int result;
  std::optional<std::string> arg;  // optarg after the call (nullopt: null)
  int index;                       // optind after the call
  bool operator==(const Step&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Step& s) {
  os << "(";
  if (s.result == -1)
    os << "-1";
  else
    os << "'" << static_cast<char>(s.result) << "'";
  return os << ", " << (s.arg ? '"' + *s.arg + '"' : std::string("null")) << ", " << s.index << ")";
}

struct Scan {
  std::vector<Step> steps;
  std::string errors;  // what was written to descriptor 2
};

// Scans argv (argv[0] "prog" added) to the end of the options from a fresh
// start. Running every scan to its -1 leaves no scan position behind.
Scan ScanAll(const std::vector<std::string>& args, const char* letters) {
  std::vector<std::string> storage = {"prog"};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(storage.size());

  Scan scan;
  unittest::CaptureStderrFd capture;
  optind = 1;
  opterr = 1;
  optarg = nullptr;
  for (int calls = 0; calls < 20; ++calls) {
    errno = 0;
    int c = getopt(argc, argv.data(), letters);
    scan.steps.push_back({c, optarg ? std::optional<std::string>(optarg) : std::nullopt, optind});
    if (c == -1) break;
  }
  scan.errors = capture.Text();
  return scan;
}

constexpr int kEnd = -1;
const auto null = std::nullopt;

struct ScanCase {
  const char* what;
  std::vector<std::string> args;
  const char* letters;
  std::vector<Step> steps;
  int errorLines;
};

const ScanCase kCases[] = {
    {"no arguments", {}, kPick, {{kEnd, null, 1}}, 0},
    {"separate options, argument in the next element",
     {"-s", "-i", "in.dvi", "out.dvi"},
     kPick,
     {{'s', null, 2}, {'i', "in.dvi", 4}, {kEnd, null, 4}},
     0},
    {"argument in the same element", {"-iin.dvi"}, kPick, {{'i', "in.dvi", 2}, {kEnd, null, 2}}, 0},
    {"grouped letters, argument of the last in the next element",
     {"-si", "file", "x"},
     kPick,
     {{'s', null, 1}, {'i', "file", 3}, {kEnd, null, 3}},
     0},
    {"repeated letters", {"-ss", "-s"}, kPick, {{'s', null, 1}, {'s', null, 2}, {'s', null, 3}, {kEnd, null, 3}}, 0},
    {"both tools' options",
     {"-m", "2000", "-oout.dvi", "a.dvi", "b.dvi"},
     kJoin,
     {{'m', "2000", 3}, {'o', "out.dvi", 4}, {kEnd, null, 4}},
     0},
    {"argument that begins with a dash", {"-o", "-x"}, kJoin, {{'o', "-x", 3}, {kEnd, null, 3}}, 0},
    {"empty argument", {"-o", ""}, kJoin, {{'o', "", 3}, {kEnd, null, 3}}, 0},
    {"missing argument at the end", {"-o"}, kJoin, {{'?', null, 2}, {kEnd, null, 2}}, 1},
    {"missing argument after a group", {"-so"}, kPick, {{'s', null, 1}, {'?', null, 2}, {kEnd, null, 2}}, 1},
    {"missing argument after an option", {"-s", "-o"}, kPick, {{'s', null, 2}, {'?', null, 3}, {kEnd, null, 3}}, 1},
    // An unknown letter is passed over like a known one: the rest of its
    // element is scanned next, or the next element when it was the last.
    {"unknown letter", {"-x"}, kJoin, {{'?', null, 2}, {kEnd, null, 2}}, 1},
    {"unknown letter before a known one", {"-xo", "out"}, kJoin, {{'?', null, 1}, {'o', "out", 3}, {kEnd, null, 3}}, 1},
    {"unknown last letter, options go on", {"-x", "-o", "out", "a"}, kJoin, {{'?', null, 2}, {'o', "out", 4}, {kEnd, null, 4}}, 1},
    {"colon is never a letter", {"-:", "-m1"}, kJoin, {{'?', null, 2}, {'m', "1", 3}, {kEnd, null, 3}}, 1},
    {"-- ends the options and is consumed", {"--", "-s"}, kPick, {{kEnd, null, 2}}, 0},
    // A longer word of two dashes is an unknown option, consumed whole.
    {"two dashes and more is unknown", {"--output", "-s"}, kPick, {{'?', null, 2}, {'s', null, 3}, {kEnd, null, 3}}, 1},
    {"even two dashes and a known letter", {"--s"}, kPick, {{'?', null, 2}, {kEnd, null, 2}}, 1},
    // A lone - ends them too but stays, the first operand.
    {"a lone - is the first operand", {"-", "-s"}, kPick, {{kEnd, null, 1}}, 0},
    {"a lone - after an option", {"-s", "-", "x"}, kPick, {{'s', null, 2}, {kEnd, null, 2}}, 0},
    {"a lone - after --", {"--", "-", "x"}, kPick, {{kEnd, null, 2}}, 0},
    {"an operand stops the scan", {"file", "-o", "out"}, kJoin, {{kEnd, null, 1}}, 0},
    {"an empty operand stops it too", {"", "-s"}, kPick, {{kEnd, null, 1}}, 0},
};

TEST(Getopt, ScansCommandLinesStepByStep) {
  for (const ScanCase& c : kCases) {
    SCOPED_TRACE(c.what);
    Scan scan = ScanAll(c.args, c.letters);
    EXPECT_EQ(scan.steps, c.steps);
    std::string expectedErrors;
    for (int i = 0; i < c.errorLines; ++i) expectedErrors += kErrorLine;
    EXPECT_EQ(scan.errors, expectedErrors);
  }
}

TEST(Getopt, OptargPointsIntoTheArgumentVector) {
  char prog[] = "prog", joined[] = "-iin.dvi", opt[] = "-o", out[] = "out.dvi";
  char* argv[] = {prog, joined, opt, out, nullptr};
  optind = 1;
  EXPECT_EQ(getopt(4, argv, kPick), 'i');
  EXPECT_EQ(optarg, joined + 2);
  EXPECT_EQ(getopt(4, argv, kPick), 'o');
  EXPECT_EQ(optarg, out);
  EXPECT_EQ(getopt(4, argv, kPick), -1);
  EXPECT_EQ(optarg, nullptr);
}

TEST(Getopt, ErrorLineCarriesTheCurrentSystemErrorText) {
  char prog[] = "prog", bad[] = "-x";
  char* argv[] = {prog, bad, nullptr};
  unittest::CaptureStderrFd capture;
  optind = 1;
  opterr = 1;
  errno = ENOENT;
  EXPECT_EQ(getopt(2, argv, kJoin), '?');
  EXPECT_EQ(getopt(2, argv, kJoin), -1);
  EXPECT_EQ(capture.Text(), "get command line option: No such file or directory\n");
}

TEST(Getopt, OpterrZeroWritesNothing) {
  char prog[] = "prog", bad[] = "-x", missing[] = "-o";
  char* argv[] = {prog, bad, missing, nullptr};
  unittest::CaptureStderrFd capture;
  optind = 1;
  opterr = 0;
  EXPECT_EQ(getopt(3, argv, kJoin), '?');  // unknown letter
  EXPECT_EQ(getopt(3, argv, kJoin), '?');  // missing argument
  EXPECT_EQ(getopt(3, argv, kJoin), -1);
  opterr = 1;
  EXPECT_EQ(capture.Text(), "");
}

TEST(Getopt, ErrorLineBypassesTheBufferedStandardErrorStream) {
  unittest::ChildResult r = unittest::RunInChild([] {
    static char buf[512];
    std::setvbuf(stderr, buf, _IOFBF, sizeof buf);
    std::fputs("buffered, never flushed", stderr);
    char prog[] = "prog", bad[] = "-x";
    char* argv[] = {prog, bad, nullptr};
    optind = 1;
    errno = 0;
    getopt(2, argv, kJoin);
    _exit(0);
  });
  EXPECT_TRUE(r.ExitedWith(0));
  EXPECT_EQ(r.err, kErrorLine);
}

}  // namespace
}  // namespace dvitk
