// leaf: the subcommand dispatch, the command-line scanner the subcommands
// share, and the one-line reports.

#include "leaf.h"

#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "atomicout.h"
#include "error.h"
#include "leafinfo.h"
#include "listhint.h"
#include "shown.h"
#include "stdfds.h"
#include "version.h"

using namespace dvitk;

// The project version, kept in the program's bytes (as --version shows it).
[[gnu::used]] constexpr const char* kIdent = kLeafIdent;

namespace leaf {

// The one RunState of the run: ScanWords sets quiet from -q or --quiet, and Warn and SummaryWanted
// read it, so it must be set before any warning is printed.
RunState Run;

namespace {

// Printed by `leaf --help` or `leaf -h` as the first word; each subcommand's own --help text is
// what it passes to ScanWords.
const char kHelp[] =
    "Usage: leaf SUBCOMMAND ...\n"
    "The pages of DVI files in any order: by position, from the end, by numbering\n"
    "run, reversed, repeated, blank; joined, split, in booklet order; several on\n"
    "one sheet, and booklets.\n"
    "\n"
    "  leaf pages IN 'LIST' [-o OUT] [-n] [--pad-to N] [--booklet[=SIG]]\n"
    "  leaf join [-o OUT] [--mag M] IN [-p 'LIST'] IN [-p 'LIST'] ...\n"
    "  leaf split IN (--every N | --runs | --at 'LIST') [-o PATTERN]\n"
    "  leaf nup IN --grid CxR [-o OUT] [--sheet SIZE] [--order rows|columns]\n"
    "           [--gap LEN] [--margin LEN] [--frame] [--pages 'LIST']\n"
    "  leaf booklet IN [-o OUT] [--signature N] [--sheet SIZE]\n"
    "  leaf info [leafinfo's options] [IN]\n"
    "  leaf --help | leaf SUBCOMMAND --help | leaf --version\n"
    "\n"
    "On a terminal, pages, join and split end with a line per file written: its\n"
    "pages' positions, printed numbers and numbering runs. -q, --quiet (in every\n"
    "subcommand) leaves it out, and every warning.\n"
    "\n"
    "A page list, e.g. '1,r10-last,@2[1-16],all:even,x1,blank', picks pages in any\n"
    "order; `leaf pages --help` shows its items. Give every list in single quotes:\n"
    "zsh refuses unquoted brackets and bash may replace them with a file name.\n"
    "IN may be - for standard input; without -o (or with -o -) the DVI file goes\n"
    "to standard output. See leaf(1).\n"
    "\n"
    "Exit status: 0 success, 1 failure, 2 usage error.\n";

// The exit status is 0 only when the text reaches standard output without error, so a full disk or
// a write error on stdout gives 1, not a silent success.
void PrintAndExit(const char* text) {
  std::fputs(text, stdout);
  std::exit(std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1);
}

// One line on standard error, led by the program's name: every control
// character the message quotes (a newline in a file name, say) shown as
// \xNN.
void PrintLine(const char* lead, const char* format, va_list args) {
  // Flushed at once so the line appears before anything the run prints later, and before an exit.
  std::fprintf(stderr, "%s: %s%s\n", ProgramName, lead, ShownFormatted(format, args).c_str());
  std::fflush(stderr);
}

// Shared by the four error functions: the status is 2 for usage errors and 1 for failures, as
// their callers pass it; the hint line is printed only when the hint is non-empty, and it goes
// through ShownText like the message.
[[noreturn]] void Report(int status, const std::string& hint, const char* format, va_list args) {
  PrintLine("", format, args);
  if (!hint.empty()) std::fprintf(stderr, "hint: %s\n", ShownText(hint).c_str());
  std::fflush(stderr);
  std::exit(status);
}

// An empty string is not digits; "16" is, while "-3", "+1" and "1.5" are not.
bool IsDigits(const char* s) {
  if (*s == '\0') return false;
  for (; *s != '\0'; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

// The lengths must match exactly, so "--page" does not match "pages": there is no prefix
// abbreviation; a name with "=value" is matched on its part before '='.
const OptionSpec* FindLong(std::span<const OptionSpec> options, const char* name, size_t length) {
  for (const OptionSpec& o : options)
    if (std::strlen(o.longName) == length && std::strncmp(o.longName, name, length) == 0) return &o;
  return nullptr;
}

// The letter comes from inside a non-empty word, never '\0', so an option whose shortName is 0
// never matches here.
const OptionSpec* FindShort(std::span<const OptionSpec> options, char letter) {
  for (const OptionSpec& o : options)
    if (o.shortName == letter) return &o;
  return nullptr;
}

}  // namespace

std::string Quoted(const char* text) { return ShownText(text, kShownLength); }

// Each of these four passes its arguments to Report, which never returns.
void UsageError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Report(2, {}, format, args);
}

void Fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Report(1, {}, format, args);
}

void UsageErrorWithHint(const std::string& hint, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Report(2, hint, format, args);
}

void FailWithHint(const std::string& hint, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Report(1, hint, format, args);
}

// Returns before touching the arguments when -q was given; errors have no such check.
void Warn(const char* format, ...) {
  if (Run.quiet) return;
  va_list args;
  va_start(args, format);
  PrintLine("warning: ", format, args);
  va_end(args);
}

// Both conditions are needed: a summary is never written to a redirected standard error, even
// without -q.
bool SummaryWanted() { return !Run.quiet && ::isatty(STDERR_FILENO); }

std::vector<Word> ScanWords(int argc, char** argv, std::span<const OptionSpec> options,
                            const char* help) {
  std::vector<Word> words;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    // A word not starting with '-', a lone "-" (standard input or output), and every word after
    // "--" is an operand, its text the word itself.
    if (optionsEnded || a[0] != '-' || a[1] == '\0') {
      words.push_back({nullptr, a, a});
      continue;
    }
    // The "--" itself is dropped, not kept as a word.
    if (std::strcmp(a, "--") == 0) {
      optionsEnded = true;
      continue;
    }
    if (a[1] == '-') {  // --name, --name=value, --name value
      const char* name = a + 2;
      const char* equals = std::strchr(name, '=');
      const size_t length = equals != nullptr ? static_cast<size_t>(equals - name) : std::strlen(name);
      // --help and --quiet are handled before the subcommand's table, so every subcommand has
      // them; written with "=value" they fall through to the table lookup instead.
      if (length == 4 && std::strncmp(name, "help", 4) == 0 && equals == nullptr) PrintAndExit(help);
      if (length == 5 && std::strncmp(name, "quiet", 5) == 0 && equals == nullptr) {
        Run.quiet = true;
        continue;
      }
      const OptionSpec* o = FindLong(options, name, length);
      if (o == nullptr) UsageError("unknown option '%s'", Quoted(a).c_str());
      // The option's text is rebuilt from the table, so messages name "--signature" even when it
      // was written "--signature=8".
      std::string text = std::string("--") + o->longName;
      const char* value = equals != nullptr ? equals + 1 : nullptr;
      if (o->takes == Takes::Nothing && value != nullptr) UsageError("option '%s' takes no value", text.c_str());
      // A required value takes the next word whatever it is, so "-o -" gives "-" and "--pages -3"
      // gives "-3".
      if (o->takes == Takes::Value && value == nullptr) {
        if (i + 1 >= argc) UsageError("option '%s' needs a value", text.c_str());
        value = argv[++i];
      }
      // "--booklet 16": the number would be taken for an operand.
      if (o->takes == Takes::ValueAfterEquals && value == nullptr && i + 1 < argc && IsDigits(argv[i + 1]))
        UsageError("%s takes its %s as %s=%s", text.c_str(), o->valueName != nullptr ? o->valueName : "value",
                   text.c_str(), argv[i + 1]);
      words.push_back({o, value, text});
      continue;
    }
    // A cluster is read letter by letter: "-qn" sets quiet and then gives -n; a letter that takes
    // a value ends the cluster.
    for (const char* p = a + 1; *p != '\0'; ++p) {  // -x, -xy, -oFILE, -o FILE
      if (*p == 'h') PrintAndExit(help);
      if (*p == 'q') {
        Run.quiet = true;
        continue;
      }
      const OptionSpec* o = FindShort(options, *p);
      if (o == nullptr) {
        // "-3": a range without its first end, which a list cannot start with.
        ListHint hint;
        // Only a word whose first letter is unknown is tried as a page list, so "-3" gets a hint
        // while "-n3" does not.
        if (p == a + 1 && HintForList(a, ListGrammar::Full, &hint))
          UsageErrorWithHint(FormatListHint(hint), "unknown option '%s'", a);
        UsageError("unknown option '-%c'", *p);
      }
      std::string text = std::string("-") + *p;
      if (o->takes != Takes::Value) {
        words.push_back({o, nullptr, text});
        continue;
      }
      // "-oFILE" takes the rest of the word as the value; a bare "-o" takes the next word.
      const char* value = p[1] != '\0' ? p + 1 : nullptr;
      if (value == nullptr) {
        if (i + 1 >= argc) UsageError("option '%s' needs a value", text.c_str());
        value = argv[++i];
      }
      words.push_back({o, value, text});
      break;
    }
  }
  return words;
}

