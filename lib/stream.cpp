#include "stream.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "inputmap.h"

namespace dvitk {
namespace {

constexpr size_t kBufferSize = kStreamBufferSize;

// Output streams still open: the process exit writes out what they hold, as
// the exit of a program using standard I/O would.
constexpr int kMaxOutputs = 16;
ByteStream* gOutputs[kMaxOutputs];
bool gExitHookInstalled = false;

void FlushOutputsAtExit() {
  for (ByteStream*& s : gOutputs)
    if (s != nullptr) FlushStream(s);
}

void RegisterOutput(ByteStream* s) {
  if (!gExitHookInstalled) {
    std::atexit(FlushOutputsAtExit);
    gExitHookInstalled = true;
  }
  for (ByteStream*& slot : gOutputs)
    if (slot == nullptr) {
      slot = s;
      // Spans only where a map's unmaking can find them (CloseInputMap).
      s->takesSpans = s->fd >= 0;
      return;
    }
  // More outputs than slots: the caller must flush this one itself.
}

void UnregisterOutput(ByteStream* s) {
  for (ByteStream*& slot : gOutputs)
    if (slot == s) slot = nullptr;
}

// The buffer of the last stream closed, kept for the next one: joining
// thousands of small files then costs no allocation per file (a buffer this
// size comes from its own memory mapping, made and unmade every time).
unsigned char* gSpareBuffer = nullptr;

unsigned char* TakeBuffer() {
  unsigned char* b = gSpareBuffer;
  gSpareBuffer = nullptr;
  return b != nullptr ? b : static_cast<unsigned char*>(std::malloc(kBufferSize));
}

void GiveBackBuffer(unsigned char* b) {
  if (gSpareBuffer == nullptr)
    gSpareBuffer = b;
  else
    std::free(b);
}

void SetError(ByteStream* s) {
  if (!s->error) s->errnum = errno;
  s->error = true;
}

// An input changed under its map: the output writes nothing more (the bytes
// it holds may have come from lost pages), and says why.
void SetSourceChanged(ByteStream* s) {
  if (!s->error) s->errnum = EFAULT;
  s->error = true;
  s->sourceChanged = true;
}

// Before the first byte reaches the descriptor: a regular file opened with
// its old contents is emptied. False once the output must not be written.
bool StartWriting(ByteStream* s) {
  if (AnyInputChanged()) {
    SetSourceChanged(s);
    return false;
  }
  s->fileUntouched = false;
  if (s->truncatePending) {
    s->truncatePending = false;
    if (::ftruncate(s->fd, 0) != 0) {
      SetError(s);
      return false;
    }
  }
  return true;
}

// Writes the pieces `iov[0..count)` to the descriptor, resuming after short
// writes. `maps[i]` is the map piece i lies in, null for the buffer's own
// bytes: a piece that lies in a map and cannot be read (EFAULT) means its
// file lost those bytes, not that the output failed.
bool WritePieces(ByteStream* s, struct iovec* iov, InputMap* const* maps, size_t count) {
  if (!StartWriting(s)) return false;
  size_t i = 0;
  while (i < count) {
    ssize_t w = count - i == 1 ? ::write(s->fd, iov[i].iov_base, iov[i].iov_len)
                               : ::writev(s->fd, iov + i, static_cast<int>(count - i));
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno == EFAULT && maps[i] != nullptr) {
        MarkInputChanged(maps[i]);
        SetSourceChanged(s);
      } else {
        SetError(s);
      }
      return false;
    }
    for (size_t done = static_cast<size_t>(w); done > 0 || (i < count && iov[i].iov_len == 0);) {
      const size_t take = std::min(done, iov[i].iov_len);
      iov[i].iov_base = static_cast<unsigned char*>(iov[i].iov_base) + take;
      iov[i].iov_len -= take;
      done -= take;
      if (iov[i].iov_len == 0) ++i;
    }
  }
  return true;
}

// Writes n bytes of one piece straight to the descriptor.
bool WriteAll(ByteStream* s, const unsigned char* p, size_t n, InputMap* map = nullptr) {
  if (n == 0) return true;
  struct iovec piece = {const_cast<unsigned char*>(p), n};
  return WritePieces(s, &piece, &map, 1);
}

