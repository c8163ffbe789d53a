// Buffered byte streams over file descriptors.
//
// The DVI copy loops move nearly every byte one at a time, so getting and
// putting a byte are inline and touch only the stream's own buffer: no
// locking, no call on the fast path. The end-of-file and error indicators
// behave like those of the platform's standard I/O streams: both are sticky,
// a read at end of file or after a read error gives -1, and a failed write
// sets the error indicator and keeps the system's error number in `errnum`.
//
// An input stream over a regular file reads it, or maps it (inputmap.h, as
// SelectedIoPath says): a mapped stream's buffer is the map itself, handed
// out a buffer's length at a time at the offsets the reads would fill it
// from, so that every loop sees the same pieces either way. An output stream
// keeps its buffer as it is, but a run of at least kMinSpanBytes bytes that
// lies in a map (TakeSpan, PutSpan, CopyBytes from a mapped input) is not
// copied into it: the buffer keeps a gap and a span (where the bytes lie),
// and is written out with writev, the gaps from the map, at exactly the
// points where it is written out without spans.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dvitk {

struct InputMap;

// Bytes a stream's buffer holds: the most read or written out in one call.
inline constexpr size_t kStreamBufferSize = 128 * 1024;

// The shortest run an output takes as a span rather than a copy: below it,
// copying costs less than a piece of writev. Spans are never more than
// kMaxSpans, so that a buffer is written out in one call (IOV_MAX is 1024).
inline constexpr size_t kMinSpanBytes = 2048;
inline constexpr size_t kMaxSpans = kStreamBufferSize / kMinSpanBytes;
static_assert(2 * kMaxSpans + 1 <= 1024);

// Bytes of an output's buffer that are still in an input's map.
struct OutputSpan {
  size_t at;                  // where they go in the buffer
  size_t length;
  const unsigned char* from;  // where they are
  InputMap* map;              // the map they are in
};

// The members are the stream's own: code outside the stream and the run
// scan (dviscan.h) goes through the functions below.
struct ByteStream {
  unsigned char* buf;  // the buffer
  size_t pos;          // reading: next byte to hand out; writing: next free slot
  size_t end;          // reading: bytes valid in buf; writing: capacity of buf
  int fd;              // -1: a stream over memory (MemoryInputStream, MemoryOutputStream)
  bool writing;
  bool eof;            // end-of-file indicator (input)
  bool error;          // error indicator
  int errnum;          // errno of the first failed read or write, 0 if none
  bool ownsFd;         // CloseStream closes fd
  bool truncatePending;  // a regular file opened with its old contents: emptied
                         // just before the first byte is written to it
  bool fileUntouched;  // a regular file opened by name that no byte has reached
  int64_t bufStart;    // reading: offset in the input of buf[0]
  uint64_t fillSerial;  // input: the number of the read that filled buf, counted
                        // over every stream of the process (NextFillSerial), so
                        // that no two fills of any streams share one; 0 before
                        // the first. What was worked out from the buffer's bytes
                        // holds while the number is the same.
  InputMap* map;        // input: the map buf lies in (its runs may become spans), or null
  InputMap* ownedMap;   // input: the map the stream unmaps when it is closed
  OutputSpan* spans;    // output: the spans of buf[0..pos), in order
  size_t spanCount;
  bool takesSpans;      // output: a registered output over a descriptor (spans allowed)
  bool sourceChanged;   // output: the error indicator was set because an input
                        // changed under its map (inputmap.h), not by a write
};

// A number no fill of any stream has had yet (never 0).
uint64_t NextFillSerial();

// A stream over bytes in memory, for tests and fuzzers. An input hands out
// data[0..n) and then meets end of file; its buffer counts as one fill. An
// output writes into data[0..capacity) and, once that is full, fails (the
// error indicator set, EBADF) instead of writing anything out.
ByteStream MemoryInputStream(const unsigned char* data, size_t n);
ByteStream MemoryOutputStream(unsigned char* data, size_t capacity);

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
// Wraps an open descriptor (standard input or output, for instance). An
// input on a regular file is mapped where SelectedIoPath says so, from the
// descriptor's offset; its offset then moves with each buffer handed out as
// reading would move it.
ByteStream* StreamFromDescriptor(int fd, bool writing, bool ownsFd);

