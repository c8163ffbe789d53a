#include "error.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <string>

#include "shown.h"
#include "stream.h"
#include "tempfile.h"

namespace dvitk {

const char* ProgramName = nullptr;
bool OneLineMessages = false;

namespace {

// Error trap state. The trap is installed exactly when gTrapStream is open.
FILE* gTrapStream = nullptr;
ErrorTrapHandler gTrapHandler = nullptr;
char* gTrapBuffer = nullptr;
size_t gTrapCapacity = 0;  // 0: no buffer

constexpr size_t kInitialTrapCapacity = 1000;

// The captured text of the message just written to the trap file.
const char* ReadErrorTrapText() {
  long length = std::ftell(gTrapStream);
  if (length < 0) return "Ouch!  Trouble reading error text!";
  size_t needed = static_cast<size_t>(length) + 1;
  if (needed > gTrapCapacity) {
    char* grown = static_cast<char*>(std::realloc(gTrapBuffer, needed));
    if (grown == nullptr) {
      std::free(gTrapBuffer);
      gTrapBuffer = nullptr;
      gTrapCapacity = 0;
      return "Ouch!  Lost error text: out of memory?";
    }
    gTrapBuffer = grown;
    gTrapCapacity = needed;
  }
  std::rewind(gTrapStream);
  size_t got = std::fread(gTrapBuffer, 1, static_cast<size_t>(length), gTrapStream);
  if (std::ferror(gTrapStream) || got != static_cast<size_t>(length))
    return "Ouch!  Trouble reading error text!";
  gTrapBuffer[got] = '\0';
  return gTrapBuffer;
}

#ifndef LEAF_HAVE_STRERRORDESC_NP
// strerror_r comes in two forms. The XSI one returns 0 after filling the
// buffer, or an error number for a number it does not know; the GNU one
// returns the text, which is "Unknown error N" for such a number.
[[maybe_unused]] const char* StrerrorResult(int result, const char* buffer) {
  return result == 0 ? buffer : nullptr;
}
[[maybe_unused]] const char* StrerrorResult(const char* text, const char*) {
  return std::strncmp(text, "Unknown error", 13) == 0 ? nullptr : text;
}
#endif

}  // namespace

const char* SystemErrorText(int errorNumber) {
  if (errorNumber < 0) return nullptr;
#ifdef LEAF_HAVE_STRERRORDESC_NP
  return strerrordesc_np(errorNumber);
#else
  // A C library without strerrordesc_np (the build checks for it). Some
  // XSI forms also fill the buffer for an unknown number with the text they
  // give every such number: that of a number no system uses.
  thread_local char text[256];
  thread_local char unknown[256];
  const char* known = StrerrorResult(strerror_r(errorNumber, text, sizeof text), text);
  if (known == nullptr) return nullptr;
  const char* other = StrerrorResult(strerror_r(0x7fffffff, unknown, sizeof unknown), unknown);
  return other != nullptr && std::strcmp(known, other) == 0 ? nullptr : known;
#endif
}

void ReportErrorPrefixed(int exitStatus, const char* prefix, const char* format,
                         va_list args, int errorNumber) {
  FILE* dest;
  if (gTrapStream != nullptr) {
    dest = gTrapStream;
    std::rewind(dest);
  } else {
    dest = stderr;
    std::fflush(stderr);
    std::fprintf(dest, "%s: ", ProgramName != nullptr ? ProgramName : "");
  }
  if (prefix != nullptr) std::fprintf(dest, "%s", prefix);
  if (OneLineMessages) {
    std::fputs(ShownFormatted(format, args).c_str(), dest);
  } else {
    std::vfprintf(dest, format, args);
  }
  if (errorNumber != 0) {
    const char* text = SystemErrorText(errorNumber);
    if (text != nullptr)
      std::fprintf(dest, ": %s", text);
    else
      std::fprintf(dest, ": Unknown error code %d", errorNumber);
  }
  std::fputc('\n', dest);
  std::fflush(dest);
  if (gTrapStream != nullptr) gTrapHandler(exitStatus, ReadErrorTrapText());
  if (exitStatus != 0) {
    // a run that failed leaves an output file no byte has reached as it was
    DropUnwrittenOutputs();
    std::exit(exitStatus);
  }
}

void ReportError(int exitStatus, int errorNumber, const char* format, ...) {
  if (errorNumber < 0) errorNumber = errno;
  va_list args;
  va_start(args, format);
  ReportErrorPrefixed(exitStatus, nullptr, format, args, errorNumber);
  va_end(args);
}

void ReportFatal(int exitStatus, int errorNumber, const char* format, ...) {
  if (errorNumber < 0) errorNumber = errno;
  if (exitStatus == 0) exitStatus = 1;
  va_list args;
  va_start(args, format);
  ReportErrorPrefixed(exitStatus, nullptr, format, args, errorNumber);
  va_end(args);
  std::exit(exitStatus);  // not reached
}

void Panic(const char* format, ...) {
  InstallErrorTrap(nullptr);
  va_list args;
  va_start(args, format);
  ReportErrorPrefixed(0, "panic: ", format, args, 0);
  va_end(args);
  std::abort();
}

void InstallErrorTrap(ErrorTrapHandler handler) {
  if (gTrapStream != nullptr) {
    std::fclose(gTrapStream);
    gTrapStream = nullptr;
  }
  gTrapHandler = handler;
  if (handler == nullptr) return;

  char name[TEMPFILE_NAME_SIZE];
  int fd = OpenTempFile(name);
  if (fd < 0) ReportError(1, -1, "cannot create temporary file %s", name);
  if (gTrapCapacity == 0) {
    gTrapBuffer = static_cast<char*>(std::malloc(kInitialTrapCapacity));
    if (gTrapBuffer == nullptr) ReportError(1, -1, "cannot get space for error buffer");
    gTrapCapacity = kInitialTrapCapacity;
  }
  gTrapStream = fdopen(fd, "r+b");
  if (gTrapStream == nullptr) ReportError(1, -1, "cannot get stdio file for error trap");
}

}  // namespace dvitk
