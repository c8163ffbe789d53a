// Standard complaints: the exact lines on standard error and how each one
// ends (returns, or exits with status 1). Each case runs in a child process.
#include "gripes0.h"
#include "gripes1.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <string>

#include "error.h"
#include "unit_helpers.h"

namespace dvitk {
namespace {

using unittest::ChildResult;

// Not an exit status but a marker: when a case carries it, RunCases checks that the child returned
// normally instead of checking ExitedWith.
constexpr int kReturns = -1;  // the complaint is a warning and returns

// One complaint run: the names it sees, the call, the exact standard error text expected and how
// the child must end.
struct ComplaintCase {
  const char* what;
  // A null name checks the "the input" wording that replaces the file name in the expected lines.
  const char* inputName;  // InputName while complaining (null: none)
  std::function<void()> complain;
  std::string err;
  int exitStatus;  // or kReturns
};

// Every case runs in its own child, so the fatal complaints that exit with status 1 never end the
// test process. ProgramName is fixed to "prog" so each expected line starts with "prog: ".
void RunCases(const std::vector<ComplaintCase>& cases) {
  for (const ComplaintCase& c : cases) {
    SCOPED_TRACE(c.what);
    ChildResult r = unittest::RunInChild([&] {
      ProgramName = "prog";
      InputName = c.inputName;
      // Zeroed first because some complaints add the system error text when errno is set (see the
      // out-of-memory and no-font cases), and the child may start with any errno.
      errno = 0;
      c.complain();
    });
    if (c.exitStatus == kReturns)
      EXPECT_TRUE(r.Returned()) << "status " << r.status << " signal " << r.signal;
    else
      EXPECT_TRUE(r.ExitedWith(c.exitStatus)) << "status " << r.status << " signal " << r.signal;
    // Compared whole, so an extra line, a missing newline or a changed word fails the case.
    EXPECT_EQ(r.err, c.err);
  }
}

// The hint that follows each input complaint when InputName is "in.dvi"; with no input name it
// reads "the input" instead.
const std::string kHint = "prog: (are you sure in.dvi is a DVI file?)\n";

// The last case shows the input name is written as text: "%s" in it comes out unchanged.
TEST(Complaints, InputComplaintsWriteTheirLineAndTheHintAndExit1) {
  RunCases({
      {"hint alone", "in.dvi", [] { ComplainNotDVI(); }, kHint, 1},
      {"hint without an input name", nullptr, [] { ComplainNotDVI(); },
       "prog: (are you sure the input is a DVI file?)\n", 1},
      {"end of file", "in.dvi", [] { ComplainEndOfFile(); },
       "prog: unexpected end of file in DVI file\n" + kHint, 1},
      {"end of file without an input name", nullptr, [] { ComplainEndOfFile(); },
       "prog: unexpected end of file in DVI file\n"
       "prog: (are you sure the input is a DVI file?)\n",
       1},
      {"unexpected", "in.dvi", [] { ComplainUnexpected("BOP (during page)"); },
       "prog: unexpected BOP (during page) in DVI file\n" + kHint, 1},
      {"missing", "in.dvi", [] { ComplainMissing("PRE"); },
       "prog: missing PRE in DVI file\n" + kHint, 1},
      {"mismatched keeps the backslash", "in.dvi", [] { ComplainMismatched("\\magnification"); },
       "prog: mismatched \\magnification in DVI file\n" + kHint, 1},
      {"undefined opcode", "in.dvi", [] { ComplainUndefinedOpcode(250); },
       "prog: undefined DVI opcode 250\n" + kHint, 1},
      {"undefined font", "in.dvi", [] { ComplainUndefinedFont(-5); },
       "prog: DVI file wants font -5, which it never defined\n" + kHint, 1},
      {"font redefined", "in.dvi", [] { ComplainFontRedefined(2147483647); },
       "prog: DVI file redefines font 2147483647\n" + kHint, 1},
      {"no postamble", "in.dvi", [] { ComplainNoPostamble(); },
       "prog: cannot find postamble\n" + kHint, 1},
      {"a name with a percent sign is not a format", "100%s.dvi", [] { ComplainNotDVI(); },
       "prog: (are you sure 100%s.dvi is a DVI file?)\n", 1},
  });
}

// An input that gave out names a read error with the system's text, and
// otherwise complains of the end of the file.
TEST(Complaints, InputGaveOutTellsAReadErrorFromTheEnd) {
  RunCases({
      {"read error", "dir", [] {
         // A descriptor on a directory: the first read fails with EISDIR, so the complaint names a
         // read error with "Is a directory" and no hint.
         ByteStream* in = StreamFromDescriptor(::open(".", O_RDONLY), false, true);
         GetByte(in);
         ComplainInputGaveOut(in);
       },
       "prog: error reading dir: Is a directory\n", 1},
      {"end of file", "in.dvi", [] {
         // /dev/null gives end of file on the first read with no error, so the same call reports
         // an unexpected end of file and the hint.
         ByteStream* in = StreamFromDescriptor(::open("/dev/null", O_RDONLY), false, true);
         GetByte(in);
         ComplainInputGaveOut(in);
       },
       "prog: unexpected end of file in DVI file\n" + kHint, 1},
  });
}

// The output's failures: the first write failure's text, whether found at once
// or when the output is finished, and the offset
// limit of DVI pointers.
TEST(Complaints, OutputFailuresAreFatal) {
  RunCases({
      {"write error", "in.dvi", [] {
         // Writes to /dev/full fail with ENOSPC; PutByte only buffers, so FlushStream makes the
         // failing write before the complaint reads the error back.
         ByteStream* out = StreamFromDescriptor(::open("/dev/full", O_WRONLY), true, true);
         PutByte(out, 1);
         FlushStream(out);
         ComplainWriteError(out);
       },
       "prog: error writing DVI file: No space left on device\n", 1},
      {"write error found when finishing", "in.dvi", [] {
         ByteStream* out = StreamFromDescriptor(::open("/dev/full", O_WRONLY), true, true);
         PutByte(out, 1);
         // No explicit complaint: finishing flushes, meets the failure and exits with status 1
         // itself.
         FinishDVIOutput(out);
       },
       "prog: error writing DVI file: No space left on device\n", 1},
      {"finishing a sound output", "in.dvi", [] {
         // /dev/null takes every write, so finishing returns and writes nothing to standard error.
         ByteStream* out = StreamFromDescriptor(::open("/dev/null", O_WRONLY), true, true);
         PutByte(out, 1);
         FinishDVIOutput(out);
       },
       "", kReturns},
      {"too large", "in.dvi", [] { ComplainOutputTooLarge(); },
       "prog: output DVI file would exceed 2147483647 bytes\n", 1},
  });
}

// Run in the test process because this call returns; InputName is a global shared with other
// tests, so it is saved and put back.
TEST(Complaints, CurrentInputNameFallsBackToTheInput) {
  const char* saved = InputName;
  InputName = nullptr;
  EXPECT_STREQ(CurrentInputName(), "the input");
  InputName = "x.dvi";
  EXPECT_STREQ(CurrentInputName(), "x.dvi");
  InputName = saved;
}

TEST(Complaints, MissingCharWarnsWithAFontAndIsFatalWithout) {
  // Static so the capture-free lambdas below can name them. A description with a null name counts
  // as no font selected, just as a null pointer does: both are fatal.
  static const FontDescription named{"cmr10"};
  static const FontDescription unnamed{nullptr};
  RunCases({
      {"named font", "in.dvi", [] { ComplainMissingChar(65, &named); },
       "prog: there is no character 65 in cmr10!\n", kReturns},
      {"no font selected", "in.dvi", [] { ComplainMissingChar(65, &unnamed); },
       "prog: bad DVI file: char without setfont\n"
       "prog: (try checking in.dvi with dvitype)\n",
       1},
      {"no font at all, no input name", nullptr, [] { ComplainMissingChar(65, nullptr); },
       "prog: bad DVI file: char without setfont\n"
       "prog: (try checking the input with dvitype)\n",
       1},
  });
}

// With errno 0 the line ends after the purpose; with ENOMEM set in the child, ": " and the system
// text are appended.
TEST(Complaints, OutOfMemoryAddsTheSystemTextOnlyWhenErrnoIsSet) {
  RunCases({
      {"errno 0", "in.dvi", [] { ComplainOutOfMemory(48, "page list"); },
       "prog: ran out of memory allocating 48 bytes for page list\n", 1},
      {"ENOMEM", "in.dvi",
       [] {
         errno = ENOMEM;
         ComplainOutOfMemory(300, "font name");
       },
       "prog: ran out of memory allocating 300 bytes for font name: Cannot allocate memory\n", 1},
  });
}

TEST(Complaints, NoFont) {
  // The scale printed is 1000 times the first size over the second, rounded to nearest and left
  // out when it is 1000: 2/3 gives 666.67, printed 667; 1/3 gives 333. The last argument is the
  // example file name; without it, an engine name makes the complaint fatal with the engine line,
  // and with neither it is fatal too.
  RunCases({
      {"equal sizes, example: no suffix, returns", nullptr,
       [] { ComplainNoFont("cmr10", 655360, 655360, "gf", "cmr10.300gf"); },
       "prog: no font for cmr10\nprog: (wanted, e.g., \"cmr10.300gf\")\n", kReturns},
      {"scaled 1200", nullptr, [] { ComplainNoFont("cmr10", 1200, 1000, nullptr, "x"); },
       "prog: no font for cmr10 scaled 1200\nprog: (wanted, e.g., \"x\")\n", kReturns},
      {"ratio rounded down", nullptr, [] { ComplainNoFont("f", 1, 3, nullptr, "x"); },
       "prog: no font for f scaled 333\nprog: (wanted, e.g., \"x\")\n", kReturns},
      {"ratio rounded up", nullptr, [] { ComplainNoFont("f", 2, 3, nullptr, "x"); },
       "prog: no font for f scaled 667\nprog: (wanted, e.g., \"x\")\n", kReturns},
      {"engine: fatal", nullptr, [] { ComplainNoFont("cmr10", 1000, 1000, "pk", nullptr); },
       "prog: no font for cmr10\nprog: (there are no fonts for the pk engine!)\n", 1},
      {"neither: fatal", nullptr, [] { ComplainNoFont("cmr10", 1000, 1000, nullptr, nullptr); },
       "prog: no font for cmr10\nprog: (I cannot find any fonts!)\n", 1},
      {"errno noted first", nullptr,
       [] {
         // The system text goes on the first line only, before the example line.
         errno = ENOENT;
         ComplainNoFont("cmr10", 1000, 1000, nullptr, "cmr10.pk");
       },
       "prog: no font for cmr10: No such file or directory\nprog: (wanted, e.g., \"cmr10.pk\")\n",
       kReturns},
  });
}

TEST(Complaints, NoFontWithDesignSizeZeroDoesNotFail) {
  // A second size of zero cannot form a ratio; only the start of the first line and the hint are
  // checked, not the scale text.
  for (int32_t scaled : {1000, -1, INT32_MAX, INT32_MIN}) {
    SCOPED_TRACE(scaled);
    ChildResult r = unittest::RunInChild([&] {
      ProgramName = "prog";
      errno = 0;
      ComplainNoFont("cmr10", scaled, 0, nullptr, "x");
    });
    EXPECT_TRUE(r.Returned());
    // rfind from position 0 is a prefix test: the text must begin with this line.
    EXPECT_EQ(r.err.rfind("prog: no font for cmr10", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("\nprog: (wanted, e.g., \"x\")\n"), std::string::npos) << r.err;
  }
  // A ratio far too large for any integer is no failure either.
  ChildResult r = unittest::RunInChild([] {
    ProgramName = "prog";
    // INT32_MAX over 1 gives a scale of 1000 times INT32_MAX, far past 32 bits; the child must
    // still return.
    ComplainNoFont("f", INT32_MAX, 1, nullptr, "x");
  });
  EXPECT_TRUE(r.Returned());
}

TEST(Complaints, ChecksumMismatchIsAFourLineWarningInOctal) {
  // Checksums are printed in octal with a leading 0: 0777 stays 0777, 8 becomes 010, and
  // 0xFFFFFFFF prints as 037777777777, unsigned rather than negative.
  RunCases({
      {"octal checksums", nullptr, [] { ComplainChecksumMismatch("cmr10", 0777, 8); },
       "prog: WARNING: TeX and I have different checksums for font\n"
       "\t\"cmr10\"\n"
       "\tPlease notify your TeX maintainer\n"
       "\t(TFM checksum = 0777, my checksum = 010)\n",
       kReturns},
      {"all 32 bits, unsigned", nullptr, [] { ComplainChecksumMismatch("f", 0xFFFFFFFFu, 0); },
       "prog: WARNING: TeX and I have different checksums for font\n"
       "\t\"f\"\n"
       "\tPlease notify your TeX maintainer\n"
       "\t(TFM checksum = 037777777777, my checksum = 00)\n",
       kReturns},
  });
}

TEST(Complaints, MissingFontsPicksBothPluralsOnItsOwn) {
  // Noun and verb are chosen apart: 0 gives "font prevent", 1 "font prevents" and 3 "fonts
  // prevent".
  RunCases({
      {"0", nullptr, [] { ComplainMissingFonts(0); }, "prog: 0 missing font prevent output (sorry)\n", 1},
      {"1", nullptr, [] { ComplainMissingFonts(1); }, "prog: 1 missing font prevents output (sorry)\n", 1},
      {"3", nullptr, [] { ComplainMissingFonts(3); }, "prog: 3 missing fonts prevent output (sorry)\n", 1},
  });
}

}  // namespace
}  // namespace dvitk
