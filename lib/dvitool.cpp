/*
 * Turns what the walker and the output report into the copying tools' standard complaints: a walk
 * fault picks its message by its kind, and the write and offset checks complain only when the
 * output's error indicator is set or its byte count no longer fits.
 */
#include "dvitool.h"

#include <cstdlib>

#include "dviint.h"
#include "error.h"
#include "gripes1.h"

namespace dvitk {

void ComplainWalkFault(const WalkFault& fault, const ByteStream* input, const ByteStream* output) {
  // Whatever the walk met in the pages that replaced lost ones, the input
  // ended where it changed.
  if (StreamInputChanged(input)) ComplainInputGaveOut(input);
  switch (fault.what) {
    case WF_BOP_IN_PAGE: ComplainUnexpected("BOP (during page)");
    case WF_EOP_OUTSIDE_PAGE: ComplainUnexpected("EOP (outside page)");
    case WF_POST_IN_PAGE: ComplainUnexpected("POST (inside page)");
    case WF_PRE: ComplainUnexpected("PRE");
    case WF_POSTPOST: ComplainUnexpected("POSTPOST");
    case WF_UNDEFINED_OPCODE: ComplainUndefinedOpcode(static_cast<int>(fault.value));
    // Both this case and WF_BAD_LENGTH print their value (the length, or the opcode) through
    // ReportError before the generic not-DVI complaint.
    case WF_NEGATIVE_SPECIAL:
      ReportError(0, 0, "negative special length %ld in DVI file", static_cast<long>(fault.value));
      ComplainNotDVI();
    case WF_WRITE_ERROR: ComplainWriteError(output);
    case WF_BAD_LENGTH:
      ReportError(0, 0, "command %ld of no length in DVI file", static_cast<long>(fault.value));
      ComplainNotDVI();
    // WF_POST_IN_RANGE and WF_BAD_DIRECTION have no case of their own, so they land here too and
    // are told as an input that gave out.
    case WF_INPUT_GAVE_OUT:
    default: ComplainInputGaveOut(input);
  }
}

void CheckWrite(const DviOutput& o) {
  if (StreamHasError(o.stream)) ComplainWriteError(o.stream);
}

void CheckOffset(const DviOutput& o) {
  if (!OffsetFits(o)) ComplainOutputTooLarge();
}

}  // namespace dvitk
