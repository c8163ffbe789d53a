// Both tools on damaged DVI files: whatever the damage, each run must end on
// its own with a documented exit status (never a signal, a sanitizer report
// or a hang), and an output written after a successful run must end with a
// complete trailer. And both tools started with standard descriptors closed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "dvibuilder.h"
#include "run.h"

namespace {

using dvitest::Bytes;
using dvitest::DviBuilder;
using dvitest::ReadFileBytes;
using dvitest::RunProgram;
using dvitest::TempDir;
using dvitest::WriteFileBytes;

// A small file that exercises every command family, so that damage can land
// anywhere.
Bytes AllFamilies() {
  DviBuilder b;
  b.Pre().FntDef(0, 1, 655360, 655360, "", "cmr10").FntDef(70, 0, 1310720, 655360, "fonts/", "cmbx12");
  b.Bop({1}).Fnt(0).Char('A').Char(200).Put(65, 2).Rule(10, 20).Rule(5, 5, true);
  b.Push().Right(-5, 1).W(300, 2).W().X(70000, 3).X().Down(-1, 4).Y(9, 1).Y().Z(2, 2).Z().Pop();
  b.Fnt(70).Char('B', 4).Special("ps: 1 2 3").Special(std::string(300, 'x'), 4).Nop().Eop();
  b.Bop({2, 5}).Fnt(70, 1).Char('C').Eop();
  b.Post();
  return b.Take();
}

Bytes Mutate(const Bytes& seed, std::mt19937& rng) {
  Bytes b = seed;
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  switch (pick(4)) {
    case 0:  // a few bytes changed
      for (size_t i = 0, n = 1 + pick(4); i < n && !b.empty(); ++i) b[pick(b.size())] = static_cast<uint8_t>(pick(256));
      break;
    case 1:  // cut short
      b.resize(pick(b.size()));
      break;
    case 2:  // random bytes inserted
      for (size_t i = 0, n = 1 + pick(8); i < n; ++i)
        b.insert(b.begin() + static_cast<long>(pick(b.size() + 1)), static_cast<uint8_t>(pick(256)));
      break;
    default: {  // a run of bytes repeated elsewhere
      size_t from = pick(b.size()), len = 1 + pick(std::min<size_t>(64, b.size() - from));
      Bytes run(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + len));
      b.insert(b.begin() + static_cast<long>(pick(b.size() + 1)), run.begin(), run.end());
    }
  }
  return b;
}

struct Seed {
  const char* name;
  Bytes bytes;
};

std::vector<Seed> Seeds() {
  std::vector<Seed> seeds = {{"families", AllFamilies()}};
  for (const char* f : {"onepage.dvi", "counters.dvi", "specials.dvi"})
    seeds.push_back({f, ReadFileBytes(std::string(TESTDATA_DIR) + "/corpus/" + f)});
  return seeds;
}

// Runs a tool under timeout(1) so that a hang fails the test instead of
// stalling the suite.
dvitest::RunResult RunBounded(const char* tool, std::vector<std::string> args) {
  std::vector<std::string> argv = {"timeout", "20", tool};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram("/usr/bin/timeout", argv);
}

void ExpectCompleteTrailer(const Bytes& out, const std::string& what) {
  ASSERT_GE(out.size(), 4u) << what;
  EXPECT_EQ(out.size() % 4, 0u) << what;
  EXPECT_EQ(out.back(), 223) << what;
}

TEST(Robustness, DamagedInputsEndWithDocumentedStatus) {
  std::mt19937 rng(20261212);
  TempDir dir;
  const std::string in = dir.File("in.dvi"), in2 = dir.File("in2.dvi"), out = dir.File("out.dvi");
  const std::vector<Seed> seeds = Seeds();
  for (int round = 0; round < 200; ++round) {
    for (const Seed& seed : seeds) {
      Bytes damaged = Mutate(seed.bytes, rng);
      WriteFileBytes(in, damaged);
      WriteFileBytes(in2, Mutate(seed.bytes, rng));
      const std::string what = std::string(seed.name) + " round " + std::to_string(round);

      auto pick = RunBounded(LEAFPICK_PATH, {"-s", "*", in, out});
      EXPECT_TRUE(pick.status == 0 || pick.status == 1) << "leafpick " << what << " status " << pick.status << "\n" << pick.err;
      if (pick.status == 0) ExpectCompleteTrailer(ReadFileBytes(out), "leafpick " + what);
      else EXPECT_FALSE(pick.err.empty()) << what;

      auto join = RunBounded(LEAFJOIN_PATH, {"-o", out, in, in2});
      EXPECT_TRUE(join.status == 0 || join.status == 1 || join.status == 2)
          << "leafjoin " << what << " status " << join.status << "\n" << join.err;
      if (join.status != 1 && !ReadFileBytes(out).empty()) ExpectCompleteTrailer(ReadFileBytes(out), "leafjoin " + what);
      if (HasFailure()) return;  // one reproducible failure is enough to report
    }
  }
}

