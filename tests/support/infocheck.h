// Test support: the second reader of the tools' outputs, leafinfo --check,
// run on bytes through its standard input.
#pragma once

#include <string>

#include "dvibuilder.h"

namespace dvitest {

// Runs leafinfo --check on `b`. Returns "" when it exits 0 and calls the
// file valid (notes may come first), else its exit status and everything it
// printed.
std::string InfoCheck(const Bytes& b);

}  // namespace dvitest
