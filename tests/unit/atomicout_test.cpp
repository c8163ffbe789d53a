// Atomic outputs: a new file and a replaced one (mode, links), abandoning,
// targets refused (unwritable, a directory, a directory that allows no new
// file), outputs written in place, several committed together, and the
// temporary files removed at exit and on a signal.
#include "atomicout.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <vector>

#include "run.h"
#include "unit_helpers.h"

namespace dvitk {
namespace {

using unittest::ByteVec;
using unittest::ReadFileBytes;
using unittest::WriteFileBytes;

// The names in a directory, sorted.
std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

void WriteAll(const AtomicOutput& out, const std::string& text) {
  ASSERT_EQ(write(out.fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

std::string Text(const std::string& path) {
  ByteVec b = ReadFileBytes(path);
  return std::string(b.begin(), b.end());
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Writes `text` to name through an atomic output and commits it; the error
// text, or "" on success.
std::string WriteThrough(const std::string& name, const std::string& text) {
  AtomicOutput out;
  OutputError error;
  if (!OpenAtomicOutput(name.c_str(), &out, &error)) return FormatOutputError(error);
  WriteAll(out, text);
  if (!CommitAtomicOutput(&out, &error)) return FormatOutputError(error);
  return "";
}

TEST(AtomicOutput, NewFileAppearsOnlyOnCommitWithTheUmasksMode) {
  dvitest::TempDir dir;
  std::string target = dir.File("out.dvi");
  mode_t oldMask = umask(027);
  AtomicOutput out;
  OutputError error;
  ASSERT_TRUE(OpenAtomicOutput(target.c_str(), &out, &error)) << FormatOutputError(error);
  WriteAll(out, "new");
  // Until the commit only the temporary file exists, beside the target.
  std::vector<std::string> during = Listing(dir.path);
  ASSERT_EQ(during.size(), 1u);
  EXPECT_EQ(during[0].substr(0, 9), ".out.dvi.");
  EXPECT_EQ(during[0].size(), 15u);
  EXPECT_EQ(out.temporary, dir.File(during[0]));
  ASSERT_TRUE(CommitAtomicOutput(&out, &error)) << FormatOutputError(error);
  umask(oldMask);
  EXPECT_EQ(Listing(dir.path), std::vector<std::string>{"out.dvi"});
  EXPECT_EQ(Text(target), "new");
  EXPECT_EQ(ModeOf(target), 0640u);
  EXPECT_EQ(out.fd, -1);
}

TEST(AtomicOutput, ReplacementKeepsTheModeAndLeavesHardLinksTheOldContent) {
  dvitest::TempDir dir;
  std::string target = dir.File("out.dvi");
  WriteFileBytes(target, {'o', 'l', 'd'});
  ASSERT_EQ(chmod(target.c_str(), 0604), 0);
  ASSERT_EQ(link(target.c_str(), dir.File("hard").c_str()), 0);
  EXPECT_EQ(WriteThrough(target, "replaced"), "");
  EXPECT_EQ(Text(target), "replaced");
  EXPECT_EQ(ModeOf(target), 0604u);
  EXPECT_EQ(Text(dir.File("hard")), "old");
  EXPECT_EQ(Listing(dir.path), (std::vector<std::string>{"hard", "out.dvi"}));
}

TEST(AtomicOutput, AbandonedOutputLeavesTheTargetAndNoTemporaryFile) {
  dvitest::TempDir dir;
  std::string target = dir.File("out.dvi");
  WriteFileBytes(target, {'o', 'l', 'd'});
  AtomicOutput out;
  OutputError error;
  ASSERT_TRUE(OpenAtomicOutput(target.c_str(), &out, &error));
  WriteAll(out, "half a page");
  AbandonAtomicOutput(&out);
  AbandonAtomicOutput(&out);  // a second time does nothing
  EXPECT_EQ(Text(target), "old");
  EXPECT_EQ(Listing(dir.path), std::vector<std::string>{"out.dvi"});
}

TEST(AtomicOutput, SymbolicLinksLeadToTheFileReplaced) {
  dvitest::TempDir dir;
  ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0755), 0);
  WriteFileBytes(dir.File("sub/real.dvi"), {'o', 'l', 'd'});
  // out.dvi -> sub/link.dvi -> real.dvi (relative to sub), and a link to nowhere.
  ASSERT_EQ(symlink("real.dvi", dir.File("sub/link.dvi").c_str()), 0);
  ASSERT_EQ(symlink("sub/link.dvi", dir.File("out.dvi").c_str()), 0);
  ASSERT_EQ(symlink("sub/made.dvi", dir.File("dangling.dvi").c_str()), 0);
  std::string outName = dir.File("out.dvi");
  EXPECT_EQ(WriteThrough(outName, "new"), "");
  EXPECT_EQ(WriteThrough(dir.File("dangling.dvi"), "made"), "");
  EXPECT_EQ(Text(dir.File("sub/real.dvi")), "new");
  EXPECT_EQ(Text(dir.File("sub/made.dvi")), "made");
  struct stat st;
  ASSERT_EQ(lstat(outName.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Listing(dir.File("sub")), (std::vector<std::string>{"link.dvi", "made.dvi", "real.dvi"}));
  // A loop of links is refused.
  ASSERT_EQ(symlink("loop.dvi", dir.File("loop.dvi").c_str()), 0);
  EXPECT_EQ(WriteThrough(dir.File("loop.dvi"), "x"),
            "cannot write " + dir.File("loop.dvi") + ": Too many levels of symbolic links");
}

TEST(AtomicOutput, TargetsRefused) {
  dvitest::TempDir dir;
  ASSERT_EQ(mkdir(dir.File("d").c_str(), 0755), 0);
  EXPECT_EQ(WriteThrough(dir.File("d"), "x"), "cannot write " + dir.File("d") + ": Is a directory");
  EXPECT_EQ(WriteThrough(dir.File("none/out.dvi"), "x"),
            "cannot create a file in directory " + dir.File("none") + ": No such file or directory");
  WriteFileBytes(dir.File("f"), {'f'});
  EXPECT_EQ(WriteThrough(dir.File("f/out.dvi"), "x"), "cannot write " + dir.File("f/out.dvi") + ": Not a directory");
  EXPECT_EQ(Listing(dir.path), (std::vector<std::string>{"d", "f"}));
}

TEST(AtomicOutput, UnwritableTargetAndDirectoryRefusedForAnOrdinaryUser) {
  dvitest::TempDir dir;
  ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
  std::string readOnly = dir.File("ro.dvi");
  WriteFileBytes(readOnly, {'o', 'l', 'd'});
  ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
  unittest::ChildResult r = unittest::RunInChild([&] {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(5);
    std::printf("%s\n%s\n", WriteThrough(readOnly, "x").c_str(), WriteThrough(dir.File("new.dvi"), "x").c_str());
  });
  ASSERT_TRUE(r.Returned()) << r.status << r.err;
  EXPECT_EQ(r.out, "cannot write " + readOnly + ": Permission denied\ncannot create a file in directory " +
                       dir.path + ": Permission denied\n");
  EXPECT_EQ(Text(readOnly), "old");
  EXPECT_EQ(Listing(dir.path), std::vector<std::string>{"ro.dvi"});
}

TEST(AtomicOutput, ExistingNonRegularFileIsWrittenInPlace) {
  AtomicOutput out;
  OutputError error;
  ASSERT_TRUE(OpenAtomicOutput("/dev/null", &out, &error)) << FormatOutputError(error);
  EXPECT_TRUE(out.inPlace);
  EXPECT_TRUE(out.temporary.empty());
  WriteAll(out, "gone");
  EXPECT_TRUE(CommitAtomicOutput(&out, &error));
  struct stat st;
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(AtomicOutput, SeveralCommittedTogether) {
  dvitest::TempDir dir;
  WriteFileBytes(dir.File("p-2.dvi"), {'o', 'l', 'd'});
  std::vector<AtomicOutput> outs(3);
  OutputError error;
  for (int k = 0; k < 3; ++k) {
    ASSERT_TRUE(OpenAtomicOutput(dir.File("p-" + std::to_string(k + 1) + ".dvi").c_str(), &outs[k], &error));
    WriteAll(outs[k], "part " + std::to_string(k + 1));
  }
  ASSERT_TRUE(CommitAtomicOutputs(outs, &error)) << FormatOutputError(error);
  EXPECT_EQ(Listing(dir.path), (std::vector<std::string>{"p-1.dvi", "p-2.dvi", "p-3.dvi"}));
  EXPECT_EQ(Text(dir.File("p-2.dvi")), "part 2");
}

TEST(AtomicOutput, FailedCommitOfSeveralLeavesEveryTargetAsItWas) {
  // The last of three targets becomes a directory before the commit: its
  // rename fails after the others have been renamed, and they are undone.
  dvitest::TempDir dir;
  WriteFileBytes(dir.File("p-1.dvi"), {'o', 'l', 'd'});
  ASSERT_EQ(link(dir.File("p-1.dvi").c_str(), dir.File("hard").c_str()), 0);
  std::vector<AtomicOutput> outs(3);
  OutputError error;
  for (int k = 0; k < 3; ++k) {
    ASSERT_TRUE(OpenAtomicOutput(dir.File("p-" + std::to_string(k + 1) + ".dvi").c_str(), &outs[k], &error));
    WriteAll(outs[k], "new");
  }
  ASSERT_EQ(mkdir(dir.File("p-3.dvi").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.File("p-3.dvi/x").c_str(), 0755), 0);
  EXPECT_FALSE(CommitAtomicOutputs(outs, &error));
  EXPECT_EQ(error.what, "cannot replace " + dir.File("p-3.dvi"));
  EXPECT_EQ(Text(dir.File("p-1.dvi")), "old");
  struct stat a, b;
  ASSERT_EQ(stat(dir.File("p-1.dvi").c_str(), &a), 0);
  ASSERT_EQ(stat(dir.File("hard").c_str(), &b), 0);
  EXPECT_EQ(a.st_ino, b.st_ino);  // the very file that was there
  EXPECT_EQ(Listing(dir.path), (std::vector<std::string>{"hard", "p-1.dvi", "p-3.dvi"}));
  for (const AtomicOutput& out : outs) EXPECT_EQ(out.fd, -1);
}

// The signal the commit hook raises, and after which rename.
int gHookSignal = 0;
size_t gHookAfter = 0;
void RaiseAfterRename(size_t renamed) {
  if (renamed == gHookAfter) raise(gHookSignal);
}

// A signal that comes while several outputs are being renamed into place
// waits until the commit has finished, or has rolled back when a rename
// failed: every target is new, or every target is old, and neither a
// temporary file nor a second name of an old target is left.
TEST(AtomicOutput, SignalDuringTheRenamesOfSeveralWaitsForTheWholeCommit) {
  struct Case {
    int signal;
    size_t after;       // the rename after which the signal comes
    bool lastRefused;   // the last target is a directory: the commit rolls back
  };
  const Case cases[] = {
      {SIGINT, 1, false}, {SIGTERM, 2, false}, {SIGHUP, 1, false}, {SIGALRM, 2, false},
      {SIGINT, 1, true},  {SIGTERM, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + " after rename " + std::to_string(c.after) +
                 (c.lastRefused ? ", last refused" : ""));
    dvitest::TempDir dir;
    std::vector<std::string> names;
    for (int k = 1; k <= 3; ++k) {
      names.push_back("p-" + std::to_string(k) + ".dvi");
      WriteFileBytes(dir.File(names.back()), {'o', 'l', 'd'});
    }
    gHookSignal = c.signal;
    gHookAfter = c.after;
    unittest::ChildResult r = unittest::RunInChild([&] {
      InstallOutputCleanup();
      std::vector<AtomicOutput> outs(3);
      OutputError error;
      for (size_t k = 0; k < 3; ++k) {
        if (!OpenAtomicOutput(dir.File(names[k]).c_str(), &outs[k], &error)) _exit(3);
        WriteAll(outs[k], "new");
      }
      if (c.lastRefused && (unlink(dir.File(names[2]).c_str()) != 0 || mkdir(dir.File(names[2]).c_str(), 0755) != 0 ||
                            mkdir(dir.File(names[2] + "/x").c_str(), 0755) != 0))
        _exit(5);
      SetCommitRenameHook(RaiseAfterRename);
      (void)CommitAtomicOutputs(outs, &error);
      _exit(4);  // not reached: the signal ends the process once the commit is done
    });
    EXPECT_TRUE(r.KilledBy(c.signal)) << r.status << " " << r.signal;
    EXPECT_EQ(Listing(dir.path), names);
    EXPECT_EQ(Text(dir.File(names[0])), c.lastRefused ? "old" : "new");
    EXPECT_EQ(Text(dir.File(names[1])), c.lastRefused ? "old" : "new");
    if (!c.lastRefused) {
      EXPECT_EQ(Text(dir.File(names[2])), "new");
    }
  }
}

// Every signal whose default action ends the process removes the pending
// files first: the usual ones, a file-size limit passed (SIGXFSZ), a timer
// (SIGALRM), a real-time signal, an abort, a fault (which goes on to the
// handler it had, a sanitizer's in that build).
TEST(AtomicOutput, PendingTemporaryFilesRemovedAtExitAndOnSignals) {
  struct Case {
    std::string what;
    int signal;   // 0: exit(1)
    bool ignored; // the signal was ignored before the cleanup was installed
  };
  const Case cases[] = {
      {"exit", 0, false},        {"SIGINT", SIGINT, false},       {"SIGTERM", SIGTERM, false},
      {"SIGHUP", SIGHUP, false}, {"SIGXFSZ", SIGXFSZ, false},     {"SIGALRM", SIGALRM, false},
      {"SIGQUIT", SIGQUIT, false}, {"SIGUSR1", SIGUSR1, false},   {"SIGPIPE", SIGPIPE, false},
      {"SIGXCPU", SIGXCPU, false}, {"SIGVTALRM", SIGVTALRM, false}, {"SIGABRT", SIGABRT, false},
      {"SIGRTMIN+3", SIGRTMIN + 3, false}, {"SIGSEGV", SIGSEGV, false}, {"ignored SIGHUP", SIGHUP, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dvitest::TempDir dir;
    WriteFileBytes(dir.File("keep.dvi"), {'o', 'l', 'd'});
    unittest::ChildResult r = unittest::RunInChild([&] {
      if (c.ignored) signal(c.signal, SIG_IGN);
      InstallOutputCleanup();
      AtomicOutput a, b;
      OutputError error;
      if (!OpenAtomicOutput(dir.File("keep.dvi").c_str(), &a, &error) ||
          !OpenAtomicOutput(dir.File("new.dvi").c_str(), &b, &error))
        _exit(3);
      WriteAll(a, "partial");
      if (c.signal == 0) std::exit(1);
      raise(c.signal);
      std::exit(4);  // reached only when the signal is ignored
    });
    if (c.ignored) {
      EXPECT_TRUE(r.ExitedWith(4)) << r.status;  // still ignored; the exit removes the files
    } else if (c.signal == 0) {
      EXPECT_TRUE(r.ExitedWith(1));
    } else if (c.signal == SIGSEGV) {
      EXPECT_FALSE(r.ExitedWith(4) || r.Returned()) << r.status;  // the default action, or a sanitizer's end
    } else {
      EXPECT_TRUE(r.KilledBy(c.signal)) << r.signal;
    }
    EXPECT_EQ(Listing(dir.path), std::vector<std::string>{"keep.dvi"});
    EXPECT_EQ(Text(dir.File("keep.dvi")), "old");
  }
}

// A replaced target keeps its extended attributes: a user attribute and an
// access control list (the attribute system.posix_acl_access, written
// here as setfacl -m u:1234:rw would write it).
TEST(AtomicOutput, ReplacementKeepsExtendedAttributesAndAccessControlLists) {
  dvitest::TempDir dir;
  const std::string target = dir.File("out.dvi");
  WriteFileBytes(target, {'o', 'l', 'd'});
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  const std::string user = "kept by the replacement";
  if (setxattr(target.c_str(), "user.leaf.test", user.data(), user.size(), 0) != 0)
    GTEST_SKIP() << "no user attributes here: " << std::strerror(errno);
  // Version 2, then (tag, permissions, id) little-endian: user:: rw, user 1234 rw, group:: r, mask rw, other none.
  const unsigned char acl[] = {2, 0, 0, 0,  1, 0, 6, 0, 0xff, 0xff, 0xff, 0xff,  2, 0, 6, 0, 0xd2, 4, 0, 0,
                               4, 0, 4, 0, 0xff, 0xff, 0xff, 0xff,  0x10, 0, 6, 0, 0xff, 0xff, 0xff, 0xff,
                               0x20, 0, 0, 0, 0xff, 0xff, 0xff, 0xff};
  if (setxattr(target.c_str(), "system.posix_acl_access", acl, sizeof acl, 0) != 0)
    GTEST_SKIP() << "no access control lists here: " << std::strerror(errno);
  const mode_t mode = ModeOf(target);  // 0660: the mask shows as the group's
  auto attribute = [&](const char* name) {
    std::string value(256, '\0');
    ssize_t n = getxattr(target.c_str(), name, value.data(), value.size());
    value.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return value;
  };
  const std::string aclBefore = attribute("system.posix_acl_access");
  EXPECT_EQ(WriteThrough(target, "new"), "");
  EXPECT_EQ(Text(target), "new");
  EXPECT_EQ(attribute("user.leaf.test"), user);
  EXPECT_EQ(attribute("system.posix_acl_access"), aclBefore);
  EXPECT_EQ(ModeOf(target), mode);
}

TEST(AtomicOutput, RegistryDropsCommittedAndAbandonedOutputs) {
  dvitest::TempDir dir;
  std::vector<AtomicOutput> outs(4);
  OutputError error;
  for (int k = 0; k < 4; ++k)
    ASSERT_TRUE(OpenAtomicOutput(dir.File(std::to_string(k)).c_str(), &outs[k], &error));
  // Out of order, so that entries leave the middle of the list.
  ASSERT_TRUE(CommitAtomicOutput(&outs[1], &error));
  AbandonAtomicOutput(&outs[2]);
  ASSERT_EQ(Listing(dir.path).size(), 3u);
  RemovePendingOutputs();
  EXPECT_EQ(Listing(dir.path), std::vector<std::string>{"1"});
  AbandonAtomicOutput(&outs[0]);
  AbandonAtomicOutput(&outs[3]);
  RemovePendingOutputs();
  EXPECT_EQ(Listing(dir.path), std::vector<std::string>{"1"});
}

}  // namespace
}  // namespace dvitk