// Every cut of a small file, at every byte: up to the end of the postamble's
// fields the tools read (s), the input is malformed (exit 1; leafjoin skips
// an input cut before its version byte, exit 2); a cut after them loses only
// what is never read, and the output is that of the whole file.
TEST(Robustness, EveryTruncation) {
  TempDir dir;
  DviBuilder b;
  b.Pre().FntDef(0, 1, 655360, 655360, "", "cmr10").Bop({1}).Fnt(0).Char('A').Special("hi").Eop();
  b.Post();
  const Bytes whole = b.Take();
  const size_t postEnd = static_cast<size_t>(b.postOffset) + 27;  // post p num den mag l u s
  const std::string in = dir.File("in.dvi"), out = dir.File("out.dvi");
  WriteFileBytes(in, whole);
  ASSERT_EQ(RunProgram(LEAFPICK_PATH, {"leafpick", "-s", "*", in, out}).status, 0);
  const Bytes pickWhole = ReadFileBytes(out);
  ASSERT_EQ(RunProgram(LEAFJOIN_PATH, {"leafjoin", "-o", out, in}).status, 0);
  const Bytes joinWhole = ReadFileBytes(out);

  const std::string eof = "unexpected end of file in DVI file\n";
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    WriteFileBytes(in, Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
    ::unlink(out.c_str());
    auto pick = RunProgram(LEAFPICK_PATH, {"leafpick", "-s", "*", in, out});
    if (cut == 1) {
      EXPECT_EQ(pick.status, 1);
      EXPECT_EQ(pick.err, "leafpick: " + in + " is not a DVI version 2 file\n");
    } else if (cut < postEnd) {
      EXPECT_EQ(pick.status, 1);
      EXPECT_EQ(pick.err, "leafpick: " + eof + "leafpick: (are you sure " + in + " is a DVI file?)\n");
    } else {
      EXPECT_EQ(pick.status, 0);
      EXPECT_EQ(ReadFileBytes(out), pickWhole);
    }

    ::unlink(out.c_str());
    auto join = RunProgram(LEAFJOIN_PATH, {"leafjoin", "-o", out, in});
    if (cut == 0) {
      EXPECT_EQ(join.status, 2);
      EXPECT_EQ(join.err, "leafjoin: " + in +
                              " does not begin with a preamble\nleafjoin: (are you sure it is a DVI "
                              "file?)\nWrote 0 pages, 0 bytes\n");
    } else if (cut == 1) {
      EXPECT_EQ(join.status, 2);
      EXPECT_EQ(join.err, "leafjoin: " + in + " is not a DVI version 2 file\nWrote 0 pages, 0 bytes\n");
    } else if (cut < postEnd) {
      EXPECT_EQ(join.status, 1);
      EXPECT_EQ(join.err, "leafjoin: " + eof + "leafjoin: (are you sure " + in + " is a DVI file?)\n");
    } else {
      EXPECT_EQ(join.status, 0);
      EXPECT_EQ(ReadFileBytes(out), joinWhole);
    }
    if (HasFailure()) return;  // the first failing cut is enough to report
  }
}

// A run that fails leaves an output file that no byte has reached as it was
// before the run: an existing one whole, a new one empty. The input fails
// after its preamble (and page) have been buffered for the output: garbage
// after the first page, or a real file cut short as one still being written
// is. Standard output, and an output already being written (more than a
// buffer's worth), get what was buffered, as after any exit.
struct FailedRunCase {
  const char* name;
  const char* tool;               // "leafpick" or "leafjoin"
  std::vector<std::string> args;  // {x}: the file x in the run's directory
  std::string err;                // {x} as in args
  enum Output { kKept, kEmpty, kWritten } output;  // {out.dvi} after the run
  bool toStdout = false;          // standard output is {out.dvi}
};

const std::string kJunkHint = "(are you sure {junk.dvi} is a DVI file?)\n";
const std::string kCutHint = "unexpected end of file in DVI file\n{tool}: (are you sure {cut.dvi} is a DVI file?)\n";