// Writes buf[0..n) out, each span's gap from its map.
bool WriteBuffer(ByteStream* s, size_t n) {
  if (s->spanCount == 0) return WriteAll(s, s->buf, n);
  struct iovec iov[2 * kMaxSpans + 1];
  InputMap* maps[2 * kMaxSpans + 1];
  size_t count = 0, at = 0;
  for (size_t k = 0; k < s->spanCount; ++k) {
    const OutputSpan& span = s->spans[k];
    if (span.at > at) {
      iov[count] = {s->buf + at, span.at - at};
      maps[count++] = nullptr;
    }
    iov[count] = {const_cast<unsigned char*>(span.from), span.length};
    maps[count++] = span.map;
    at = span.at + span.length;
  }
  if (n > at) {
    iov[count] = {s->buf + at, n - at};
    maps[count++] = nullptr;
  }
  s->spanCount = 0;
  return WritePieces(s, iov, maps, count);
}

// Copies the spans of `map` whose bytes meet [from, to) into their gaps.
void SettleSpans(ByteStream* s, const InputMap* map, const unsigned char* from, const unsigned char* to) {
  size_t kept = 0;
  for (size_t k = 0; k < s->spanCount; ++k) {
    const OutputSpan& span = s->spans[k];
    if (span.map == map && span.from < to && span.from + span.length > from)
      std::memcpy(s->buf + span.at, span.from, span.length);
    else
      s->spans[kept++] = span;
  }
  s->spanCount = kept;
}

// The same in every open output.
void SettleAllSpans(const InputMap* map, const unsigned char* from, const unsigned char* to) {
  for (ByteStream* s : gOutputs)
    if (s != nullptr && s->spanCount > 0) SettleSpans(s, map, from, to);
}

// Mapped input: the next buffer's worth of the map, from where a read would
// go on; when the map is used up and the file has grown since, the stream
// reads the rest.
constexpr int64_t kKeepBehind = 2 * static_cast<int64_t>(kBufferSize);  // pages kept behind the cursor
constexpr int64_t kDropStep = 1 << 20;                                 // let go of pages 1 MB at a time

int FillFromRead(ByteStream* s);

int FillFromMap(ByteStream* s) {
  InputMap* m = s->map;
  const int64_t at = s->bufStart + static_cast<int64_t>(s->end);
  if (InputMapChanged(m)) {
    s->eof = true;
    return -1;
  }
  int errnum = 0;
  const int64_t n = HoldMapped(m, at, static_cast<int64_t>(kBufferSize), &errnum);
  if (n < 0 || InputMapChanged(m)) {
    if (n < 0) {
      errno = errnum;
      SetError(s);
    } else {
      s->eof = true;
    }
    return -1;
  }
  if (n == 0) {
    struct stat st;
    if (at >= m->length && ::fstat(s->fd, &st) == 0 && st.st_size - m->start > at) {
      // The file has grown past the map: read the rest.
      unsigned char* b = TakeBuffer();
      if (b == nullptr || ::lseek(s->fd, static_cast<off_t>(m->start + at), SEEK_SET) < 0) {
        if (b == nullptr) errno = ENOMEM;
        if (b != nullptr) GiveBackBuffer(b);
        SetError(s);
        return -1;
      }
      s->map = nullptr;
      s->buf = b;
      s->bufStart = at;
      s->pos = s->end = 0;
      return FillFromRead(s);
    }
    s->eof = true;
    return -1;
  }
  // Where a read would have left the descriptor, for whoever shares it.
  if (!s->ownsFd) (void)::lseek(s->fd, static_cast<off_t>(m->start + at + n), SEEK_SET);
  if (at % kDropStep == 0 && at > kKeepBehind)
    ReleaseMapped(m, at - kKeepBehind - kDropStep, at - kKeepBehind);
  s->buf = const_cast<unsigned char*>(m->base + at);  // an input's buffer is only read
  s->bufStart = at;
  s->fillSerial = NextFillSerial();
  s->pos = 1;
  s->end = static_cast<size_t>(n);
  return s->buf[0];
}

}  // namespace

namespace {

// A stream over `fd`; an input reads `map` when it is not null (the map is
// its buffer).
ByteStream* NewStream(int fd, bool writing, bool ownsFd, InputMap* map) {
  auto* s = static_cast<ByteStream*>(std::calloc(1, sizeof(ByteStream)));
  if (s == nullptr) return nullptr;
  s->fd = fd;
  s->writing = writing;
  s->ownsFd = ownsFd;
  s->pos = 0;
  s->end = writing ? kBufferSize : 0;
  if (!writing && map != nullptr) {
    s->map = s->ownedMap = map;
    return s;
  }
  s->buf = TakeBuffer();
  if (s->buf == nullptr) {
    std::free(s);
    errno = ENOMEM;
    return nullptr;
  }
  if (writing) RegisterOutput(s);
  return s;
}

}  // namespace

