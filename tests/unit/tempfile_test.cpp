// Temporary files of the error trap: their names, their mode, their removal,
// and the ways an attempt fails.
#include "tempfile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "run.h"
#include "unit_helpers.h"

namespace dvitk {
namespace {

using unittest::ScopedEnv;

std::string Candidate(const std::string& dir, int attempt, long pid = static_cast<long>(getpid())) {
  return dir + "/X" + std::to_string(pid) + "." + std::to_string(attempt);
}

// The name buffer on the heap, exactly TEMPFILE_NAME_SIZE bytes, so that
// AddressSanitizer sees any write past it.
std::unique_ptr<char[]> NameBuffer() {
  auto name = std::make_unique<char[]>(TEMPFILE_NAME_SIZE);
  std::memset(name.get(), '#', TEMPFILE_NAME_SIZE);
  return name;
}

TEST(TempFile, CreatesAnOwnerOnlyFileAndRemovesItsName) {
  dvitest::TempDir dir;
  ScopedEnv tmp("TMPDIR", dir.path);
  auto name = NameBuffer();
  mode_t oldMask = umask(0);  // the mode must not depend on the caller's mask
  int fd = OpenTempFile(name.get());
  umask(oldMask);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(std::string(name.get()), Candidate(dir.path, 0));
  struct stat st;
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_nlink, 0u);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path));
  // Open for reading and writing.
  ASSERT_EQ(write(fd, "abc", 3), 3);
  char back[3] = {};
  ASSERT_EQ(pread(fd, back, 3, 0), 3);
  EXPECT_EQ(std::string(back, 3), "abc");
  EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  close(fd);
}

TEST(TempFile, StaleFileOfTheFirstNameIsReplaced) {
  dvitest::TempDir dir;
  ScopedEnv tmp("TMPDIR", dir.path);
  unittest::WriteFileBytes(Candidate(dir.path, 0), {'s', 't', 'a', 'l', 'e'});
  auto name = NameBuffer();
  int fd = OpenTempFile(name.get());
  ASSERT_GE(fd, 0);
  EXPECT_EQ(std::string(name.get()), Candidate(dir.path, 0));
  struct stat st;
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_EQ(st.st_size, 0);  // a new file, not the stale one
  EXPECT_TRUE(std::filesystem::is_empty(dir.path));
  close(fd);
}

TEST(TempFile, DirectoryOfTheFirstNameMovesOnToTheNextAttempt) {
  dvitest::TempDir dir;
  ScopedEnv tmp("TMPDIR", dir.path);
  ASSERT_EQ(mkdir(Candidate(dir.path, 0).c_str(), 0700), 0);
  auto name = NameBuffer();
  int fd = OpenTempFile(name.get());
  ASSERT_GE(fd, 0);
  EXPECT_EQ(std::string(name.get()), Candidate(dir.path, 1));
  EXPECT_TRUE(std::filesystem::is_directory(Candidate(dir.path, 0)));
  EXPECT_FALSE(std::filesystem::exists(Candidate(dir.path, 1)));
  close(fd);
}

