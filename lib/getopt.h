// Command-line option scanner with the POSIX getopt interface. Kept in the
// library's namespace so it cannot clash with the C library's.
#pragma once

namespace dvitk {

extern int optind;    // index in argv of the next element to scan (starts at 1)
extern int opterr;    // nonzero: report errors on standard error (starts at 1)
extern char* optarg;  // argument of the option just returned, or null

// Returns the next option letter, '?' for an unknown letter, a missing
// argument or a word of two dashes and more ("--output": consumed whole), or
// -1 when the options have ended: at "--", which is consumed, or at an operand
// or a lone "-", which stays at argv[optind].
// Errors are reported as one line written straight to the standard error
// descriptor: "get command line option: " and the text of errno ("Error 0"
// when errno is 0).
int getopt(int argc, char* const argv[], const char* optionLetters);

}  // namespace dvitk
