// Shared by the fuzz targets: reading the fuzzer's bytes as a script, and a
// check that stops the run with a message (a finding) when it fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace fuzz {

// Takes values from the front of the fuzzer's input; past the end every
// value is 0 and Empty() is true.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : p_(data), n_(size) {}

  bool Empty() const { return n_ == 0; }
  size_t Left() const { return n_; }

  uint8_t Byte() {
    if (n_ == 0) return 0;
    --n_;
    return *p_++;
  }
  uint32_t U32() {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v = v << 8 | Byte();
    return v;
  }
  // The next n bytes (fewer at the end).
  std::string Bytes(size_t n) {
    if (n > n_) n = n_;
    std::string s(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    n_ -= n;
    return s;
  }
  // Bytes up to the next stop byte (dropped) or the end.
  std::string Until(uint8_t stop) {
    const void* at = n_ == 0 ? nullptr : std::memchr(p_, stop, n_);
    size_t len = at == nullptr ? n_ : static_cast<size_t>(static_cast<const uint8_t*>(at) - p_);
    std::string s = Bytes(len);
    Byte();
    return s;
  }
  std::string Rest() { return Bytes(n_); }

 private:
  const uint8_t* p_;
  size_t n_;
};

[[noreturn]] inline void Fail(const char* file, int line, const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s:%d: check failed: %s %s\n", file, line, what, detail.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace fuzz

// A property of the code under test; failing is a finding.
#define FUZZ_CHECK(cond, detail) \
  do {                           \
    if (!(cond)) ::fuzz::Fail(__FILE__, __LINE__, #cond, (detail)); \
  } while (0)
