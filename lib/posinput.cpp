#include "posinput.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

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

int ViewInputRead(InputWindow& w, int64_t at, size_t length, size_t span, ReadAround way,
                  const unsigned char** view, int* errnum) {
  const size_t want = std::max(length, span);
  const int64_t end = at + static_cast<int64_t>(length);
  w.held = 0;
  w.begin = way == ReadAround::kBehind ? std::max<int64_t>(0, end - static_cast<int64_t>(want)) : at;
  if (w.bytes.size() < want) w.bytes.resize(want);
  const int64_t got = ReadInputAt(w.place, w.begin, w.bytes.data(), want, errnum);
  if (got < 0) return VIEW_ERROR;
  w.held = static_cast<size_t>(got);
  if (w.begin + got < end) {
    *errnum = 0;
    return VIEW_SHORT;
  }
  *view = w.bytes.data() + (at - w.begin);
  return VIEW_OK;
}

}  // namespace dvitk