// An input stream that reads the map `map` (inputmap.h; MapFile or
// MapInput), on its descriptor map->fd, and unmaps it when closed; null
// for a null map, or when memory runs out (the map is then the caller's
// still).
ByteStream* StreamFromMap(InputMap* map, bool ownsFd);

// True when the input's buffer is a map of its file.
inline bool StreamIsMapped(const ByteStream* s) { return s->map != nullptr && s->fd >= 0; }
// True when the input lies in a map that its file changed under: the stream
// meets its end at the next fill, whatever bytes are left in its buffer.
bool StreamInputChanged(const ByteStream* s);
// True when an output's error is an input that changed under its map.
inline bool StreamSourceChanged(const ByteStream* s) { return s->sourceChanged; }
// Unmaps a map no stream reads any more, after every open output has copied
// the spans it holds of it into its buffer. Null: nothing.
void CloseInputMap(InputMap* m);
// Lets go of the pages of input bytes [from, to) of `m` (DropMapped), after
// every open output has copied the spans it holds of them: a write from
// pages let go would map them in again, to stay resident.
void ReleaseMapped(InputMap* m, int64_t from, int64_t to);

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

// The buffer, as the fast paths see it. Reading: StreamAvailable bytes wait
// at StreamCursor to be handed out, and StreamAdvance hands out n of them
// (n <= StreamAvailable). Writing: StreamAvailable bytes are free at
// StreamCursor, and StreamAdvance takes n of them as written.
inline size_t StreamAvailable(const ByteStream* s) { return s->end - s->pos; }
inline unsigned char* StreamCursor(const ByteStream* s) { return s->buf + s->pos; }
inline void StreamAdvance(ByteStream* s, size_t n) { s->pos += n; }

// Reading: the next byte if the buffer holds it, else -1 (nothing is read).
inline int PeekByte(const ByteStream* s) { return s->pos < s->end ? s->buf[s->pos] : -1; }

inline bool StreamAtEnd(const ByteStream* s) { return s->eof; }
inline bool StreamHasError(const ByteStream* s) { return s->error; }

// Puts n bytes.
void PutBytes(ByteStream* out, const void* data, size_t n);
// Puts n bytes that lie in `map`: PutBytes, but a run of kMinSpanBytes or
// more goes into an output over a descriptor as a span (written from the map).
void PutSpan(ByteStream* out, const unsigned char* data, size_t n, InputMap* map);
// The gap of a span of n <= StreamAvailable(out) bytes at the cursor; false
// (nothing done) when the output takes no span there: the caller copies.
bool TakeSpan(ByteStream* out, const unsigned char* data, size_t n, InputMap* map);
// Copies up to n bytes from in to out in bulk; returns the number copied,
// fewer than n only at end of file or on a read error (n <= 0 copies nothing).
// From a mapped input, long runs go as spans (PutSpan).
int64_t CopyBytes(ByteStream* in, ByteStream* out, int64_t n);
// Reads and drops up to n bytes; returns the number dropped.
int64_t SkipBytes(ByteStream* in, int64_t n);

// Reads up to n bytes, handing them to visit(const unsigned char* p, size_t
// len) as they sit in the buffer, a piece at a time; returns the number read,
// fewer than n only at end of file or on a read error.
template <class Visit>
int64_t VisitBytes(ByteStream* in, int64_t n, Visit&& visit) {
  int64_t done = 0;
  while (done < n) {
    if (in->pos >= in->end) {
      if (FillStream(in) < 0) break;
      --in->pos;  // the byte stays in the buffer for the piece below
    }
    size_t chunk = in->end - in->pos;
    if (static_cast<uint64_t>(n - done) < chunk) chunk = static_cast<size_t>(n - done);
    visit(static_cast<const unsigned char*>(in->buf + in->pos), chunk);
    in->pos += chunk;
    done += static_cast<int64_t>(chunk);
  }
  return done;
}

// Writes out what an output stream holds. Returns 0, or -1 with the error
// indicator set and errno holding the reason of the stream's first failure
// (errnum).
int FlushStream(ByteStream* s);
// Flushes an output stream, closes the descriptor if the stream owns it and
// releases the stream. Returns 0, or -1 with errno holding the first failure.
int CloseStream(ByteStream* s);

}  // namespace dvitk
