// The option scanner over any argument vector: every call returns a letter of
// the option string, '?' or -1; an option's argument lies inside the vector;
// the scan ends on its own; and a second scan of the same vector, after
// the scanner's state is reset, gives the same answers (nothing of one scan
// is left over for the next).
//
// Input: a selector byte for the option string, then the arguments separated
// by NUL bytes.
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "getopt.h"

namespace {

struct Step {
  int result;
  int optind;
  const char* optarg;
};

std::vector<Step> Scan(int argc, char* const argv[], const char* letters) {
  dvitk::optind = 1;
  dvitk::optarg = nullptr;
  std::vector<Step> steps;
  for (;;) {
    int before = dvitk::optind;
    int c = dvitk::getopt(argc, argv, letters);
    steps.push_back({c, dvitk::optind, dvitk::optarg});
    FUZZ_CHECK(dvitk::optind >= before && dvitk::optind <= argc, std::to_string(dvitk::optind));
    if (c == -1) break;
    // Each call takes at least one letter of the vector.
    FUZZ_CHECK(steps.size() <= 4096, "the scan does not end");
  }
  return steps;
}

bool InsideArgument(const char* p, int argc, char* const argv[]) {
  for (int k = 1; k < argc; ++k)
    if (p >= argv[k] && p <= argv[k] + std::strlen(argv[k])) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  fuzz::Input in(data, size);
  static const char* const kLetters[] = {"i:o:s", "m:o:", "ab:c", ":x:", "", "-:-"};
  uint8_t selector = in.Byte();
  const char* letters = kLetters[selector % (sizeof kLetters / sizeof *kLetters)];
  dvitk::opterr = selector & 0x80 ? 1 : 0;  // the complaint's line goes to standard error

  std::vector<std::string> words{"prog"};
  while (!in.Empty() && words.size() < 64) words.push_back(in.Until('\0'));
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  std::vector<Step> steps = Scan(argc, argv.data(), letters);
  for (size_t k = 0; k < steps.size(); ++k) {
    const Step& s = steps[k];
    if (s.result == -1 || s.result == '?') {
      FUZZ_CHECK(s.optarg == nullptr, "optarg set with " + std::to_string(s.result));
      continue;
    }
    FUZZ_CHECK(s.result > 0 && s.result != ':', std::to_string(s.result));
    const char* spec = std::strchr(letters, s.result);
    FUZZ_CHECK(spec != nullptr, "letter not in the option string: " + std::to_string(s.result));
    if (spec[1] == ':') {
      FUZZ_CHECK(s.optarg != nullptr && InsideArgument(s.optarg, argc, argv.data()), "argument");
    } else {
      FUZZ_CHECK(s.optarg == nullptr, "optarg set for a letter without argument");
    }
  }
  // The scan stops at the end, at an operand or a lone "-", or just after a
  // word that begins with "--".
  const int last = steps.back().optind;
  const bool atOperand = last < argc && (argv[last][0] != '-' || argv[last][1] == '\0');
  const bool afterEnd = last > 1 && argv[last - 1][0] == '-' && argv[last - 1][1] == '-';
  FUZZ_CHECK(last == argc || atOperand || afterEnd, "stopped at " + std::to_string(last));

  std::vector<Step> again = Scan(argc, argv.data(), letters);
  FUZZ_CHECK(again.size() == steps.size(), "second scan differs");
  for (size_t k = 0; k < steps.size(); ++k)
    FUZZ_CHECK(again[k].result == steps[k].result && again[k].optind == steps[k].optind &&
                   again[k].optarg == steps[k].optarg,
               "second scan differs at call " + std::to_string(k));
  return 0;
}
