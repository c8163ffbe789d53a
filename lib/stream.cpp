#include "stream.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Writes n bytes straight to the descriptor; the first write to a regular
// file opened with its old contents empties it first.
bool WriteAll(ByteStream* s, const unsigned char* p, size_t n) {
  if (n > 0) s->fileUntouched = false;
  if (s->truncatePending && n > 0) {
    s->truncatePending = false;
    if (::ftruncate(s->fd, 0) != 0) {
      SetError(s);
      return false;
    }
  }
  while (n > 0) {
    ssize_t w = ::write(s->fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      SetError(s);
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

ByteStream* StreamFromDescriptor(int fd, bool writing, bool ownsFd) {
  auto* s = static_cast<ByteStream*>(std::calloc(1, sizeof(ByteStream)));
  if (s == nullptr) return nullptr;
  s->buf = TakeBuffer();
  if (s->buf == nullptr) {
    std::free(s);
    errno = ENOMEM;
    return nullptr;
  }
  s->fd = fd;
  s->writing = writing;
  s->ownsFd = ownsFd;
  s->pos = 0;
  s->end = writing ? kBufferSize : 0;
  if (writing) RegisterOutput(s);
  return s;
}

ByteStream* OpenInputStream(const char* name) {
  int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    // A directory opens, but every read of it fails: refuse it here.
    ::close(fd);
    errno = EISDIR;
    return nullptr;
  }
  // Read once, front to back: the kernel may read further ahead.
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  ByteStream* s = StreamFromDescriptor(fd, false, true);
  if (s == nullptr) {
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
    if (s != nullptr && s->fileUntouched) s->pos = 0;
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

int FlushStream(ByteStream* s) {
  if (!s->writing) return 0;
  size_t n = s->pos;
  s->pos = 0;
  // A failed write drops what the buffer held, as standard I/O does; the
  // error indicator tells. errno is always the first failure's, even when
  // this write failed for another reason.
  if (n > 0) WriteAll(s, s->buf, n);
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

int64_t CopyBytes(ByteStream* in, ByteStream* out, int64_t n) {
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
  if (s->ownsFd && ::close(s->fd) != 0 && result == 0) {
    result = -1;
    firstErrno = errno;
  }
  GiveBackBuffer(s->buf);
  std::free(s);
  if (result != 0) errno = firstErrno;
  return result;
}

}  // namespace dvitk
