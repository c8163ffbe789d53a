// leaf: opening an input and building its page index.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "error.h"
#include "inputmap.h"
#include "leaf.h"
#include "stream.h"
#include "tempfile.h"

using namespace dvitk;

namespace leaf {
namespace {

// Copies standard input to a temporary file in $TMPDIR, unlinked at once;
// returns its descriptor, positioned at its start.
int CopyStandardInput() {
  char name[TEMPFILE_NAME_SIZE];
  int fd = OpenTempFile(name);
  if (fd < 0) Fail("cannot create a temporary file for standard input (%s): %s", name, std::strerror(errno));
  static char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail("<stdin>: %s", std::strerror(errno));
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(fd, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) Fail("cannot copy standard input to a temporary file: %s", std::strerror(errno));
      done += w;
    }
  }
  if (::lseek(fd, 0, SEEK_SET) != 0) Fail("cannot read the copy of standard input: %s", std::strerror(errno));
  return fd;
}

}  // namespace

void OpenInput(Input& in) {
  if (in.name == "-") {
    in.shown = "<stdin>";
    struct stat st;
    off_t at = -1;
    if (::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode)) at = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
    if (at >= 0) {
      in.fd = STDIN_FILENO;
      in.start = at;
    } else {
      in.fd = CopyStandardInput();
    }
  } else {
    in.shown = in.name;
    in.fd = ::open(in.name.c_str(), O_RDONLY | O_CLOEXEC);
    if (in.fd < 0) Fail("cannot read %s: %s", in.shown.c_str(), std::strerror(errno));
  }
  in.identified = IdentifyDescriptor(in.fd, in.id);
  struct stat st;
  if (::fstat(in.fd, &st) == 0 && S_ISDIR(st.st_mode))
    Fail("cannot read %s: %s", in.shown.c_str(), std::strerror(EISDIR));

  if (!InitPageIndex(in.index)) Fail("out of memory");
  ByteStream* stream = StreamFromDescriptor(in.fd, false, false);
  if (stream == nullptr) Fail("out of memory");
  IndexFault fault;
  const bool ok = BuildPageIndex(stream, in.index, fault);
  const bool changed = StreamInputChanged(stream);
  CloseStream(stream);
  if (changed) Fail("%s changed while it was read", in.shown.c_str());
  if (!ok) Fail("%s: %s", in.shown.c_str(), FormatIndexFault(fault).c_str());
  // The pages are copied from a map of their own where inputs are mapped.
  in.map = MapInput(in.fd, in.start);
}

PageTable TableOf(const Input& in) {
  PageTable t;
  t.pageCount = static_cast<int32_t>(in.index.pages.size());
  t.runs = in.index.runs;
  const std::vector<IndexedPage>* pages = &in.index.pages;
  t.counters = [pages](int32_t position) { return (*pages)[static_cast<size_t>(position - 1)].count; };
  return t;
}

std::vector<int32_t> ResolveOrStop(const ParsedPageList& list, const Input& in) {
  std::vector<int32_t> out;
  PageListResolveError error;
  if (!ResolvePageList(list, TableOf(in), &out, &error))
    Fail("%s", FormatPageListResolveError(error, in.shown.c_str()).c_str());
  return out;
}

}  // namespace leaf
