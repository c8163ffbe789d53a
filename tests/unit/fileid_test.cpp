// The one same-file check: a name (or standard output) against a file known
// by its identity, for any file or for regular files only.
#include "fileid.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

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

}  // namespace
}  // namespace dvitk