TEST(TempFile, GivesUpAfterTwentyAttempts) {
  dvitest::TempDir dir;
  ScopedEnv tmp("TMPDIR", dir.path);
  for (int i = 0; i < 20; ++i) ASSERT_EQ(mkdir(Candidate(dir.path, i).c_str(), 0700), 0);
  auto name = NameBuffer();
  errno = 0;
  EXPECT_EQ(OpenTempFile(name.get()), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(std::string(name.get()), Candidate(dir.path, 19));
  EXPECT_FALSE(std::filesystem::exists(Candidate(dir.path, 20)));
}

TEST(TempFile, MissingDirectoryFailsWithTheLastNameAndItsErrno) {
  dvitest::TempDir dir;
  const std::string missing = dir.File("missing");
  ScopedEnv tmp("TMPDIR", missing);
  auto name = NameBuffer();
  errno = 0;
  EXPECT_EQ(OpenTempFile(name.get()), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(std::string(name.get()), Candidate(missing, 19));
}

TEST(TempFile, DirectoryComesFromTmpdirUnchanged) {
  dvitest::TempDir dir;
  struct Case {
    const char* what;
    std::optional<std::string> tmpdir;
    std::string first;
  } cases[] = {
      {"trailing slash doubles", dir.path + "/", dir.path + "//X" + std::to_string(getpid()) + ".0"},
      {"unset: /tmp", std::nullopt, Candidate("/tmp", 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedEnv tmp("TMPDIR", c.tmpdir);
    auto name = NameBuffer();
    int fd = OpenTempFile(name.get());
    EXPECT_GE(fd, 0);
    EXPECT_EQ(std::string(name.get()), c.first);
    if (fd >= 0) close(fd);
  }
}

TEST(TempFile, EmptyTmpdirNamesFilesAtTheRoot) {
  // Run unprivileged in a child, so that nothing is created at the root: the
  // attempts fail and the name of the last one shows the form.
  ScopedEnv tmp("TMPDIR", std::string());
  unittest::ChildResult r = unittest::RunInChild([] {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(5);
    auto name = NameBuffer();
    int fd = OpenTempFile(name.get());
    std::printf("%d %d %s", fd, static_cast<int>(getpid()), name.get());
  });
  ASSERT_TRUE(r.Returned()) << r.status;
  int fd = 0, pid = 0;
  char name[TEMPFILE_NAME_SIZE] = {};
  ASSERT_EQ(std::sscanf(r.out.c_str(), "%d %d %511s", &fd, &pid, name), 3) << r.out;
  // Unprivileged, the root is not writable: all twenty attempts fail.
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(std::string(name), "/X" + std::to_string(pid) + ".19");
}

// A directory path of exactly `length` characters under base, made of
// components short enough for any file system.
std::string MakeDirectoryOfLength(const std::string& base, size_t length) {
  std::string path = base;
  while (path.size() < length) {
    size_t component = std::min<size_t>(200, length - path.size() - 1);
    if (component == 0) component = 1, path.pop_back();  // never a bare slash
    path += "/" + std::string(component, 'd');
    std::filesystem::create_directories(path);
  }
  return path;
}

TEST(TempFile, NameMustFitTheBufferWithItsNul) {
  dvitest::TempDir dir;
  const size_t tail = Candidate("", 0).size();  // "/X<pid>.0"
  // The longest name that fits: 511 characters and the NUL.
  const std::string fits = MakeDirectoryOfLength(dir.path, TEMPFILE_NAME_SIZE - 1 - tail);
  // One more character; the directory exists, so a name cut short to fit
  // would be created there.
  const std::string tooLong = fits + "e";
  std::filesystem::create_directories(tooLong);
  ASSERT_EQ(Candidate(fits, 0).size(), TEMPFILE_NAME_SIZE - 1);
  {
    ScopedEnv tmp("TMPDIR", fits);
    auto name = NameBuffer();
    int fd = OpenTempFile(name.get());
    EXPECT_GE(fd, 0);
    EXPECT_EQ(std::string(name.get()), Candidate(fits, 0));
    if (fd >= 0) close(fd);
  }
  {
    ScopedEnv tmp("TMPDIR", tooLong);
    auto name = NameBuffer();
    errno = 0;
    EXPECT_EQ(OpenTempFile(name.get()), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_LT(strnlen(name.get(), TEMPFILE_NAME_SIZE), TEMPFILE_NAME_SIZE);
    EXPECT_TRUE(std::filesystem::is_empty(tooLong));
  }
  {
    ScopedEnv tmp("TMPDIR", std::string(3000, 'x'));
    auto name = NameBuffer();
    errno = 0;
    EXPECT_EQ(OpenTempFile(name.get()), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_LT(strnlen(name.get(), TEMPFILE_NAME_SIZE), TEMPFILE_NAME_SIZE);
  }
}

}  // namespace
}  // namespace dvitk
