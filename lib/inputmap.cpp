#include "inputmap.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22  // Linux 5.14
#endif

namespace dvitk {
namespace {

#if defined(DVITK_READ_IO)
constexpr bool kBuiltWithMap = false;
constexpr IoPath kBuildPath = IoPath::kRead;
#elif defined(DVITK_MAP_IO)
constexpr bool kBuiltWithMap = true;
constexpr IoPath kBuildPath = IoPath::kMap;
#else
constexpr bool kBuiltWithMap = true;
constexpr IoPath kBuildPath = IoPath::kAuto;
#endif

IoPath PathFromEnvironment() {
  if (!kBuiltWithMap) return IoPath::kRead;
  const char* v = std::getenv("DVITK_IO");
  if (v != nullptr && std::strcmp(v, "read") == 0) return IoPath::kRead;
  if (v != nullptr && std::strcmp(v, "map") == 0) return IoPath::kMap;
  return kBuildPath;
}

size_t PageSize() {
  static const size_t size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

// The live maps, newest first. Changed only outside the SIGBUS handler,
// which walks it; a map is linked in whole (the fence keeps its fields
// written before the link that shows it).
InputMap* gMaps = nullptr;
bool gMapTaken = false;
volatile std::sig_atomic_t gAnyChanged = 0;

struct sigaction gOldBusAction;
bool gHandlerInstalled = false;

void OnBusError(int signal, siginfo_t* info, void* context) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
  for (InputMap* m = gMaps; m != nullptr; m = m->next) {
    const uintptr_t low = reinterpret_cast<uintptr_t>(m->mapping);
    if (at < low || at - low >= m->mappingLength) continue;
    const size_t page = PageSize();
    // A page of 255s in place of the lost one. A reader stops at the next
    // check, so few pages are ever replaced.
    void* lost = reinterpret_cast<void*>(at & ~(page - 1));
    void* r = ::mmap(lost, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (r == MAP_FAILED) break;
    std::memset(r, 0xFF, page);
    ::mprotect(r, page, PROT_READ);
    m->changed = 1;
    gAnyChanged = 1;
    return;
  }
  // Not a page of a map: what was there before.
  if ((gOldBusAction.sa_flags & SA_SIGINFO) != 0 && gOldBusAction.sa_sigaction != nullptr) {
    gOldBusAction.sa_sigaction(signal, info, context);
  } else if (gOldBusAction.sa_handler != SIG_DFL && gOldBusAction.sa_handler != SIG_IGN) {
    gOldBusAction.sa_handler(signal);
  } else {
    // The fault comes again on return, and ends the process as it would have.
    ::signal(SIGBUS, SIG_DFL);
  }
}

bool InstallBusHandler() {
  if (gHandlerInstalled) return true;
  (void)PageSize();  // read now: the handler makes no call it need not
  struct sigaction action{};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  if (::sigaction(SIGBUS, &action, &gOldBusAction) != 0) return false;
  gHandlerInstalled = true;
  return true;
}

// The input's bytes the file holds now, or -1 with *errnum.
int64_t FileHolds(const InputMap* m, int* errnum) {
  struct stat st;
  if (::fstat(m->fd, &st) != 0) {
    *errnum = errno;
    return -1;
  }
  return std::max<int64_t>(0, static_cast<int64_t>(st.st_size) - m->start);
}

// Input offsets as offsets into the mapping.
size_t MappingOffset(const InputMap* m, int64_t at) {
  return static_cast<size_t>(at) + static_cast<size_t>(m->base - static_cast<const unsigned char*>(m->mapping));
}

}  // namespace

bool MapPathAvailable() { return kBuiltWithMap; }

size_t MapPageSize() { return PageSize(); }

IoPath SelectedIoPath() {
  static const IoPath path = PathFromEnvironment();
  return path;
}

bool MappedInputTaken() { return gMapTaken; }

InputMap* MapInput(int fd, int64_t start) {
  if (SelectedIoPath() == IoPath::kRead) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0) return nullptr;
  return MapInputFile(fd, start, st);
}

InputMap* MapInputFile(int fd, int64_t start, const struct stat& st) {
  const IoPath path = SelectedIoPath();
  if (path == IoPath::kRead) return nullptr;
  if (path == IoPath::kAuto && st.st_size < kMapMinimumBytes) return nullptr;
  if (start < 0) start = ::lseek(fd, 0, SEEK_CUR);
  if (path == IoPath::kAuto && st.st_size - start < kMapMinimumBytes) return nullptr;
  return MapFile(fd, start, st);
}

InputMap* MapFile(int fd, int64_t start, const struct stat& st) {
  if (!kBuiltWithMap || !S_ISREG(st.st_mode)) return nullptr;
  if (start < 0) start = ::lseek(fd, 0, SEEK_CUR);
  if (start < 0) return nullptr;
  const int64_t length = static_cast<int64_t>(st.st_size) - start;
  if (length <= 0) return nullptr;
  const int64_t from = start & ~static_cast<int64_t>(PageSize() - 1);
  const uint64_t mappingLength = static_cast<uint64_t>(length + (start - from));
  if (mappingLength > static_cast<uint64_t>(PTRDIFF_MAX)) return nullptr;
  if (!InstallBusHandler()) return nullptr;
  void* mapping = ::mmap(nullptr, static_cast<size_t>(mappingLength), PROT_READ, MAP_SHARED, fd,
                         static_cast<off_t>(from));
  if (mapping == MAP_FAILED) return nullptr;
  auto* m = new (std::nothrow) InputMap{};
  if (m == nullptr) {
    ::munmap(mapping, static_cast<size_t>(mappingLength));
    return nullptr;
  }
  m->mapping = mapping;
  m->mappingLength = static_cast<size_t>(mappingLength);
  m->base = static_cast<const unsigned char*>(mapping) + (start - from);
  m->length = length;
  m->extent = 0;
  m->fd = fd;
  m->start = start;
  m->changed = 0;
  m->next = gMaps;
  std::atomic_signal_fence(std::memory_order_release);
  gMaps = m;
  gMapTaken = true;
  return m;
}

void UnmapInput(InputMap* m) {
  if (m == nullptr) return;
  for (InputMap** link = &gMaps; *link != nullptr; link = &(*link)->next)
    if (*link == m) {
      *link = m->next;
      break;
    }
  std::atomic_signal_fence(std::memory_order_release);
  ::munmap(m->mapping, m->mappingLength);
  delete m;
}

int64_t HoldMapped(InputMap* m, int64_t at, int64_t n, int* errnum) {
  const int64_t holds = FileHolds(m, errnum);
  if (holds < 0) return -1;
  if (holds < m->extent) MarkInputChanged(m);  // bytes already handed out are gone
  const int64_t end = std::min({at + n, m->length, holds});
  if (end <= at) return 0;
  // Map the stretch's pages in one call rather than a fault each. A failure
  // only leaves them to be faulted in as they are touched.
  static bool populate = true;
  if (populate) {
    const size_t page = PageSize();
    const size_t first = MappingOffset(m, at) & ~(page - 1);
    const size_t last = MappingOffset(m, end);
    if (::madvise(static_cast<unsigned char*>(m->mapping) + first, last - first, MADV_POPULATE_READ) != 0 &&
        errno == EINVAL)
      populate = false;  // a kernel without it
  }
  m->extent = std::max(m->extent, end);
  return end - at;
}

void DropMapped(const InputMap* m, int64_t from, int64_t to) {
  const size_t page = PageSize();
  from = std::max<int64_t>(from, 0);
  to = std::min(to, m->length);
  if (to <= from) return;
  // From the page holding `from` to the one holding `to`: a page let go
  // that is touched again only costs a fault.
  const size_t first = MappingOffset(m, from) & ~(page - 1);
  const size_t last = MappingOffset(m, to) & ~(page - 1);
  if (last > first) ::madvise(static_cast<unsigned char*>(m->mapping) + first, last - first, MADV_DONTNEED);
}

bool AnyInputChanged() { return gAnyChanged != 0; }

void MarkInputChanged(InputMap* m) {
  if (m != nullptr) m->changed = 1;
  gAnyChanged = 1;
}

bool VerifyMappedInput(InputMap* m) {
  int errnum = 0;
  const int64_t holds = FileHolds(m, &errnum);
  if (holds >= 0 && holds < m->extent) MarkInputChanged(m);
  return m->changed == 0;
}

bool VerifyMappedInputs() {
  bool whole = true;
  for (InputMap* m = gMaps; m != nullptr; m = m->next)
    if (!VerifyMappedInput(m)) whole = false;
  return whole;
}

}  // namespace dvitk
