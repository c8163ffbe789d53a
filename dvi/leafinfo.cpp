// leafinfo: see inside a DVI file.
//
//   leafinfo [-p] [-f] [-w WORDS] [-d] [-c] [-j] [file ...]
//
// Reads each file once, front to back (standard input when there is no file
// or it is "-"), and prints a summary, its pages, its fonts, the pages
// leafpick's page words would select, a dump of its commands, or a full
// validity check; -j gives the same figures as one JSON document per file,
// one per line. With several files each text report is headed by its name.
//
// Exit status: 0 when every file was read (and, with --check, is valid); 1
// when one is not a valid DVI file or cannot be read; 2 for a usage error
// (found before any file is read).

#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "error.h"
#include "gripes0.h"
#include "leafinfo.h"
#include "pagespec.h"
#include "shown.h"
#include "stdfds.h"
#include "stream.h"
#include "version.h"

using namespace dvitk;

// The project version, kept in the program's bytes (as -V shows it).
[[gnu::used]] constexpr const char* kIdent = kLeafIdent;

namespace leafinfo {

RunState Run;

namespace {

const char kSynopsis[] = "Usage: %s [-p] [-f] [-w WORDS] [-d] [-c] [-j] [file ...]\n";

const char kUsage[] =
    "Usage: %s [options] [file ...]\n"
    "Show what DVI files hold; without a file, or with \"-\", read standard input.\n"
    "\n"
    "  (no option)          a summary: preamble, page count, postamble, fonts\n"
    "  -p, --pages          one line per page\n"
    "  -f, --fonts          one line per font\n"
    "  -w, --select=WORDS   the pages leafpick's page words would select\n"
    "  -d, --dump           every command, one line each\n"
    "  -c, --check          check the file; exit 1 when it is not valid\n"
    "  -j, --json           the summary, pages and fonts (and the check's problems,\n"
    "                       the selection) as one JSON document per file and line\n"
    "  -q, --quiet          accepted as leaf's other subcommands accept it (leafinfo\n"
    "                       prints no warning)\n"
    "  -h, --help           show this help and exit\n"
    "  -V, --version        show the version and exit\n"
    "\n"
    "Exit status: 0 when every file was read (and is valid, with --check); 1 when\n"
    "one is not a valid DVI file or cannot be read; 2 for a usage error.\n";

void PrintUsage(std::FILE* to) { std::fprintf(to, kUsage, ProgramName); }

// An unknown option or a missing argument: the scanner's one-line error has
// been written; the synopsis follows. A usage error like any other: exit 2.
[[noreturn]] void OptionError() {
  std::fprintf(stderr, kSynopsis, ProgramName);
  std::fprintf(stderr, "Try '%s --help' for more information.\n", ProgramName);
  std::exit(2);
}

// Any other usage error: one line, then where to find help (not for leaf
// info, whose errors are one line), exit 2.
[[noreturn, gnu::format(printf, 1, 2)]] void UsageError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  ReportErrorPrefixed(0, nullptr, format, args, 0);
  va_end(args);
  if (!Run.oneLineErrors) std::fprintf(stderr, "Try '%s --help' for more information.\n", ProgramName);
  std::exit(2);
}

// leaf info's option errors, worded as leaf's own: the scanner, told to be
// silent, has met an unknown option ('?') or one without its value (':').
[[noreturn]] void OneLineOptionError(int c, char** argv, const option* options) {
  const char* word = argv[::optind - 1];  // the long option's word, when it was one
  // optopt: 0 for an unknown long option, the letter for a short one, a
  // known letter for --name=VALUE on an option that takes none ('?') or
  // for an option, short or long, whose value is missing (':').
  const bool known = ::optopt != 0 && std::strchr("pfwdcjhV", ::optopt) != nullptr;
  const bool isLong = ::optopt == 0 || (known && (c == '?' || std::strncmp(word, "--", 2) == 0));
  std::string name = isLong ? std::string(word, std::strcspn(word, "=")) : std::string("-") + static_cast<char>(::optopt);
  if (isLong && ::optopt != 0)  // a known option: its full name, not the prefix written
    for (const option* o = options; o->name != nullptr; ++o)
      if (o->val == ::optopt) name = std::string("--") + o->name;
  if (c == ':') UsageError("option '%s' needs a value", ShownText(name, kShownLength).c_str());
  if (isLong && ::optopt != 0) UsageError("option '%s' takes no value", ShownText(name, kShownLength).c_str());
  UsageError("unknown option '%s'", ShownText(name, kShownLength).c_str());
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
      {"quiet", no_argument, nullptr, 'q'},   {nullptr, 0, nullptr, 0},
  };
  if (Run.oneLineErrors) ::opterr = 0;
  for (int c; (c = getopt_long(argc, argv, Run.oneLineErrors ? ":pfw:dcjqhV" : "pfw:dcjqhV", kOptions, nullptr)) != -1;) {
    switch (c) {
      case 'p': Run.pages = true; break;
      case 'f': Run.fonts = true; break;
      case 'w': AddPageWords(::optarg); break;
      case 'd': Run.dump = true; break;
      case 'c': Run.check = true; break;
      case 'j': Run.json = true; break;
      case 'q': break;  // as in leaf's other subcommands; there is no warning to leave out
      case 'h':
        PrintUsage(stdout);
        ExitAfterWritingStandardOutput();
      case 'V':
        std::printf("%s %s\n", Run.versionName, kLeafVersion);
        ExitAfterWritingStandardOutput();
      default:
        if (Run.oneLineErrors) OneLineOptionError(c, argv, kOptions);
        OptionError();
    }
  }
  Run.inputs.assign(argv + ::optind, argv + argc);
  if (Run.inputs.empty()) Run.inputs.push_back("-");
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

void FlushOutput() {
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    ReportFatal(1, -1, "error writing standard output");
}

// Reads one input and prints its reports; its exit status (0 or 1). A
// problem with this input is reported on standard error after its report,
// and the next input is read all the same.
int ShowFile(const char* name) {
  ByteStream* in;
  if (std::strcmp(name, "-") == 0) {
    Run.shownName = "<stdin>";
    in = StreamFromDescriptor(STDIN_FILENO, false, false);
  } else {
    Run.shownName = name;
    in = OpenInputStream(name);
  }
  if (in == nullptr) {
    const int why = errno;
    FlushOutput();
    ReportError(0, why, "cannot read %s", Run.shownName);
    return 1;
  }

  FileInfo info;
  DumpState dump{&info, -1, {}};
  const ReadHooks hooks = DumpHooks(dump);
  ReadDviFileOfAnyVariant(in, info, Run.dump ? &hooks : nullptr);
  CloseStream(in);

  const std::vector<size_t> selected = SelectedPages(info);
  if (Run.json)
    PrintJson(info, selected);
  else
    PrintText(info, selected);
  FlushOutput();

  if (info.readError) {
    ReportError(0, info.readErrno, "error reading %s", Run.shownName);
    return 1;
  }
  const bool valid = info.errorCount == 0 && !info.gaveUp;
  if (!valid && !Run.check) {
    if (const Problem* p = FirstError(info))
      ReportError(0, 0, "%s:%lld: %s", Run.shownName, static_cast<long long>(p->offset),
                  p->message.c_str());
    else
      ReportError(0, 0, "%s: not a valid DVI file", Run.shownName);
  }
  return valid ? 0 : 1;
}

}  // namespace

std::vector<size_t> SelectedPages(const FileInfo& info) {
  std::vector<size_t> which;
  if (!Run.select) return which;
  for (size_t i = 0; i < info.pages.size(); ++i)
    if (PageIsSelected(Run.pageLists, info.pages[i].count, static_cast<int64_t>(i) + 1)) which.push_back(i);
  return which;
}

}  // namespace leafinfo

int leafinfo::Main(int argc, char** argv) {
  ParseCommandLine(argc, argv);

  static char outBuffer[64 * 1024];
  std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);

  // Text reports of several files: each headed by the file's name, an empty
  // line between them. JSON documents name their file and need neither.
  const bool headings = Run.inputs.size() > 1 && !Run.json;
  int status = 0;
  for (size_t i = 0; i < Run.inputs.size(); ++i) {
    const char* name = Run.inputs[i];
    if (headings)
      std::printf("%s==> %s <==\n", i == 0 ? "" : "\n", std::strcmp(name, "-") == 0 ? "<stdin>" : name);
    status = std::max(status, ShowFile(name));
  }
  return status;
}
