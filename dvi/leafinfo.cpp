// leafinfo: see inside a DVI file.
//
//   leafinfo [-p] [-f] [-w WORDS] [-d] [-c] [-j] [file]
//
// Reads the file once, front to back (standard input when there is no file
// or it is "-"), and prints a summary, its pages, its fonts, the pages
// leafpick's page words would select, a dump of its commands, or a full
// validity check; -j gives the same figures as one JSON document.
//
// Exit status: 0 when the file was read (and, with --check, is valid); 1
// when it is not a valid DVI file or cannot be read, and for an unknown
// option; 2 for any other usage error.

#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "error.h"
#include "gripes0.h"
#include "leafinfo.h"
#include "pagespec.h"
#include "stdfds.h"
#include "stream.h"
#include "version.h"

using namespace dvitk;

// The project version, kept in the program's bytes (as -V shows it).
[[gnu::used]] constexpr const char* kIdent = kLeafIdent;

namespace leafinfo {

RunState Run;

namespace {

const char kSynopsis[] = "Usage: %s [-p] [-f] [-w WORDS] [-d] [-c] [-j] [file]\n";

const char kUsage[] =
    "Usage: %s [options] [file]\n"
    "Show what a DVI file holds; without a file, or with \"-\", read standard input.\n"
    "\n"
    "  (no option)          a summary: preamble, page count, postamble, fonts\n"
    "  -p, --pages          one line per page\n"
    "  -f, --fonts          one line per font\n"
    "  -w, --select=WORDS   the pages leafpick's page words would select\n"
    "  -d, --dump           every command, one line each\n"
    "  -c, --check          check the file; exit 1 when it is not valid\n"
    "  -j, --json           the summary, pages and fonts (and the check's problems,\n"
    "                       the selection) as one JSON document\n"
    "  -h, --help           show this help and exit\n"
    "  -V, --version        show the version and exit\n"
    "\n"
    "Exit status: 0 when the file was read (and is valid, with --check); 1 when\n"
    "it is not a valid DVI file or cannot be read; 2 for a usage error.\n";

void PrintUsage(std::FILE* to) { std::fprintf(to, kUsage, ProgramName); }

// An unknown option or a missing argument: the scanner's one-line error has
// been written; the synopsis follows.
[[noreturn]] void OptionError() {
  std::fprintf(stderr, kSynopsis, ProgramName);
  std::fprintf(stderr, "Try '%s --help' for more information.\n", ProgramName);
  std::exit(1);
}

// Any other usage error: one line, exit 2.
[[noreturn, gnu::format(printf, 1, 2)]] void UsageError(const char* format, ...) {
  std::fprintf(stderr, "%s: ", ProgramName);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fprintf(stderr, "\nTry '%s --help' for more information.\n", ProgramName);
  std::exit(2);
}

// Writes out what standard output holds and ends the process: status 0, or 1
// with the write error.
[[noreturn]] void ExitAfterWritingStandardOutput() {
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    ReportFatal(1, -1, "error writing standard output");
  std::exit(0);
}

// --select WORDS: the same grammar and matching as leafpick's page words.
void AddPageWords(const char* words) {
  size_t faultAt = 0;
  int r = ParsePages(&Run.pageLists, words, &faultAt);
  if (r == PP_NO_MEMORY) ComplainOutOfMemory(static_cast<long>(sizeof(PageList)), "page list");
  if (r == PP_REJECTED) {
    // the words quoted up to kQuotedLength characters, then "..."
    constexpr int kQuotedLength = 60;
    const char* more = std::strlen(words) > kQuotedLength ? "..." : "";
    UsageError("bad page word '%.*s%s': fault at character %zu", kQuotedLength, words, more,
               faultAt + 1);
  }
  Run.select = true;
}

void ParseCommandLine(int argc, char** argv) {
  static const option kOptions[] = {
      {"pages", no_argument, nullptr, 'p'},   {"fonts", no_argument, nullptr, 'f'},
      {"select", required_argument, nullptr, 'w'}, {"dump", no_argument, nullptr, 'd'},
      {"check", no_argument, nullptr, 'c'},   {"json", no_argument, nullptr, 'j'},
      {"help", no_argument, nullptr, 'h'},    {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  for (int c; (c = getopt_long(argc, argv, "pfw:dcjhV", kOptions, nullptr)) != -1;) {
    switch (c) {
      case 'p': Run.pages = true; break;
      case 'f': Run.fonts = true; break;
      case 'w': AddPageWords(::optarg); break;
      case 'd': Run.dump = true; break;
      case 'c': Run.check = true; break;
      case 'j': Run.json = true; break;
      case 'h':
        PrintUsage(stdout);
        ExitAfterWritingStandardOutput();
      case 'V':
        std::printf("leafinfo %s\n", kLeafVersion);
        ExitAfterWritingStandardOutput();
      default:
        OptionError();
    }
  }
  if (::optind < argc) Run.inputName = argv[::optind++];
  if (::optind < argc) UsageError("one file at a time ('%s' is one too many)", argv[::optind]);
  if (Run.select && Run.pageLists == nullptr) UsageError("no page specification in the page words");
  if (Run.dump && Run.json) UsageError("--dump has no JSON form");
  Run.summary = !(Run.pages || Run.fonts || Run.select || Run.dump || Run.check);
}

// The first error the pass found, for the modes other than --check.
const Problem* FirstError(const FileInfo& info) {
  for (const Problem& p : info.problems)
    if (!p.note) return &p;
  return nullptr;
}

}  // namespace
}  // namespace leafinfo

int main(int argc, char** argv) {
  using namespace leafinfo;
  ProgramName = argv[0];
  if (OpenClosedStandardDescriptors() != 0) ReportFatal(1, -1, "cannot open /dev/null");
  ParseCommandLine(argc, argv);

  ByteStream* in;
  if (Run.inputName == nullptr || std::strcmp(Run.inputName, "-") == 0) {
    Run.shownName = "<stdin>";
    in = StreamFromDescriptor(STDIN_FILENO, false, false);
  } else {
    Run.shownName = Run.inputName;
    in = OpenInputStream(Run.inputName);
  }
  if (in == nullptr) ReportFatal(1, -1, "cannot read %s", Run.shownName);

  static char outBuffer[64 * 1024];
  std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);

  FileInfo& info = Run.info;
  ReadDviFile(in, info);
  CloseStream(in);

  if (Run.json)
    PrintJson(info);
  else
    PrintText(info);
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    ReportFatal(1, -1, "error writing standard output");

  if (info.readError) ReportFatal(1, info.readErrno, "error reading %s", Run.shownName);
  const bool valid = info.errorCount == 0 && !info.gaveUp;
  if (!valid && !Run.check) {
    if (const Problem* p = FirstError(info))
      ReportFatal(1, 0, "%s:%lld: %s", Run.shownName, static_cast<long long>(p->offset),
                  p->message.c_str());
    ReportFatal(1, 0, "%s: not a valid DVI file", Run.shownName);
  }
  return valid ? 0 : 1;
}
