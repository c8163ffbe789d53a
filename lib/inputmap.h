// Mapped inputs: the second way the library reads an input. The first reads
// it into a buffer (read or pread); this one maps a regular file read-only
// and hands out its bytes where the page cache holds them, so that a byte is
// never copied on its way in, and an output can write runs of them straight
// from the map (spans, stream.h). Sequential streams (stream.h) and the
// positioned reader (posinput.h) both have the two ways; which one a process
// takes is SelectedIoPath's choice.
//
// Pages of the map that the process has touched count as resident memory,
// so a reader keeps a bounded stretch of them: HoldMapped brings a stretch
// in, DropMapped lets one go (the page cache keeps the bytes; a later touch
// maps them again).
//
// A file that loses bytes after it was mapped (truncated, or rewritten
// shorter) makes a read of the pages past its new end raise SIGBUS. The
// library catches it for the pages of its maps: the lost page is replaced by
// a page of bytes 255 (the value a byte read past the end of an input stands
// for, dviwalk.h, and an undefined opcode, so that a walk meets it at its next
// command) and the map is marked changed; every other SIGBUS is left to what
// was installed before. The readers check the mark: a stream meets the end of
// its input at its next fill, an output writes nothing more (stream.h). A
// stretch is also checked against the file's length when it is brought in,
// so that a file cut before its bytes are read ends where it was cut, as a
// read would find it.
//
// The unit neither prints nor exits.
#pragma once

#include <sys/stat.h>

#include <csignal>
#include <cstddef>
#include <cstdint>

namespace dvitk {

// The ways of reading an input.
enum class IoPath : uint8_t {
  kRead,  // read(2) and pread(2) into buffers
  kMap,   // a map of every regular file with bytes to read
  kAuto,  // a map of a regular file from kMapMinimumBytes on, reads below
};

// Below this many bytes an input costs less to read than to map (the map's
// making and unmaking outweigh one copy).
inline constexpr int64_t kMapMinimumBytes = 256 * 1024;

// True when the build has the map (not configured with -DLEAF_IO=read).
bool MapPathAvailable();
// The path of this process: the environment variable DVITK_IO ("read" or
// "map") when the process first asks, where the build has both paths; else
// the build's own (-DLEAF_IO=auto, map or read; auto by default). For tests:
// both paths give the same bytes, messages and statuses.
IoPath SelectedIoPath();
// True once an input has been mapped in this process.
bool MappedInputTaken();

// One mapped input: a regular file from its byte `start` to the end it had
// when it was mapped.
struct InputMap {
  const unsigned char* base;  // the input's first byte
  int64_t length;             // bytes of the input in the map
  int64_t extent;             // bytes from base that readers were handed, for the checks
  int fd;
  int64_t start;              // file offset of base
  void* mapping;              // what mmap returned (page-aligned, at or before base)
  size_t mappingLength;
  volatile std::sig_atomic_t changed;  // the file lost bytes the map held
  InputMap* next;             // the live maps, for the SIGBUS handler
};

// Maps the regular file open on `fd` from file offset `start` (-1: the
// descriptor's current offset) to its end, when SelectedIoPath says so for a
// file of its size. Null when the input is to be read instead: the path is
// read, the descriptor is not a regular file, holds no byte after start, is
// too small for kAuto, or cannot be mapped.
InputMap* MapInput(int fd, int64_t start);
// The same for a descriptor whose fstat the caller has: `st`.
InputMap* MapInputFile(int fd, int64_t start, const struct stat& st);
// Maps it whatever the path (MapInput's choice made): null only when the
// build has no map, the file is not regular or holds no byte after start, or
// the map cannot be made.
InputMap* MapFile(int fd, int64_t start, const struct stat& st);
// Unmaps `m` (null: nothing). The caller makes sure no span refers to it
// (CloseInputMap, stream.h, does).
void UnmapInput(InputMap* m);

// Brings input bytes [at, at + n) into memory and returns how many of them
// the input holds now (n or fewer: the map's length and the file's present
// length bound them; 0 past both), recording them as handed out. A file
// found shorter than what readers were already handed is marked changed.
// -1 with *errnum set when the file's length cannot be had.
int64_t HoldMapped(InputMap* m, int64_t at, int64_t n, int* errnum);
// Lets go of the pages from the one holding input byte `from` to the one
// holding byte `to` (excluded).
void DropMapped(const InputMap* m, int64_t from, int64_t to);

// The size of a map's pages.
size_t MapPageSize();

inline bool InputMapChanged(const InputMap* m) { return m != nullptr && m->changed != 0; }
// True once any map of the process has been marked changed.
bool AnyInputChanged();
// Marks `m` changed (a write from it failed: its bytes are gone).
void MarkInputChanged(InputMap* m);
// Checks every live map against its file's length: false, with the map
// marked changed, when a file holds fewer bytes than its readers were handed.
bool VerifyMappedInputs();
// The same for one map.
bool VerifyMappedInput(InputMap* m);

}  // namespace dvitk
