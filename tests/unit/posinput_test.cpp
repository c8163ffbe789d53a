// The positioned reader: views of an input read with pread from where the
// input begins in its file, the window read ahead or behind, and what it says
// when the file ends too soon or cannot be read.
#include "posinput.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

namespace dvitk {
namespace {

// A file of 1000 bytes, byte i being i % 251, after `lead` bytes of another
// file's (the input starts at `lead`).
struct File {
  int fd = memfd_create("posinput", MFD_CLOEXEC);
  explicit File(int lead = 0) {
    std::string bytes(static_cast<size_t>(lead), 'x');
    for (int i = 0; i < 1000; ++i) bytes.push_back(static_cast<char>(i % 251));
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  ~File() { ::close(fd); }
};

TEST(PositionedInput, ViewsTheBytesAskedForFromWhereTheInputBegins) {
  struct Case {
    const char* what;
    int64_t at;
    size_t length, span;
    ReadAround way;
    int64_t windowBegin;  // where the window is read from
  };
  const Case cases[] = {
      {"ahead", 100, 10, 50, ReadAround::kAhead, 100},
      {"behind", 100, 10, 50, ReadAround::kBehind, 60},
      {"behind, near the start", 5, 10, 50, ReadAround::kBehind, 0},
      {"longer than the span", 10, 300, 50, ReadAround::kAhead, 10},
      {"up to the last byte", 990, 10, 50, ReadAround::kAhead, 990},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    File f(7);
    InputWindow w{InputPlace{f.fd, 7}, {}, 0, 0};
    const unsigned char* view = nullptr;
    int errnum = 0;
    ASSERT_EQ(ViewInput(w, c.at, c.length, c.span, c.way, &view, &errnum), VIEW_OK);
    for (size_t i = 0; i < c.length; ++i) ASSERT_EQ(view[i], (c.at + static_cast<int64_t>(i)) % 251);
    EXPECT_EQ(w.begin, c.windowBegin);
    // Bytes the window holds are viewed without reading: a closed file
    // cannot be read.
    const int held = ::dup(f.fd);
    ::close(f.fd);
    ASSERT_EQ(ViewInput(w, c.at, c.length, c.span, c.way, &view, &errnum), VIEW_OK);
    EXPECT_EQ(view[0], c.at % 251);
    ::dup2(held, f.fd);
    ::close(held);
  }
}

TEST(PositionedInput, SaysWhenTheFileEndsTooSoonOrCannotBeRead) {
  File f;
  InputWindow w{InputPlace{f.fd, 0}, {}, 0, 0};
  const unsigned char* view = nullptr;
  int errnum = 0;
  EXPECT_EQ(ViewInput(w, 995, 10, 10, ReadAround::kAhead, &view, &errnum), VIEW_SHORT);
  EXPECT_EQ(ViewInput(w, 1000, 1, 10, ReadAround::kAhead, &view, &errnum), VIEW_SHORT);
  EXPECT_EQ(errnum, 0);
  // What a window held of a file is forgotten on request: read again, the
  // file that changed meanwhile shows.
  ASSERT_EQ(ViewInput(w, 0, 4, 100, ReadAround::kAhead, &view, &errnum), VIEW_OK);
  ASSERT_EQ(::ftruncate(f.fd, 2), 0);
  ForgetWindow(w);
  EXPECT_EQ(ViewInput(w, 0, 4, 100, ReadAround::kAhead, &view, &errnum), VIEW_SHORT);

  InputWindow unreadable{InputPlace{-1, 0}, {}, 0, 0};
  EXPECT_EQ(ViewInput(unreadable, 0, 1, 10, ReadAround::kAhead, &view, &errnum), VIEW_ERROR);
  EXPECT_EQ(errnum, EBADF);
  unsigned char to[4];
  errnum = 0;
  EXPECT_EQ(ReadInputAt(InputPlace{f.fd, 0}, 0, to, sizeof to, &errnum), 2);  // the file ends
}

}  // namespace
}  // namespace dvitk