const FailedRunCase kFailedRunCases[] = {
    {"PickGarbageKeepsOutput", "leafpick", {"1", "{junk.dvi}", "{out.dvi}"},
     "[1]leafpick: undefined DVI opcode 255\nleafpick: " + kJunkHint, FailedRunCase::kKept},
    {"JoinGarbageKeepsOutput", "leafjoin", {"-o", "{out.dvi}", "{junk.dvi}"},
     "leafjoin: undefined DVI opcode 255\nleafjoin: " + kJunkHint, FailedRunCase::kKept},
    {"PickCutFileKeepsOutput", "leafpick", {"-s", "=1-2", "{cut.dvi}", "{out.dvi}"},
     "leafpick: " + kCutHint, FailedRunCase::kKept},
    {"JoinCutFileKeepsOutput", "leafjoin", {"-o", "{out.dvi}", "{cut.dvi}"}, "leafjoin: " + kCutHint,
     FailedRunCase::kKept},
    {"PickNewOutputStaysEmpty", "leafpick", {"-s", "=1-2", "{cut.dvi}", "{out.dvi}"},
     "leafpick: " + kCutHint, FailedRunCase::kEmpty},
    {"JoinNewOutputStaysEmpty", "leafjoin", {"-o", "{out.dvi}", "{junk.dvi}"},
     "leafjoin: undefined DVI opcode 255\nleafjoin: " + kJunkHint, FailedRunCase::kEmpty},
    {"PickStdoutGetsTheBufferedBytes", "leafpick", {"-s", "=1-2", "{cut.dvi}"}, "leafpick: " + kCutHint,
     FailedRunCase::kWritten, true},
    {"JoinBegunOutputGetsTheRest", "leafjoin", {"-o", "{out.dvi}", "{long.dvi}", "{cut.dvi}"},
     "leafjoin: " + kCutHint, FailedRunCase::kWritten},
};

class FailedRuns : public testing::TestWithParam<FailedRunCase> {};

TEST_P(FailedRuns, LeaveAnUntouchedOutputFileAsItWas) {
  const FailedRunCase& c = GetParam();
  TempDir dir;
  const Bytes onepage = ReadFileBytes(std::string(TESTDATA_DIR) + "/corpus/onepage.dvi");
  const Bytes book = ReadFileBytes(std::string(TESTDATA_DIR) + "/corpus/long.dvi");
  Bytes junk(onepage.begin(), onepage.begin() + 174);  // pre and the page, up to post
  junk.insert(junk.end(), 100, 255);
  WriteFileBytes(dir.File("junk.dvi"), junk);
  WriteFileBytes(dir.File("cut.dvi"), Bytes(book.begin(), book.begin() + 3000));
  WriteFileBytes(dir.File("long.dvi"), book);
  const std::string out = dir.File("out.dvi");
  const Bytes old(5000, 'o');
  if (c.output == FailedRunCase::kKept) WriteFileBytes(out, old);
  auto expand = [&](std::string text) {
    for (size_t open; (open = text.find('{')) != std::string::npos;) {
      size_t close = text.find('}', open);
      std::string key = text.substr(open + 1, close - open - 1);
      text.replace(open, close - open + 1, key == "tool" ? std::string(c.tool) : dir.File(key));
    }
    return text;
  };
  std::vector<std::string> argv{c.tool};
  for (const std::string& a : c.args) argv.push_back(expand(a));
  const std::string path = std::string(c.tool) == "leafpick" ? LEAFPICK_PATH : LEAFJOIN_PATH;
  dvitest::RunResult r = RunProgram(path, argv, {}, false, c.toStdout ? out.c_str() : nullptr);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, expand(c.err));
  const Bytes after = ReadFileBytes(out);
  switch (c.output) {
    case FailedRunCase::kKept:
      EXPECT_EQ(after, old);
      break;
    case FailedRunCase::kEmpty:
      EXPECT_EQ(after, Bytes{});
      break;
    case FailedRunCase::kWritten:  // the run's bytes so far, from its preamble
      ASSERT_GT(after.size(), c.toStdout ? 42u : 128u * 1024);
      EXPECT_EQ(Bytes(after.begin(), after.begin() + 42), Bytes(book.begin(), book.begin() + 42));
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, FailedRuns, testing::ValuesIn(kFailedRunCases),
                         [](const testing::TestParamInfo<FailedRunCase>& info) { return info.param.name; });

// Runs set up by the shell: standard descriptors closed at start, FIFOs as
// input or output. With descriptors closed no file a tool opens takes their
// numbers, so its messages never land in its output, and reading standard
// input or writing standard output through a closed one is still an error. A
// FIFO is read and written like any file, front to back.
struct ShellCase {
  const char* name;
  const char* tool;       // "leafpick" or "leafjoin"
  std::string plain;      // arguments of the same run on plain files; "" when it fails
  std::string script;     // run in a directory holding in.dvi and mag.dvi; TOOL runs the tool
  int status;
  std::string err;        // standard error when it is open
};

