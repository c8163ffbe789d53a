#include "dviscan.h"

namespace dvitk {

size_t ScanCommands(const unsigned char* p, size_t n, const CommandLengths& lengths) {
  // The scan is a chain: where a command starts depends on the length of the
  // one before. Adding a table entry would make each step wait for two loads;
  // adding a constant behind a branch lets the processor run ahead on the
  // lengths it predicts. 1 (characters, push, pop, w0..z0) is by far the most
  // common, then the 3-byte movements TeX writes.
  //
  // No command is longer than 255 bytes, so one that starts at least 255
  // bytes before the end is whole: only the last stretch needs the end test.
  constexpr size_t kLongest = 255;
  size_t i = 0;
  if (n > kLongest) {
    const size_t safe = n - kLongest;
    while (i < safe) {
      size_t len = lengths[p[i]];
      if (len == 1)
        i += 1;
      else if (len == 4)
        i += 4;
      else if (len == 3)
        i += 3;
      else if (len == 2)
        i += 2;
      else if (len == 0)
        return i;
      else
        i += len;
    }
  }
  while (i < n) {
    size_t len = lengths[p[i]];
    if (len == 0 || len > n - i) break;
    i += len;
  }
  return i;
}

}  // namespace dvitk
