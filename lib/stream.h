// Buffered byte streams over file descriptors.
//
// The DVI copy loops move nearly every byte one at a time, so getting and
// putting a byte are inline and touch only the stream's own buffer: no
// locking, no call on the fast path. The end-of-file and error indicators
// behave like those of the platform's standard I/O streams: both are sticky,
// a read at end of file or after a read error gives -1, and a failed write
// sets the error indicator and keeps the system's error number in `errnum`.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dvitk {

// Bytes a stream's buffer holds: the most read or written out in one call.
inline constexpr size_t kStreamBufferSize = 128 * 1024;

struct ByteStream {
  unsigned char* buf;  // the buffer
  size_t pos;          // reading: next byte to hand out; writing: next free slot
  size_t end;          // reading: bytes valid in buf; writing: capacity of buf
  int fd;
  bool writing;
  bool eof;            // end-of-file indicator (input)
  bool error;          // error indicator
  int errnum;          // errno of the first failed read or write, 0 if none
  bool ownsFd;         // CloseStream closes fd
  bool truncatePending;  // a regular file opened with its old contents: emptied
                         // just before the first byte is written to it
  bool fileUntouched;  // a regular file opened by name that no byte has reached
  int64_t bufStart;    // reading: offset in the input of buf[0]
  uint64_t contents;    // input: a number of its own for every read into buf (0
                        // before the first), so that what was worked out from
                        // the buffer can be known to be still valid
};

// Opens a file for binary reading; null with errno set on failure (EISDIR
// for a directory).
ByteStream* OpenInputStream(const char* name);
// Opens a file for binary writing, creating it when it does not exist
// (permissions 0666 less the umask); null with errno set on failure. A
// regular file keeps its contents until the first byte is written out to it,
// when it is emptied: a run that ends before writing anything leaves it as it
// was. Devices and pipes are written as they are.
ByteStream* OpenOutputStream(const char* name);
// For a run that ends on a fatal error: drops what the open output streams
// hold when they write to a regular file (opened by OpenOutputStream) that no
// byte has reached yet, so that the exit leaves such a file as it was before
// the run (an existing one whole, a new one empty). Every other output keeps
// its bytes, which the exit writes out.
void DropUnwrittenOutputs();
// Wraps an open descriptor (standard input or output, for instance).
ByteStream* StreamFromDescriptor(int fd, bool writing, bool ownsFd);

// Slow paths of GetByte and PutByte.
int FillStream(ByteStream* s);
void SpillStream(ByteStream* s, int c);

// Next byte 0..255, or -1 at end of file or after a read error.
inline int GetByte(ByteStream* s) {
  return s->pos < s->end ? s->buf[s->pos++] : FillStream(s);
}

// Puts the low eight bits of c.
inline void PutByte(ByteStream* s, int c) {
  if (s->pos < s->end)
    s->buf[s->pos++] = static_cast<unsigned char>(c);
  else
    SpillStream(s, c);
}

// Reading: the offset in the input of the next byte GetByte hands out.
inline int64_t StreamOffset(const ByteStream* s) {
  return s->bufStart + static_cast<int64_t>(s->pos);
}

inline bool StreamAtEnd(const ByteStream* s) { return s->eof; }
inline bool StreamHasError(const ByteStream* s) { return s->error; }

// Puts n bytes.
void PutBytes(ByteStream* out, const void* data, size_t n);
// Copies up to n bytes from in to out in bulk; returns the number copied,
// fewer than n only at end of file or on a read error (n <= 0 copies nothing).
int64_t CopyBytes(ByteStream* in, ByteStream* out, int64_t n);
// Reads and drops up to n bytes; returns the number dropped.
int64_t SkipBytes(ByteStream* in, int64_t n);

// Writes out what an output stream holds. Returns 0, or -1 with the error
// indicator set and errno holding the reason of the stream's first failure
// (errnum).
int FlushStream(ByteStream* s);
// Flushes an output stream, closes the descriptor if the stream owns it and
// releases the stream. Returns 0, or -1 with errno holding the first failure.
int CloseStream(ByteStream* s);

}  // namespace dvitk