const ShellCase kShellCases[] = {
    {"PickStderrClosed", "leafpick", "-o out.dvi '*' in.dvi", "TOOL -o out.dvi '*' <in.dvi 2>&-", 0, ""},
    {"PickStdinClosed", "leafpick", "'*' in.dvi out.dvi", "TOOL '*' in.dvi out.dvi <&-", 0,
     "[1] [2]\nWrote 2 pages, 200 bytes\n"},
    {"PickAllClosed", "leafpick", "'*' in.dvi out.dvi", "TOOL '*' in.dvi out.dvi <&- >&- 2>&-", 0, ""},
    {"PickWritesClosedStdout", "leafpick", "", "TOOL -s 1 in.dvi >&-", 1,
     "leafpick: error writing DVI file: Bad file descriptor\n"},
    {"PickReadsClosedStdin", "leafpick", "", "TOOL -s -o out.dvi 1 <&-", 1,
     "leafpick: error reading `stdin': Bad file descriptor\n"},
    {"JoinStderrClosed", "leafjoin", "-o out.dvi in.dvi mag.dvi", "TOOL -o out.dvi in.dvi mag.dvi 2>&-", 2, ""},
    {"JoinAllClosed", "leafjoin", "-o out.dvi in.dvi mag.dvi",
     "TOOL -o out.dvi in.dvi mag.dvi <&- >&- 2>&-", 2, ""},
    {"PickFifoInput", "leafpick", "-s '*' in.dvi out.dvi",
     "mkfifo f && { cat in.dvi >f & } && TOOL -s '*' f out.dvi", 0, ""},
    {"PickFifoOutput", "leafpick", "-s '*' in.dvi out.dvi",
     "mkfifo f && { cat f >out.dvi & } && TOOL -s '*' in.dvi f", 0, ""},
    {"JoinFifoInputAndOutput", "leafjoin", "-o out.dvi in.dvi mag.dvi",
     "mkfifo f g && { cat in.dvi >f & } && { cat g >out.dvi & } && TOOL -o g f mag.dvi 2>/dev/null", 2, ""},
    // The output FIFO named again as an input is refused before a byte is
    // written (the reader sees none).
    {"JoinFifoOutputAsInput", "leafjoin", "",
     "mkfifo f && { cat f >out.dvi & } && TOOL -o f in.dvi f", 1,
     "leafjoin: output f is the same file as input f\n"},
};

class ShellRuns : public testing::TestWithParam<ShellCase> {};

TEST_P(ShellRuns, BehaveAsOnPlainFiles) {
  const ShellCase& c = GetParam();
  TempDir dir;
  DviBuilder in;
  in.Pre().FntDef(0, 1, 655360, 655360, "", "cmr10").Bop({1}).Fnt(0).Char('A').Eop();
  in.Bop({2}).Fnt(0).Char('B').Eop().Post();
  WriteFileBytes(dir.File("in.dvi"), in.Take());
  WriteFileBytes(dir.File("mag.dvi"), DviBuilder().Pre(25400000, 473628672, 2000).Post().Take());
  const std::string path = std::string(c.tool) == "leafpick" ? LEAFPICK_PATH : LEAFJOIN_PATH;
  const std::string tool = "exec -a " + std::string(c.tool) + " \"$1\"";
  auto run = [&](std::string script) {
    for (size_t at; (at = script.find("TOOL")) != std::string::npos;) script.replace(at, 4, tool);
    // Under timeout(1), so that a FIFO left without its other end fails the
    // test instead of stalling the suite.
    return RunProgram("/usr/bin/timeout", {"timeout", "20", "/bin/bash", "-c", "cd \"$0\" && " + script,
                                           dir.path, path});
  };
  Bytes reference;
  if (!c.plain.empty()) {
    dvitest::RunResult plain = run("TOOL " + c.plain + " 2>/dev/null");
    EXPECT_EQ(plain.status, c.status);
    reference = ReadFileBytes(dir.File("out.dvi"));
    ASSERT_EQ(::unlink(dir.File("out.dvi").c_str()), 0);
  }
  dvitest::RunResult r = run(c.script);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, c.err);
  if (!c.plain.empty()) {
    EXPECT_EQ(ReadFileBytes(dir.File("out.dvi")), reference);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ShellRuns, testing::ValuesIn(kShellCases),
                         [](const testing::TestParamInfo<ShellCase>& info) { return info.param.name; });

}  // namespace
