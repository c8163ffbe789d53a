// The reporter, Panic and the error trap. Every case runs in a child process,
// so that the exact standard error, the exit status and the way the process
// ended can all be checked.
#include "error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "run.h"
#include "unit_helpers.h"

namespace dvitk {
namespace {

using unittest::ChildResult;
using unittest::RunInChild;

// Runs `body` in a child with ProgramName set to "prog", so every expected standard error line
// below begins with "prog: ".
ChildResult AsProgram(const std::function<void()>& body) {
  return RunInChild([&] {
    ProgramName = "prog";
    body();
  });
}

// A trap handler that shows what it was given on standard output.
void ShowingHandler(int exitStatus, const char* text) {
  // Flushes at once so the text is in the captured output however the child then ends, by return,
  // exit or abort.
  std::printf("[%d]%s", exitStatus, text);
  std::fflush(stdout);
}

// A different marker, "<other status>", lets the replacement test tell which handler got each
// line.
void OtherHandler(int exitStatus, const char* text) {
  std::printf("<other %d>%s", exitStatus, text);
  std::fflush(stdout);
}

// One warning: `report` runs in its own child and `err` is the exact standard error it must leave.
struct WarningCase {
  const char* what;
  std::function<void()> report;
  std::string err;
};

// The cases show that the text after "prog: " is the formatted message plus one newline (a
// format's own newline is kept, so "line\n" ends in two). A value's percent sign is not formatted
// again. A positive error number adds ": " and its text, and -1 takes errno instead.
TEST(ReportError, WarningsPrintOneLineAndReturn) {
  const WarningCase cases[] = {
      {"plain", [] { ReportError(0, 0, "hello %s %d", "x", 5); }, "prog: hello x 5\n"},
      {"format ending in a newline", [] { ReportError(0, 0, "line\n"); }, "prog: line\n\n"},
      {"format with tabs and newlines", [] { ReportError(0, 0, "a\n\tb"); }, "prog: a\n\tb\n"},
      {"percent sign in a value", [] { ReportError(0, 0, "%s", "100%d"); }, "prog: 100%d\n"},
      {"positive error number", [] { ReportError(0, ENOENT, "cannot open %s", "a.dvi"); },
       "prog: cannot open a.dvi: No such file or directory\n"},
      {"unknown error number", [] { ReportError(0, 99999, "oops"); },
       "prog: oops: Unknown error code 99999\n"},
      {"negative error number, errno 0",
       [] {
         // With errno cleared, -1 has no error text to add, so the line is just "prog: quiet\n".
         errno = 0;
         ReportError(0, -1, "quiet");
       },
       "prog: quiet\n"},
      {"negative error number, errno set",
       [] {
         errno = EACCES;
         ReportError(0, -1, "denied");
       },
       "prog: denied: Permission denied\n"},
      {"two warnings",
       [] {
         ReportError(0, 0, "one");
         ReportError(0, 0, "two");
       },
       "prog: one\nprog: two\n"},
  };
  // A child per case keeps each case's standard error apart from the others.
  for (const WarningCase& c : cases) {
    SCOPED_TRACE(c.what);
    ChildResult r = AsProgram(c.report);
    // A warning must come back to its caller: no exit call and no signal.
    EXPECT_TRUE(r.Returned()) << "status " << r.status << " signal " << r.signal;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

TEST(ReportError, FatalReportEndsTheProcessWithItsStatusAfterFlushingStreams) {
  ChildResult r = AsProgram([] {
    // No newline and a piped standard output, so this text is only seen if the fatal path flushes
    // streams before exiting.
    std::printf("partial output");  // buffered: the exit must write it out
    ReportError(3, ENOENT, "cannot open %s", "x.dvi");
    std::printf(" NOT REACHED");
  });
  EXPECT_TRUE(r.ExitedWith(3));
  EXPECT_EQ(r.err, "prog: cannot open x.dvi: No such file or directory\n");
  EXPECT_EQ(r.out, "partial output");
}

TEST(ReportError, ReportFatalEndsTheProcessAndNeverWithStatusZero) {
  ChildResult r = AsProgram([] { ReportFatal(2, 0, "two"); });
  EXPECT_TRUE(r.ExitedWith(2));
  EXPECT_EQ(r.err, "prog: two\n");
  // Status 0 asked of ReportFatal still exits with 1, and -1 with errno ENOENT adds that error's
  // text.
  r = AsProgram([] {
    errno = ENOENT;
    ReportFatal(0, -1, "zero");
  });
  EXPECT_TRUE(r.ExitedWith(1));
  EXPECT_EQ(r.err, "prog: zero: No such file or directory\n");
}

// Numbers the platform has no text for give nullptr, not a generic string; 99999 and -1 both do.
TEST(ReportError, SystemErrorTextKnowsThePlatformsNumbersOnly) {
  ASSERT_NE(SystemErrorText(ENOENT), nullptr);
  EXPECT_STREQ(SystemErrorText(ENOENT), "No such file or directory");
  EXPECT_STREQ(SystemErrorText(ENOMEM), "Cannot allocate memory");
  EXPECT_EQ(SystemErrorText(99999), nullptr);
  EXPECT_EQ(SystemErrorText(-1), nullptr);
}

TEST(Panic, PrintsThePanicLineAndAborts) {
  ChildResult r = AsProgram([] {
    std::printf("flushed?");
    Panic("lost track of font %d", 7);
  });
  EXPECT_TRUE(r.KilledBy(SIGABRT)) << "exited " << r.exited << " status " << r.status;
  EXPECT_EQ(r.err, "prog: panic: lost track of font 7\n");
  // Empty: abort skips the exit path's flushing, so the buffered "flushed?" is lost.
  EXPECT_EQ(r.out, "");  // abort does not take the normal exit path
}

TEST(Panic, LineReachesAFullyBufferedStandardErrorBeforeTheAbort) {
  // The tools give standard error a 512-byte buffer; abort flushes nothing.
  ChildResult r = AsProgram([] {
    // Both "[1" and the panic line must come out, so Panic has to flush the fully buffered
    // standard error itself before aborting.
    static char buf[512];
    std::setvbuf(stderr, buf, _IOFBF, sizeof buf);
    std::fputs("[1", stderr);
    Panic("unknown kind %d", 9);
  });
  EXPECT_TRUE(r.KilledBy(SIGABRT));
  EXPECT_EQ(r.err, "[1prog: panic: unknown kind 9\n");
}

// TMPDIR points at a fresh directory because installing a trap creates a file there. Panic must go
// to standard error even with a trap installed.
TEST(Panic, RemovesAnInstalledTrapAndPrintsOnStandardError) {
  dvitest::TempDir dir;
  unittest::ScopedEnv tmp("TMPDIR", dir.path);
  ChildResult r = AsProgram([] {
    InstallErrorTrap(ShowingHandler);
    Panic("inconsistent %s", "state");
  });
  EXPECT_TRUE(r.KilledBy(SIGABRT));
  EXPECT_EQ(r.err, "prog: panic: inconsistent state\n");
  EXPECT_EQ(r.out, "");  // the handler was not called
}

// Each test gets its own directory as TMPDIR; dir_ is declared first because tmp_ is built from
// dir_.path.
class ErrorTrap : public ::testing::Test {
 protected:
  dvitest::TempDir dir_;
  unittest::ScopedEnv tmp_{"TMPDIR", dir_.path};
};

// The handler gets status 0 and the line with its newline but without "prog: ", and nothing
// reaches standard error.
TEST_F(ErrorTrap, HandlerGetsTheStatusAndTheLineWithoutTheProgramName) {
  ChildResult r = AsProgram([] {
    InstallErrorTrap(ShowingHandler);
    ReportError(0, 0, "first %d", 1);
    ReportError(0, ENOENT, "second");
    errno = 0;
    ReportError(0, -1, "third");
  });
  EXPECT_TRUE(r.Returned());
  EXPECT_EQ(r.out, "[0]first 1\n[0]second: No such file or directory\n[0]third\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(ErrorTrap, ShorterMessageAfterALongOneShowsNoTraceOfIt) {
  // Around the first buffer's 1000 bytes (the newline and the NUL count),
  // far beyond it, and short ones after the long ones.
  const size_t lengths[] = {998, 999, 1500, 5, 5000, 1};
  ChildResult r = AsProgram([&] {
    InstallErrorTrap(ShowingHandler);
    char letter = 'a';
    // A new letter for each message, so leftover bytes of a longer earlier message would show up
    // as wrong letters.
    for (size_t n : lengths) ReportError(0, 0, "%s", std::string(n, letter++).c_str());
  });
  EXPECT_TRUE(r.Returned());
  std::string expected;
  char letter = 'a';
  for (size_t n : lengths) expected += "[0]" + std::string(n, letter++) + "\n";
  EXPECT_EQ(r.out, expected);
}

// The handler's return does not cancel a fatal status: the child still exits with 4, and "NOT
// REACHED" never prints.
TEST_F(ErrorTrap, FatalReportStillExitsAfterTheHandlerReturns) {
  ChildResult r = AsProgram([] {
    InstallErrorTrap(ShowingHandler);
    ReportError(4, 0, "bye %s", "now");
    std::printf("NOT REACHED");
  });
  EXPECT_TRUE(r.ExitedWith(4));
  EXPECT_EQ(r.out, "[4]bye now\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(ErrorTrap, RemovingOrReplacingTheTrap) {
  ChildResult r = AsProgram([] {
    InstallErrorTrap(ShowingHandler);
    ReportError(0, 0, "a");
    InstallErrorTrap(OtherHandler);  // a second installation replaces the first
    ReportError(0, 0, "b");
    InstallErrorTrap(nullptr);
    ReportError(0, 0, "c");
    InstallErrorTrap(nullptr);  // removing when none is installed
    InstallErrorTrap(ShowingHandler);  // and installing again afterwards
    ReportError(0, 0, "d");
  });
  // "c" came with no trap installed, so it alone went to standard error with the program name.
  EXPECT_TRUE(r.Returned());
  EXPECT_EQ(r.out, "[0]a\n<other 0>b\n[0]d\n");
  EXPECT_EQ(r.err, "prog: c\n");
}

TEST_F(ErrorTrap, LeavesNoFileBehind) {
  ChildResult r = AsProgram([] {
    InstallErrorTrap(ShowingHandler);
    ReportError(0, 0, "kept in an unnamed file");
  });
  EXPECT_TRUE(r.Returned());
  // An empty directory after exit shows that the trap's file left no name in TMPDIR.
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path));
}

// TMPDIR names a directory that does not exist, so creating the trap's file fails and the child
// exits with 1.
TEST(ErrorTrapInstall, FailureToCreateTheFileIsFatalAndNamesTheLastCandidate) {
  dvitest::TempDir dir;
  const std::string missing = dir.File("missing");
  unittest::ScopedEnv tmp("TMPDIR", missing);
  ChildResult r = AsProgram([] {
    // The child's pid is printed so that the expected file name, which contains it, can be built
    // from r.out.
    std::printf("%d", static_cast<int>(getpid()));
    std::fflush(stdout);
    InstallErrorTrap(ShowingHandler);
  });
  EXPECT_TRUE(r.ExitedWith(1));
  EXPECT_EQ(r.err, "prog: cannot create temporary file " + missing + "/X" + r.out +
                       ".19: No such file or directory\n");
}

}  // namespace
}  // namespace dvitk
