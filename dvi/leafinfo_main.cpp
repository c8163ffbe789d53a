// leafinfo's entry point; the run itself is leafinfo::Main (leafinfo.cpp),
// which `leaf info` runs too.

#include "error.h"
#include "leafinfo.h"
#include "stdfds.h"

int main(int argc, char** argv) {
  dvitk::ProgramName = argv[0];
  if (dvitk::OpenClosedStandardDescriptors() != 0)
    dvitk::ReportFatal(1, -1, "cannot open /dev/null");
  return leafinfo::Main(argc, argv);
}
