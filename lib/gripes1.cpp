#include "gripes1.h"

#include <cerrno>

#include "dviout.h"
#include "error.h"
#include "inputmap.h"

namespace dvitk {

const char* InputName = nullptr;

namespace {
constexpr const char* kDVIFile = "DVI file";
}

const char* CurrentInputName() {
  return InputName != nullptr ? InputName : "the input";
}

void ComplainNotDVI() {
  ReportFatal(1, 0, "(are you sure %s is a %s?)", CurrentInputName(), kDVIFile);
}

void ComplainUndefinedFont(int32_t font) {
  ReportError(0, 0, "%s wants font %ld, which it never defined", kDVIFile, static_cast<long>(font));
  ComplainNotDVI();
}

void ComplainFontRedefined(int32_t font) {
  ReportError(0, 0, "%s redefines font %ld", kDVIFile, static_cast<long>(font));
  ComplainNotDVI();
}

void ComplainEndOfFile() { ComplainUnexpected("end of file"); }

void ComplainInputGaveOut(const ByteStream* input) {
  // An input that changed under its map ended where it changed.
  if (StreamHasError(input) && !StreamInputChanged(input))
    ReportFatal(1, input->errnum, "error reading %s", CurrentInputName());
  ComplainEndOfFile();
}

void ComplainIfInputGaveOut(const ByteStream* input) {
  if (StreamAtEnd(input) || StreamHasError(input) || StreamInputChanged(input)) ComplainInputGaveOut(input);
}

void ComplainUnexpected(const char* what) {
  ReportError(0, 0, "unexpected %s in %s", what, kDVIFile);
  ComplainNotDVI();
}

void ComplainMissing(const char* what) {
  ReportError(0, 0, "missing %s in %s", what, kDVIFile);
  ComplainNotDVI();
}

void ComplainNoPostamble() {
  ReportError(0, 0, "cannot find postamble");
  ComplainNotDVI();
}

void ComplainMismatched(const char* what) {
  ReportError(0, 0, "mismatched %s in %s", what, kDVIFile);
  ComplainNotDVI();
}

void ComplainUndefinedOpcode(int opcode) {
  ReportError(0, 0, "undefined DVI opcode %d", opcode);
  ComplainNotDVI();
}

void ComplainWriteError(const ByteStream* output) {
  // The bytes to write were lost from an input's map: the input ended early.
  if (StreamSourceChanged(output)) ComplainEndOfFile();
  ReportFatal(1, output->errnum, "error writing DVI file");
}

void FinishDVIOutput(ByteStream* output) {
  // The mapped inputs still hold what was read from them, before the last
  // write and after it (a file cut meanwhile gave the writes lost bytes).
  if (!VerifyMappedInputs()) ComplainEndOfFile();
  if (FlushStream(output) != 0 && StreamSourceChanged(output)) ComplainEndOfFile();
  if (!VerifyMappedInputs()) ComplainEndOfFile();
  // CloseStream's errno is the stream's first failure, or the close's own.
  if (CloseStream(output) != 0) ReportFatal(1, errno, "error writing DVI file");
}

void ComplainOutputTooLarge() {
  ReportFatal(1, 0, "output DVI file would exceed %lld bytes", static_cast<long long>(DVI_MAX_OFFSET));
}

void ComplainMissingChar(int32_t code, const FontDescription* font) {
  if (font == nullptr || font->name == nullptr) {
    ReportError(0, 0, "bad %s: char without setfont", kDVIFile);
    ReportFatal(1, 0, "(try checking %s with dvitype)", CurrentInputName());
  }
  ReportError(0, 0, "there is no character %ld in %s!", static_cast<long>(code), font->name);
}

}  // namespace dvitk
