// Page orders the leaf end-to-end tests expect, worked out here from their
// definitions rather than by the library's code.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace leaftest {

// from, from+1, ..., to (or downwards when to < from).
inline std::vector<int> Range(int from, int to) {
  std::vector<int> v;
  for (int p = from; from <= to ? p <= to : p >= to; p += from <= to ? 1 : -1) v.push_back(p);
  return v;
}

// A booklet's order of `pages`, from folding: each signature of `signature`
// pages (0: all of them) is padded to m pages, a multiple of 4, and sheet k
// carries m-2k, 1+2k, 2+2k, m-1-2k, front then back; pages past the
// signature's end are blank (0).
inline std::vector<int> Booklet(const std::vector<int>& pages, size_t signature = 0) {
  std::vector<int> out;
  const size_t size = signature == 0 ? std::max<size_t>(pages.size(), 1) : signature;
  for (size_t start = 0; start < pages.size(); start += size) {
    const size_t n = std::min(size, pages.size() - start);
    const size_t m = (n + 3) / 4 * 4;
    auto page = [&](size_t p) { return p <= n ? pages[start + p - 1] : 0; };
    for (size_t k = 0; k < m / 4; ++k)
      for (size_t p : {m - 2 * k, 1 + 2 * k, 2 + 2 * k, m - 1 - 2 * k}) out.push_back(page(p));
  }
  return out;
}

}  // namespace leaftest