int64_t NumberValue(const Word& w, int64_t low, int64_t high) {
  const char* p = w.value;
  int64_t v = 0;
  bool ok = *p != '\0';
  for (; ok && *p != '\0'; ++p) {
    // Overflow is refused before it happens: with high 100, "100" passes (10 > 100/10 is false),
    // while for "101" 10 > 99/10 = 9 stops it; any sign, space or other non-digit also fails, and
    // so does an empty value.
    if (*p < '0' || *p > '9' || v > (high - (*p - '0')) / 10) ok = false;
    else v = v * 10 + (*p - '0');
  }
  // The low bound is checked only after the whole text has been read.
  if (!ok || v < low)
    UsageError("bad value '%s' for %s: a whole number from %lld to %lld", Quoted(w.value).c_str(), w.text.c_str(),
               static_cast<long long>(low), static_cast<long long>(high));
  return v;
}

void ParseListOrStop(const char* text, ParsedPageList* list, ListGrammar grammar) {
  PageListSyntaxError error;
  if (ParsePageList(text, list, &error, grammar)) return;
  ListHint hint;
  // The hint is empty, so no second line is printed, when HintForList finds no habit to mend.
  UsageErrorWithHint(HintForList(text, grammar, &hint) ? FormatListHint(hint) : std::string(), "%s",
                     FormatPageListSyntaxError(text, error).c_str());
}