ByteStream* StreamFromDescriptor(int fd, bool writing, bool ownsFd) {
  InputMap* map = writing ? nullptr : MapInput(fd, -1);
  ByteStream* s = NewStream(fd, writing, ownsFd, map);
  if (s == nullptr) UnmapInput(map);
  return s;
}

ByteStream* StreamFromMap(InputMap* map, bool ownsFd) {
  return map != nullptr ? NewStream(map->fd, false, ownsFd, map) : nullptr;
}

ByteStream* OpenInputStream(const char* name) {
  int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  const bool known = ::fstat(fd, &st) == 0;
  if (known && S_ISDIR(st.st_mode)) {
    // A directory opens, but every read of it fails: refuse it here.
    ::close(fd);
    errno = EISDIR;
    return nullptr;
  }
  // Read once, front to back: the kernel may read further ahead.
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  InputMap* map = known ? MapInputFile(fd, 0, st) : nullptr;
  ByteStream* s = NewStream(fd, false, true, map);
  if (s == nullptr) {
    UnmapInput(map);
    int e = errno;
    ::close(fd);
    errno = e;
  }
  return s;
}

ByteStream* OpenOutputStream(const char* name) {
  // No O_TRUNC: the file is emptied by the first write (WriteAll).
  int fd = ::open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    errno = e;
    return nullptr;
  }
  ByteStream* s = StreamFromDescriptor(fd, true, true);
  if (s == nullptr) {
    int e = errno;
    ::close(fd);
    errno = e;
    return nullptr;
  }
  s->fileUntouched = S_ISREG(st.st_mode);
  s->truncatePending = s->fileUntouched && st.st_size > 0;
  return s;
}

void DropUnwrittenOutputs() {
  for (ByteStream* s : gOutputs)
    if (s != nullptr && s->fileUntouched) {
      s->pos = 0;
      s->spanCount = 0;
    }
}

bool StreamInputChanged(const ByteStream* s) {
  return InputMapChanged(s->map) || InputMapChanged(s->ownedMap);
}

void CloseInputMap(InputMap* m) {
  if (m == nullptr) return;
  (void)VerifyMappedInput(m);  // what was handed out is still there
  SettleAllSpans(m, m->base, m->base + m->length);
  UnmapInput(m);
}

void ReleaseMapped(InputMap* m, int64_t from, int64_t to) {
  // Bytes an output still holds as spans are copied first: a write from
  // pages let go would bring them back in, to stay.
  from = std::max<int64_t>(from, 0);
  to = std::min(to, m->length);
  if (to <= from) return;
  // The page holding byte `from` goes too: it may hold bytes before it.
  const int64_t page = static_cast<int64_t>(MapPageSize());
  SettleAllSpans(m, m->base + std::max<int64_t>(0, from - page + 1), m->base + to);
  DropMapped(m, from, to);
}

uint64_t NextFillSerial() {
  static uint64_t serial = 0;
  return ++serial;
}

ByteStream MemoryInputStream(const unsigned char* data, size_t n) {
  ByteStream s{};
  s.buf = const_cast<unsigned char*>(data);  // an input's buffer is only read
  s.end = n;
  s.fd = -1;
  s.fillSerial = NextFillSerial();
  return s;
}

ByteStream MemoryOutputStream(unsigned char* data, size_t capacity) {
  ByteStream s{};
  s.buf = data;
  s.end = capacity;
  s.fd = -1;
  s.writing = true;
  return s;
}

int FillStream(ByteStream* s) {
  if (s->writing || s->eof || s->error) return -1;
  if (s->fd < 0) {  // a stream over memory: nothing more to read
    s->eof = true;
    return -1;
  }
  return s->map != nullptr ? FillFromMap(s) : FillFromRead(s);
}

namespace {

int FillFromRead(ByteStream* s) {
  for (;;) {
    ssize_t r = ::read(s->fd, s->buf, kBufferSize);
    if (r > 0) {
      s->bufStart += static_cast<int64_t>(s->end);
      s->fillSerial = NextFillSerial();
      s->pos = 1;
      s->end = static_cast<size_t>(r);
      return s->buf[0];
    }
    if (r == 0) {
      s->eof = true;
      return -1;
    }
    if (errno == EINTR) continue;
    SetError(s);
    return -1;
  }
}

}  // namespace

