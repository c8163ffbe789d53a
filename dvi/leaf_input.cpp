// leaf: opening an input, building its page index, and the descriptors the
// copy pass reads the pages through.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "error.h"
#include "inputmap.h"
#include "leaf.h"
#include "listhint.h"
#include "stream.h"
#include "tempfile.h"

using namespace dvitk;

namespace leaf {

InputFiles OpenInputFiles;

namespace {

// Copies what `fd` holds, from where it stands to its end, to a temporary
// file in $TMPDIR, unlinked at once; returns its descriptor, positioned at
// its start. `what` names the input in messages ("standard input").
int CopyToTemporaryFile(int fd, const std::string& what, const std::string& shown) {
  char name[TEMPFILE_NAME_SIZE];
  int copy = OpenTempFile(name);
  if (copy < 0) Fail("cannot create a temporary file for %s (%s): %s", what.c_str(), name, std::strerror(errno));
  static char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail("error reading %s: %s", shown.c_str(), std::strerror(errno));
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(copy, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) Fail("cannot copy %s to a temporary file: %s", what.c_str(), std::strerror(errno));
      done += w;
    }
  }
  if (::lseek(copy, 0, SEEK_SET) != 0) Fail("cannot read the copy of %s: %s", what.c_str(), std::strerror(errno));
  return copy;
}

// True when `fd` can be read with pread (a pipe, a FIFO, a socket or a
// terminal cannot).
bool ReadableAtAnyOffset(int fd) {
  char unused;
  return ::pread(fd, &unused, 0, 0) == 0;
}

// Whether `st` is the file an input's index was built from.
bool SameIndexedFile(const Input& in, const struct stat& st) {
  return st.st_dev == in.id.device && st.st_ino == in.id.inode && st.st_size == in.size &&
         st.st_mtim.tv_sec == in.modified.tv_sec && st.st_mtim.tv_nsec == in.modified.tv_nsec;
}

void Forget(Input& in) {
  std::erase(OpenInputFiles.open, &in);
}

// Lists a reopenable input as open, the most recently read; the oldest
// open one is closed when more than kOpenInputFiles would be open.
void Remember(Input& in) {
  std::vector<Input*>& open = OpenInputFiles.open;
  if (open.size() >= kOpenInputFiles) {
    Input* oldest = open.front();
    open.erase(open.begin());
    CloseInputMap(oldest->map);  // it reads through the descriptor
    oldest->map = nullptr;
    ::close(oldest->fd);
    oldest->fd = -1;
  }
  open.push_back(&in);
}

}  // namespace

Input::~Input() {
  CloseInputMap(map);
  if (reopenable && fd >= 0) {
    ::close(fd);
    Forget(*this);
  }
  FreePageIndex(index);
}

void OpenInput(Input& in, DocStateTables* tables, int32_t number) {
  const bool standardInput = in.name == "-";
  in.shown = standardInput ? "<stdin>" : in.name;
  if (standardInput) {
    in.fd = STDIN_FILENO;
  } else {
    in.fd = ::open(in.name.c_str(), O_RDONLY | O_CLOEXEC);
    if (in.fd < 0) FailWithHint(in.openHint, "cannot read %s: %s", in.shown.c_str(), std::strerror(errno));
  }
  struct stat st;
  if (::fstat(in.fd, &st) != 0) Fail("cannot read %s: %s", in.shown.c_str(), std::strerror(errno));
  if (S_ISDIR(st.st_mode)) Fail("cannot read %s: %s", in.shown.c_str(), std::strerror(EISDIR));
  in.id = {st.st_dev, st.st_ino, S_ISREG(st.st_mode)};
  in.identified = true;
  in.size = st.st_size;
  in.modified = st.st_mtim;
  // An input that cannot be read at any offset (a pipe, a FIFO, <(...)) is
  // copied first; standard input that is a file is read from where it stands.
  const off_t at = ReadableAtAnyOffset(in.fd) ? ::lseek(in.fd, 0, SEEK_CUR) : -1;
  if (at < 0) {
    const int copy = CopyToTemporaryFile(in.fd, standardInput ? "standard input" : in.shown, in.shown);
    if (!standardInput) ::close(in.fd);
    in.fd = copy;
  } else if (standardInput) {
    in.start = at;
  } else {
    in.reopenable = S_ISREG(st.st_mode);
  }

  if (!InitPageIndex(in.index)) Fail("out of memory");
  ByteStream* stream = StreamFromDescriptor(in.fd, false, false);
  if (stream == nullptr) Fail("out of memory");
  IndexFault fault;
  DocStateRecorder recorder;
  if (tables != nullptr) StartDocState(recorder, *tables, in.state, number);
  const bool ok = BuildPageIndex(stream, in.index, fault, tables != nullptr ? &recorder : nullptr);
  const bool changed = StreamInputChanged(stream);
  CloseStream(stream);
  if (changed) Fail("%s changed while it was read", in.shown.c_str());
  if (!ok) Fail("%s: %s", in.shown.c_str(), FormatIndexFault(fault).c_str());
  // The pages are copied from a map of their own where inputs are mapped.
  in.map = MapInput(in.fd, in.start);
  // Kept open while no more than kOpenInputFiles are; beyond, the oldest is
  // closed and opened again by name when its pages are read, so that a join
  // of thousands of files holds no more than a few open.
  if (in.reopenable) Remember(in);
}

