// The one way the tools report problems: a line on standard error led by the
// program's name, optionally closed by the system's text for an error number,
// and for a fatal problem the end of the process. An error trap can capture
// the messages instead.
#pragma once

#include <cstdarg>

namespace dvitk {

// The name the running tool was invoked by; leads every message.
extern const char* ProgramName;

// When set, a control character in a message (a newline in a file name,
// say) is shown as \xNN, so that every message is one line. leaf sets it;
// leafpick's and leafjoin's messages stay as they have always been.
extern bool OneLineMessages;

// Called with the exit status and the captured text of each message while a
// trap is installed. The text stays valid until the next message.
using ErrorTrapHandler = void (*)(int exitStatus, const char* text);

// Reports one message. exitStatus 0 is a warning and returns; any other value
// ends the process with that status, after DropUnwrittenOutputs (stream.h).
// errorNumber 0 adds no system text, a positive value adds that error's text,
// a negative one the text of errno.
[[gnu::format(printf, 3, 4)]]
void ReportError(int exitStatus, int errorNumber, const char* format, ...);

// ReportError for a nonzero exit status: never returns.
[[noreturn, gnu::format(printf, 3, 4)]]
void ReportFatal(int exitStatus, int errorNumber, const char* format, ...);

// The core of ReportError and Panic; uses errorNumber as it stands.
void ReportErrorPrefixed(int exitStatus, const char* prefix, const char* format,
                         va_list args, int errorNumber);

// Reports an internal inconsistency ("panic: ") and aborts.
[[noreturn, gnu::format(printf, 1, 2)]]
void Panic(const char* format, ...);

// Installs handler as the error trap; null removes the trap.
void InstallErrorTrap(ErrorTrapHandler handler);

// The system's text for an error number, or null when the platform does not
// know the number. The text stays valid until the next call in the thread
// (on a C library with strerrordesc_np, for ever).
const char* SystemErrorText(int errorNumber);

}  // namespace dvitk
