#include "posinput.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "inputmap.h"

namespace dvitk {

int64_t ReadInputAt(const InputPlace& place, int64_t at, unsigned char* to, size_t n, int* errnum) {
  size_t done = 0;
  while (done < n) {
    const ssize_t r = ::pread(place.fd, to + done, n - done,
                              static_cast<off_t>(place.start + at + static_cast<int64_t>(done)));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      *errnum = errno;
      return -1;
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return static_cast<int64_t>(done);
}

namespace {

// Bringing a stretch of a map in also maps pages around it that the page
// cache holds (the kernel's fault-around: 64 KiB by default, at most a page
// table's 2 MiB); letting a window go lets go of those too.
constexpr int64_t kFaultAround = 2 << 20;

// The window of a mapped input: the stretch [w.begin, w.begin + want) of
// the map brought in, to where the map or the file ends.
int ViewMapped(InputWindow& w, int64_t at, size_t length, size_t want, const unsigned char** view,
               int* errnum) {
  InputMap* m = w.place.map;
  const int64_t end = at + static_cast<int64_t>(length);
  const int64_t got = HoldMapped(m, w.begin, static_cast<int64_t>(want), errnum);
  if (got < 0) return VIEW_ERROR;
  w.held = static_cast<size_t>(got);
  w.data = m->base + w.begin;
  if (w.begin + got < end) {
    *errnum = 0;
    return VIEW_SHORT;
  }
  *view = w.data + (at - w.begin);
  return VIEW_OK;
}

}  // namespace

int ViewInputRead(InputWindow& w, int64_t at, size_t length, size_t span, ReadAround way,
                  const unsigned char** view, int* errnum) {
  const size_t want = std::max(length, span);
  const int64_t end = at + static_cast<int64_t>(length);
  const int64_t begin = way == ReadAround::kBehind ? std::max<int64_t>(0, end - static_cast<int64_t>(want)) : at;
  if (w.place.map != nullptr) {
    // Let go of the stretch held before, with the pages the kernel mapped
    // around it, but not of the new one.
    if (w.held > 0) {
      const int64_t low = w.begin - kFaultAround;
      const int64_t high = w.begin + static_cast<int64_t>(w.held) + kFaultAround;
      const int64_t newEnd = begin + static_cast<int64_t>(want);
      if (low < begin) ReleaseMapped(w.place.map, low, std::min(high, begin));
      if (high > newEnd) ReleaseMapped(w.place.map, std::max(low, newEnd), high);
    }
    w.begin = begin;
    w.held = 0;
    return ViewMapped(w, at, length, want, view, errnum);
  }
  w.held = 0;
  w.begin = begin;
  if (w.bytes.size() < want) w.bytes.resize(want);
  w.data = w.bytes.data();
  const int64_t got = ReadInputAt(w.place, w.begin, w.bytes.data(), want, errnum);
  if (got < 0) return VIEW_ERROR;
  w.held = static_cast<size_t>(got);
  if (w.begin + got < end) {
    *errnum = 0;
    return VIEW_SHORT;
  }
  *view = w.data + (at - w.begin);
  return VIEW_OK;
}

void ForgetWindow(InputWindow& w) {
  if (w.place.map != nullptr && w.held > 0)
    ReleaseMapped(w.place.map, w.begin - kFaultAround, w.begin + static_cast<int64_t>(w.held) + kFaultAround);
  w.held = 0;
}

ByteStream ViewStream(const InputWindow& w, const unsigned char* view, size_t length) {
  ByteStream s = MemoryInputStream(view, length);
  s.map = w.place.map;
  return s;
}

bool WindowInputChanged(const InputWindow& w) { return InputMapChanged(w.place.map); }

}  // namespace dvitk
