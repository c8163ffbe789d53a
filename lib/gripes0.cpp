/*
 * Words the complaints about exhausted memory and about missing or mismatched fonts, and hands
 * each line to ReportError or ReportFatal.
 */
#include "gripes0.h"

#include <cerrno>
#include <cmath>
#include <cstdio>

#include "error.h"

namespace dvitk {

void ComplainOutOfMemory(long count, const char* what) {
  ReportFatal(1, -1, "ran out of memory allocating %ld bytes for %s", count, what);
}

void ComplainNoFont(const char* name, int32_t scaled, int32_t design,
                    const char* engine, const char* example) {
  // Saved before the formatting below, whose library calls may set errno, so that the report
  // carries the errno this function was called with.
  const int savedErrno = errno;
  char suffix[64] = "";
  if (scaled != design) {
    // The magnification in thousandths, rounded. A design size of 0 has no
    // ratio: the two sizes are shown instead.
    double ratio = design != 0 ? static_cast<double>(scaled) / design * 1000.0 + 0.5 : 0.0;
    // The bound keeps the cast to long in range where long has 32 bits; past it, or with a design
    // size of 0, both sizes are shown as they are.
    if (design != 0 && std::fabs(ratio) < 2147483647.0)
      std::snprintf(suffix, sizeof suffix, " scaled %ld", static_cast<long>(ratio));
    else
      std::snprintf(suffix, sizeof suffix, " at %ld (design size %ld)",
                    static_cast<long>(scaled), static_cast<long>(design));
  }
  ReportError(0, savedErrno, "no font for %s%s", name, suffix);
  if (example != nullptr) {
    ReportError(0, 0, "(wanted, e.g., \"%s\")", example);
    return;
  }
  if (engine != nullptr)
    ReportFatal(1, 0, "(there are no fonts for the %s engine!)", engine);
  ReportFatal(1, 0, "(I cannot find any fonts!)");
}

void ComplainChecksumMismatch(const char* name, uint32_t texChecksum, uint32_t myChecksum) {
  ReportError(0, 0,
              "WARNING: TeX and I have different checksums for font\n\t\"%s\"\n\t"
              "Please notify your TeX maintainer\n\t(TFM checksum = 0%lo, my checksum = 0%lo)",
              name, static_cast<unsigned long>(texChecksum), static_cast<unsigned long>(myChecksum));
}

void ComplainMissingFonts(int count) {
  // One font gives "1 missing font prevents output", and two give "2 missing fonts prevent
  // output".
  ReportFatal(1, 0, "%d missing font%s prevent%s output (sorry)", count,
              count > 1 ? "s" : "", count == 1 ? "s" : "");
}

}  // namespace dvitk
