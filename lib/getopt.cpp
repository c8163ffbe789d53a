#include "getopt.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

#include "error.h"

namespace dvitk {

int optind = 1;
int opterr = 1;
char* optarg = nullptr;

namespace {

char* gScan = nullptr;  // next letter inside argv[optind]; null between elements

int OptionError() {
  optarg = nullptr;
  if (opterr) {
    const char* text = errno != 0 ? SystemErrorText(errno) : nullptr;
    std::string line = "get command line option: ";
    line += text != nullptr ? text : "Error " + std::to_string(errno);
    line += '\n';
    ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
  }
  return '?';
}

int EndOfOptions() {
  gScan = nullptr;
  optarg = nullptr;
  return -1;
}

}  // namespace

int getopt(int argc, char* const argv[], const char* optionLetters) {
  if (optind >= argc) return EndOfOptions();
  if (gScan == nullptr) {
    char* element = argv[optind];
    // an operand or a lone "-" ends the options and stays, the first operand
    if (element == nullptr || element[0] != '-' || element[1] == '\0') return EndOfOptions();
    if (element[1] == '-') {
      // "--" ends the options; a longer word is no option this scanner knows
      ++optind;
      if (element[2] == '\0') return EndOfOptions();
      gScan = nullptr;
      return OptionError();
    }
    gScan = element + 1;
  }
  char letter = *gScan++;
  const char* spec = letter == ':' ? nullptr : std::strchr(optionLetters, letter);
  if (spec == nullptr) {
    if (*gScan == '\0') {  // the element's last letter: the next call starts on the next element
      ++optind;
      gScan = nullptr;
    }
    return OptionError();
  }
  if (spec[1] == ':') {
    ++optind;
    if (*gScan != '\0') {
      optarg = gScan;
    } else if (optind >= argc) {
      gScan = nullptr;
      return OptionError();
    } else {
      optarg = argv[optind++];
    }
    gScan = nullptr;
    return static_cast<unsigned char>(letter);
  }
  if (*gScan == '\0') {
    ++optind;
    gScan = nullptr;
  }
  optarg = nullptr;
  return static_cast<unsigned char>(letter);
}

}  // namespace dvitk