bool LooksLikeList(const char* text, std::string* list, std::string* why) {
  ParsedPageList parsed;
  PageListSyntaxError error;
  ListHint hint;
  // A list that parses as written is returned unchanged with an empty why; otherwise the list
  // comes only from a hint, and false means the text was neither.
  if (ParsePageList(text, &parsed, &error)) {
    *list = text;
    if (why != nullptr) why->clear();
    return true;
  }
  if (!HintForList(text, ListGrammar::Full, &hint)) return false;
  *list = hint.list;
  if (why != nullptr) *why = hint.why;
  return true;
}

std::string ShellWord(const std::string& text) {
  bool plain = !text.empty();
  // Example: "out.dvi" stays as it is; "a b" becomes 'a b'; "it's" becomes 'it'\''s'; an empty
  // text becomes ''.
  for (char c : text)
    if (!std::isalnum(static_cast<unsigned char>(c)) && std::strchr("_./+-=:@%,", c) == nullptr) plain = false;
  if (plain) return text;
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return ShownText(quoted + "'");
}

void RefuseTerminalOutput() {
  // Checked before writing, so binary DVI bytes never reach a terminal's screen.
  if (::isatty(STDOUT_FILENO))
    UsageError("will not write a DVI file to a terminal: use -o FILE or redirect");
}

}  // namespace leaf

int main(int argc, char** argv) {
  ProgramName = "leaf";
  OneLineMessages = true;
  // Done before any file is opened; failure ends the run with status 1.
  if (OpenClosedStandardDescriptors() != 0) ReportFatal(1, -1, "cannot open /dev/null");
  InstallOutputCleanup();
  // Without a subcommand, even --quiet has nowhere to go: this is a usage error, status 2.
  if (argc < 2) leaf::UsageError("a subcommand is missing (pages, join, split, nup, booklet or info); try 'leaf --help'");
  const char* sub = argv[1];
  if (std::strcmp(sub, "--help") == 0 || std::strcmp(sub, "-h") == 0) leaf::PrintAndExit(leaf::kHelp);
  if (std::strcmp(sub, "--version") == 0) {
    std::string line = std::string("leaf ") + kLeafVersion + "\n";
    leaf::PrintAndExit(line.c_str());
  }
  // Static because ProgramName keeps a pointer to its characters for the rest of the run, exit
  // included.
  static std::string name;
  name = std::string("leaf ") + sub;
  struct Subcommand {
    const char* name;
    int (*run)(int, char**);
  };
  static const Subcommand kSubcommands[] = {
      {"pages", leaf::Pages}, {"join", leaf::Join},       {"split", leaf::Split},
      {"nup", leaf::Nup},     {"booklet", leaf::Booklet}, {"info", nullptr}};
  for (const Subcommand& s : kSubcommands) {
    if (std::strcmp(sub, s.name) != 0) continue;
    ProgramName = name.c_str();
    // The subcommand's argv[0] becomes "leaf pages" and so on, so its messages and usage lines
    // name the subcommand.
    argv[1] = name.data();  // the scanner's messages and the usage name the subcommand
    try {
      // info has no function of its own: leafinfo's Main runs instead, told to name itself "leaf"
      // and to give one-line errors like the rest.
      if (s.run == nullptr) {
        leafinfo::Run.versionName = "leaf";
        leafinfo::Run.oneLineErrors = true;
        return leafinfo::Main(argc - 1, argv + 1);
      }
      return s.run(argc - 1, argv + 1);
    } catch (const std::bad_alloc&) {
      leaf::Fail("out of memory");
    }
  }
  leaf::UsageError("unknown subcommand '%s' (pages, join, split, nup, booklet or info); try 'leaf --help'", leaf::Quoted(sub).c_str());
}