int FlushStream(ByteStream* s) {
  if (!s->writing) return 0;
  size_t n = s->pos;
  s->pos = 0;
  // A failed write drops what the buffer held, as standard I/O does; the
  // error indicator tells. errno is always the first failure's, even when
  // this write failed for another reason.
  if (n > 0) WriteBuffer(s, n);
  s->spanCount = 0;
  return s->error ? (errno = s->errnum, -1) : 0;
}

void SpillStream(ByteStream* s, int c) {
  if (!s->writing) {
    SetError(s);
    return;
  }
  FlushStream(s);
  s->buf[s->pos++] = static_cast<unsigned char>(c);
}

void PutBytes(ByteStream* out, const void* data, size_t n) {
  if (n == 0) return;  // data may then be null, which memcpy must not see
  const auto* p = static_cast<const unsigned char*>(data);
  if (n <= out->end - out->pos) {
    std::memcpy(out->buf + out->pos, p, n);
    out->pos += n;
    return;
  }
  if (!out->writing) {
    SetError(out);
    return;
  }
  FlushStream(out);
  if (n >= out->end) {
    WriteAll(out, p, n);
    return;
  }
  std::memcpy(out->buf, p, n);
  out->pos = n;
}

bool TakeSpan(ByteStream* out, const unsigned char* data, size_t n, InputMap* map) {
  if (!out->takesSpans || map == nullptr || n < kMinSpanBytes || n > out->end - out->pos) return false;
  if (out->spans == nullptr) {
    out->spans = static_cast<OutputSpan*>(std::malloc(kMaxSpans * sizeof(OutputSpan)));
    if (out->spans == nullptr) return false;
  }
  if (out->spanCount > 0) {
    // Bytes that follow on in the map and in the buffer lengthen the last span.
    OutputSpan& last = out->spans[out->spanCount - 1];
    if (last.map == map && last.at + last.length == out->pos && last.from + last.length == data) {
      last.length += n;
      out->pos += n;
      return true;
    }
  }
  if (out->spanCount == kMaxSpans) return false;  // not reached: spans are kMinSpanBytes or longer
  out->spans[out->spanCount++] = {out->pos, n, data, map};
  out->pos += n;
  return true;
}

void PutSpan(ByteStream* out, const unsigned char* data, size_t n, InputMap* map) {
  if (map == nullptr || n < kMinSpanBytes || !out->takesSpans) {
    PutBytes(out, data, n);
    return;
  }
  // PutBytes's steps, with a span for each copy.
  if (n > out->end - out->pos) {
    FlushStream(out);
    if (n >= out->end) {
      WriteAll(out, data, n, map);
      return;
    }
  }
  if (!TakeSpan(out, data, n, map)) {
    std::memcpy(out->buf + out->pos, data, n);
    out->pos += n;
  }
}

int64_t CopyBytes(ByteStream* in, ByteStream* out, int64_t n) {
  if (in->map != nullptr && out->takesSpans)
    return VisitBytes(in, n, [in, out](const unsigned char* p, size_t len) {
      if (len < kMinSpanBytes)
        PutBytes(out, p, len);
      else
        PutSpan(out, p, len, in->map);
    });
  return VisitBytes(in, n, [out](const unsigned char* p, size_t len) { PutBytes(out, p, len); });
}

int64_t SkipBytes(ByteStream* in, int64_t n) {
  return VisitBytes(in, n, [](const unsigned char*, size_t) {});
}

int CloseStream(ByteStream* s) {
  int result = 0;
  int firstErrno = 0;
  if (s->writing) {
    UnregisterOutput(s);
    if (FlushStream(s) != 0) {
      result = -1;
      firstErrno = errno;
    }
  }
  // A mapped stream's buffer is its map; one that went on reading has both.
  if (s->map == nullptr) GiveBackBuffer(s->buf);
  CloseInputMap(s->ownedMap);
  if (s->ownsFd && ::close(s->fd) != 0 && result == 0) {
    result = -1;
    firstErrno = errno;
  }
  std::free(s->spans);
  std::free(s);
  if (result != 0) errno = firstErrno;
  return result;
}

}  // namespace dvitk
