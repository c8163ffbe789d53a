#include "infocheck.h"

#include "run.h"

namespace dvitest {

std::string InfoCheck(const Bytes& b) {
  RunResult r = RunProgram(LEAFINFO_PATH, {"leafinfo", "--check"}, b);
  // Notes (a page count beyond 16 bits) may come before the verdict.
  const std::string verdict = "<stdin>: valid DVI file\n";
  const bool valid = r.out.size() >= verdict.size() &&
                     r.out.compare(r.out.size() - verdict.size(), verdict.size(), verdict) == 0;
  if (r.status == 0 && valid && r.err.empty()) return "";
  return "leafinfo --check: exit " + std::to_string(r.status) + "\n" + r.out + r.err;
}

}  // namespace dvitest
