// Shared helpers of the leafpick end-to-end tests: running the binary,
// placeholder substitution and reading back the output's pages.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dvibuilder.h"
#include "dvicheck.h"
#include "infocheck.h"
#include "run.h"

namespace leafpicktest {

using dvitest::Bytes;
using dvitest::DviBuilder;
using dvitest::DviFile;
using dvitest::RunResult;

inline const std::string kUsage =
    "Usage: leafpick [-s] [-i infile] [-o outfile] pages [...] [infile [outfile]]\n";

inline std::string Corpus(const std::string& name) {
  return std::string(TESTDATA_DIR) + "/corpus/" + name;
}

// Runs leafpick with argv[0] "leafpick", so its messages begin "leafpick: ".
inline RunResult Pick(const std::vector<std::string>& args, const Bytes& input = {},
                      const char* stdoutPath = nullptr) {
  std::vector<std::string> argv{"leafpick"};
  argv.insert(argv.end(), args.begin(), args.end());
  return dvitest::RunProgram(LEAFPICK_PATH, argv, input, false, stdoutPath);
}

// Replaces every `from` in s by `to`.
inline std::string Replace(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
    s.replace(at, from.size(), to);
  return s;
}

inline Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The output must be a valid DVI file, to the independent checker and to
// leafinfo --check; returns what CheckDvi read of it.
inline DviFile CheckedDvi(const Bytes& out) {
  DviFile f;
  std::string fault = dvitest::CheckDvi(out, &f);
  EXPECT_EQ(fault, "") << dvitest::Hex(out);
  EXPECT_EQ(dvitest::InfoCheck(out), "") << dvitest::Hex(out);
  return f;
}

// \count0 of every page of a valid DVI file.
inline std::vector<int32_t> Count0s(const Bytes& out) {
  std::vector<int32_t> c0;
  for (const auto& page : CheckedDvi(out).pages) c0.push_back(page.counts[0]);
  return c0;
}

// A font definition used by the fixtures: cmr10 at its design size.
inline DviBuilder& DefineCmr(DviBuilder& b, int32_t k, const std::string& name = "cmr10") {
  return b.FntDef(k, 0x4BF16079u, 655360, 655360, "", name);
}

}  // namespace leafpicktest
