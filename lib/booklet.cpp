// Blank padding and booklet order.

#include "booklet.h"

#include <algorithm>

namespace dvitk {

bool PadPages(std::vector<int32_t>& pages, int64_t multiple, size_t limit) {
  if (multiple < 1) return false;
  size_t n = pages.size();
  uint64_t m = static_cast<uint64_t>(multiple);
  // Rounds n up to the next multiple of m: n=5 and m=4 give 8, and n=0 stays 0.
  uint64_t padded = (n + m - 1) / m * m;  // n and m below 2^63: no overflow
  if (padded > limit) return false;
  pages.resize(static_cast<size_t>(padded), kBlankPage);
  return true;
}

int64_t BookletPageCount(int64_t pages, int64_t signature) {
  auto toFour = [](int64_t n) { return (n + 3) / 4 * 4; };
  if (signature <= 0) return toFour(pages);
  // Whole signatures count as they are, and only the rest is rounded up to 4: 10 pages with
  // signature 8 give 8 + 4 = 12.
  return pages / signature * signature + toFour(pages % signature);
}

bool IsBookletSignature(int64_t signature) { return signature >= 0 && signature % 4 == 0; }

std::vector<int32_t> BookletOrder(const std::vector<int32_t>& pages, int64_t signature) {
  std::vector<int32_t> out;
  size_t n = pages.size();
  out.reserve(static_cast<size_t>(BookletPageCount(static_cast<int64_t>(n), signature)));
  // With no signature the whole sequence is one run; the max keeps step above 0 when the sequence
  // is empty, where the loop never runs.
  size_t step = signature > 0 ? static_cast<size_t>(signature) : std::max<size_t>(n, 1);
  for (size_t start = 0; start < n; start += std::min(step, n - start)) {
    size_t count = std::min(step, n - start);
    // For 10 pages with signature 8 the last run has count 2 and m 4, so it yields blank, page 9,
    // page 10, blank.
    size_t m = (count + 3) / 4 * 4;
    // Page p (from 1) of this signature, blank past its real pages.
    auto page = [&](size_t p) { return p <= count ? pages[start + p - 1] : kBlankPage; };
    for (size_t k = 0; k < m / 4; ++k) {
      out.push_back(page(m - 2 * k));
      out.push_back(page(1 + 2 * k));
      out.push_back(page(2 + 2 * k));
      out.push_back(page(m - 1 - 2 * k));
    }
  }
  return out;
}

}  // namespace dvitk
