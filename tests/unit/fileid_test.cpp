// The one same-file check: a name (or standard output) against a file known
// by its identity, for any file or for regular files only; and output
// targets, through "..", links, links to nowhere, files there and not.
#include "fileid.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "run.h"
#include "unit_helpers.h"

namespace dvitk {
namespace {

TEST(FileIdentity, NamesFileUnderEachRule) {
  char dir[] = "/tmp/fileid.XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string a = std::string(dir) + "/a", b = std::string(dir) + "/b", link = std::string(dir) + "/link";
  for (const std::string& name : {a, b}) ::close(::open(name.c_str(), O_CREAT | O_WRONLY, 0600));
  ASSERT_EQ(::link(a.c_str(), link.c_str()), 0);
  FileIdentity fileA, devNull;
  ASSERT_TRUE(IdentifyName(a.c_str(), fileA));
  ASSERT_TRUE(IdentifyName("/dev/null", devNull));
  EXPECT_TRUE(fileA.regular);
  EXPECT_FALSE(devNull.regular);

  struct Case {
    const FileIdentity* id;
    std::string name;
    SameFileRule rule;
    bool same;
  };
  const Case cases[] = {
      {&fileA, a, SameFileRule::kRegularFile, true},
      {&fileA, link, SameFileRule::kRegularFile, true},        // another name of it
      {&fileA, std::string(dir) + "/./a", SameFileRule::kAnyFile, true},
      {&fileA, b, SameFileRule::kAnyFile, false},
      {&fileA, std::string(dir) + "/none", SameFileRule::kAnyFile, false},  // not there yet
      {&devNull, "/dev/null", SameFileRule::kAnyFile, true},
      {&devNull, "/dev/null", SameFileRule::kRegularFile, false},  // a device is no regular file
  };
  for (const Case& c : cases) EXPECT_EQ(NamesFile(*c.id, c.name.c_str(), c.rule), c.same) << c.name;

  // No name: the file standard output is open on.
  const int saved = ::dup(STDOUT_FILENO);
  const int fd = ::open(a.c_str(), O_WRONLY);
  ::dup2(fd, STDOUT_FILENO);
  const bool same = NamesFile(fileA, nullptr, SameFileRule::kRegularFile);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(fd);
  EXPECT_TRUE(same);
  for (const std::string& name : {a, b, link}) ::unlink(name.c_str());
  ::rmdir(dir);
}

OutputTarget TargetOf(const std::string& name) {
  OutputTarget t;
  EXPECT_TRUE(IdentifyOutputTarget(name.c_str(), t)) << name;
  return t;
}

TEST(OutputTarget, NamesThatLeadToOneFileAreTheSameTarget) {
  dvitest::TempDir dir;
  ASSERT_EQ(mkdir(dir.File("d1").c_str(), 0755), 0);
  unittest::WriteFileBytes(dir.File("old.dvi"), {'x'});
  ASSERT_EQ(symlink("old.dvi", dir.File("to-old.dvi").c_str()), 0);
  ASSERT_EQ(symlink("new.dvi", dir.File("to-new.dvi").c_str()), 0);  // leads nowhere yet
  ASSERT_EQ(link(dir.File("old.dvi").c_str(), dir.File("hard.dvi").c_str()), 0);
  struct Case {
    std::string a, b;
    bool same;
  };
  const Case cases[] = {
      {"new.dvi", "d1/../new.dvi", true},
      {"new.dvi", "to-new.dvi", true},
      {"old.dvi", "to-old.dvi", true},
      {"old.dvi", "hard.dvi", true},  // one file under two names
      {"old.dvi", "d1/../old.dvi", true},
      {"new.dvi", "d1/new.dvi", false},
      {"new.dvi", "new2.dvi", false},
      {"old.dvi", "new.dvi", false},
  };
  for (const Case& c : cases) {
    const OutputTarget a = TargetOf(dir.File(c.a)), b = TargetOf(dir.File(c.b));
    EXPECT_EQ(SameTarget(a, b), c.same) << c.a << " " << c.b;
    // The order puts same targets together: neither is before the other.
    EXPECT_EQ(!TargetBefore(a, b) && !TargetBefore(b, a), c.same) << c.a << " " << c.b;
  }
  OutputTarget t;
  EXPECT_FALSE(IdentifyOutputTarget(dir.File("none/x.dvi").c_str(), t));
  ASSERT_EQ(symlink("loop", dir.File("loop").c_str()), 0);
  EXPECT_FALSE(IdentifyOutputTarget(dir.File("loop").c_str(), t));
}

}  // namespace
}  // namespace dvitk
