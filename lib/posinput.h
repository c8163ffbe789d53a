// Reading an input at any offset: the bytes of a seekable input (a regular
// file) by their offset in the input, read with pread, so that a stretch is
// read again, or pages are read in any order, without moving the
// descriptor. Every offset counts from the input's first byte, which may lie
// anywhere in the file (standard input opened on a file at some position):
// the reader adds where it lies.
//
// A reader hands out views: a pointer to the bytes of [at, at + length),
// valid until the next view of the same reader. It keeps a window of the
// input: read into memory with one pread loop (interrupted reads resumed),
// or, for an input that is mapped (inputmap.h), a stretch of the map brought
// in, the stretch before let go, so that the process keeps no more of the
// map than one window resident.
//
// The unit neither prints nor exits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "stream.h"

namespace dvitk {

struct InputMap;

// Where an input is: its descriptor and the file offset of its first byte,
// and its map when it is mapped.
struct InputPlace {
  int fd = -1;        // -1: the input cannot be read at an offset
  int64_t start = 0;  // file offset of the input's first byte
  InputMap* map = nullptr;  // the views are of it, from start on (MapInput(fd, start))
};

// Reads up to n bytes at input offset `at` into `to`; returns the number
// read, fewer than n only where the file ends, or -1 with *errnum set.
int64_t ReadInputAt(const InputPlace& place, int64_t at, unsigned char* to, size_t n, int* errnum);

// Which way a window is read when it must be read again.
enum class ReadAround : uint8_t {
  kAhead,   // from the bytes asked for on
  kBehind,  // ending with the bytes asked for (pages taken backwards)
};

// The positioned reader: a window of the input.
struct InputWindow {
  InputPlace place;
  std::vector<unsigned char> bytes;  // the bytes read (an input that is not mapped)
  int64_t begin = 0;  // input offset of the window's first byte
  size_t held = 0;    // bytes of the input the window holds
  const unsigned char* data = nullptr;  // the window's first byte: in bytes, or in the map
};

// Results of ViewInput.
enum ViewResult : int {
  VIEW_OK = 0,
  VIEW_SHORT,  // the file ends before at + length (or the map does): *errnum 0
  VIEW_ERROR,  // reading failed: *errnum the system's error number
};

// The general path of ViewInput: the window read again around the bytes.
int ViewInputRead(InputWindow& w, int64_t at, size_t length, size_t span, ReadAround way,
                  const unsigned char** view, int* errnum);

// Sets *view to the bytes [at, at + length) of the input. When the window
// does not hold them it is read again: `span` bytes (or length, if more)
// ahead of them or behind them, as `way` says.
inline int ViewInput(InputWindow& w, int64_t at, size_t length, size_t span, ReadAround way,
                     const unsigned char** view, int* errnum) {
  if (at >= w.begin && at - w.begin <= static_cast<int64_t>(w.held) &&
      length <= w.held - static_cast<size_t>(at - w.begin)) {
    *view = w.data + (at - w.begin);
    return VIEW_OK;
  }
  return ViewInputRead(w, at, length, span, way, view, errnum);
}

// Forgets what the window holds (the input it reads may have changed), and
// lets go of its pages of a map.
void ForgetWindow(InputWindow& w);

// A stream over a view of w's bytes (MemoryInputStream), which knows the
// map the bytes lie in, if any: an output may write its runs from the map.
ByteStream ViewStream(const InputWindow& w, const unsigned char* view, size_t length);

// True when the input of the window is mapped and changed under its map
// (inputmap.h): what was viewed of it may hold bytes that are not the file's.
bool WindowInputChanged(const InputWindow& w);

}  // namespace dvitk