int InputDescriptor(Input& in) {
  std::vector<Input*>& open = OpenInputFiles.open;
  if (!in.reopenable) return in.fd;
  if (in.fd >= 0) {  // the most recently read goes last
    auto it = std::find(open.begin(), open.end(), &in);
    if (it != open.end()) std::rotate(it, it + 1, open.end());
    return in.fd;
  }
  const int fd = ::open(in.name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("cannot read %s: %s", in.shown.c_str(), std::strerror(errno));
  struct stat st;
  if (::fstat(fd, &st) != 0 || !SameIndexedFile(in, st)) Fail("%s changed while it was read", in.shown.c_str());
  in.fd = fd;
  ++in.opened;
  Remember(in);
  in.map = MapInput(fd, in.start);
  return fd;
}

InputPlace PlaceOf(Input& in) {
  const int fd = InputDescriptor(in);
  return {fd, in.start, in.map};
}

PageTable TableOf(const Input& in, const ListSize& used) {
  PageTable t;
  t.pageCount = static_cast<int32_t>(in.index.pages.size());
  t.runs = in.index.runs;
  const std::vector<IndexedPage>* pages = &in.index.pages;
  t.counters = [pages](int32_t position) { return (*pages)[static_cast<size_t>(position - 1)].count; };
  t.length = [pages](int32_t position) { return int64_t{(*pages)[static_cast<size_t>(position - 1)].length}; };
  t.limit = static_cast<size_t>(std::max<int64_t>(0, static_cast<int64_t>(kMaxOutputPages) - used.pages));
  t.byteLimit = std::max<int64_t>(0, kMaxPageBytes - used.bytes);
  return t;
}

namespace {
[[noreturn]] void OutputTooLarge(ListFault fault) {
  if (fault == ListFault::TooManyPages) Fail("the output would hold more than %zu pages", kMaxOutputPages);
  Fail("the output would pass 2147483647 bytes");
}
}  // namespace

std::vector<int32_t> ResolveOrStop(const ParsedPageList& list, const Input& in, ListSize* used, bool emptyAllowed) {
  std::vector<int32_t> out;
  PageListResolveError error;
  ListSize size;
  if (!ResolvePageList(list, TableOf(in, *used), &out, &error, &size)) {
    if (error.fault == ListFault::TooManyPages || error.fault == ListFault::TooManyBytes) OutputTooLarge(error.fault);
    if (!(emptyAllowed && error.fault == ListFault::NothingSelected)) FailToResolve(error, in);
  }
  used->pages += size.pages;
  used->bytes += size.bytes;
  return out;
}

void FailToResolve(const PageListResolveError& error, const Input& in) {
  FailWithHint(HintForResolveError(error), "%s", FormatPageListResolveError(error, in.shown.c_str()).c_str());
}

void CountOrStop(ListSize* used, int64_t pages, int64_t bytes) {
  used->pages += pages;
  used->bytes += bytes;
  if (used->pages > static_cast<int64_t>(kMaxOutputPages)) OutputTooLarge(ListFault::TooManyPages);
  if (used->bytes > kMaxPageBytes) OutputTooLarge(ListFault::TooManyBytes);
}

}  // namespace leaf
