// leaf end to end: the document state the pages rely on goes with them.
// Each output page holds its source page's commands, after the specials
// that give it its source page's state (colour stack, paper, background)
// and with the prologue and document specials where the plan puts them;
// read here command by command from the output, by the test tree's own
// checker. --verbatim copies pages as they are; `all` stays what leafpick
// writes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "dvibuilder.h"
#include "dvicheck.h"
#include "infocheck.h"
#include "run.h"

namespace {

using namespace dvitest;

std::string Corpus(const std::string& name) { return std::string(TESTDATA_DIR) + "/corpus/" + name; }

// Runs the leaf binary with "leaf" as argv[0] and no standard input, so a "-" input reads an empty
// stream.
RunResult Leaf(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"leaf"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(LEAF_PATH, argv);
}

// Turns the captured standard output into bytes, so a result written to standard output goes
// through the same checkers as one read from a file.
Bytes AsBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A rule that shows the colour it is drawn in.
DviBuilder& Mark(DviBuilder& b) { return b.Rule(65536 * 10, 65536 * 20); }

// The texts of the specials of a page, in order, joined by " | ".
std::string Specials(const DviPage& page) {
  std::string s;
  for (const std::string& op : page.ops) {
    // The checker renders each special as an op starting with "xxx" followed by its text in double
    // quotes; every other op is drawing and is skipped here.
    if (!op.starts_with("xxx")) continue;
    // The text starts after the first double quote and stops before the op's last character, the
    // closing quote, so a quote inside the text stays intact.
    const size_t open = op.find('"');
    // The separator goes only between texts: a page with one special gives its bare text, and a
    // page with none gives "".
    s += (s.empty() ? "" : " | ") + op.substr(open + 1, op.size() - open - 2);
  }
  return s;
}

// A page's commands other than its specials.
std::vector<std::string> Drawing(const DviPage& page) {
  // Keeps every op that is not a special, in order, so an output page's drawing can be compared
  // with its source page's even when specials were added in front.
  std::vector<std::string> ops;
  for (const std::string& op : page.ops)
    if (!op.starts_with("xxx")) ops.push_back(op);
  return ops;
}

// Both checkers answer "" for a valid file. EXPECT rather than ASSERT lets the caller still
// compare pages after a complaint, and the label names the case in the failure.
DviFile Valid(const Bytes& b, const std::string& what) {
  DviFile f;
  EXPECT_EQ(CheckDvi(b, &f), "") << what;
  EXPECT_EQ(InfoCheck(b), "") << what;
  return f;
}

// Fixtures: the sample file, and small ones built here.
struct Fixtures {
  // Holds the built fixture files for the lifetime of the Fixtures object, so every path below
  // stays valid while the test runs.
  TempDir dir;
  std::string docstate = Corpus("docstate.dvi");
  std::string colour, pdfColour, landscape, unbalanced, other;

  Fixtures() {
    // Finishes the builder with its postamble before taking the bytes, then returns the path the
    // test passes to leaf.
    auto write = [this](const std::string& name, DviBuilder& b) {
      WriteFileBytes(dir.File(name), b.Post().Take());
      return dir.File(name);
    };
    // Page 1 pushes red and then green, page 2 pops once, page 3 pops again and then sets blue
    // without a push, and page 4 only draws. Each Mark after a special draws in the colour that
    // special leaves current.
    DviBuilder c;
    c.Pre().Bop({1}).Special("color push rgb 1 0 0");
    Mark(c).Special("color push rgb 0 1 0");
    Mark(c).Eop().Bop({2});
    Mark(c).Special("color pop");
    Mark(c).Eop().Bop({3});
    Mark(c).Special("color pop");
    Mark(c).Special("color rgb 0 0 1");
    Mark(c).Eop().Bop({4});
    Mark(c).Eop();
    colour = write("colour.dvi", c);

    // The colour begins on page 1 (bc), is set on page 2 (sc) and ends on page 2 (ec); page 3 has
    // no colour specials of its own.
    DviBuilder p;
    p.Pre().Bop({1}).Special("pdf:bc [1 0 0]");
    Mark(p).Eop().Bop({2}).Special("pdf:sc [0 1 0]");
    Mark(p).Special("pdf:ec").Eop().Bop({3});
    Mark(p).Eop();
    pdfColour = write("pdfcolour.dvi", p);

    // Only page 2 is landscape, and the paper size is given only on page 1.
    DviBuilder l;
    l.Pre().Bop({1}).Special("papersize=200pt,100pt");
    Mark(l).Eop().Bop({2}).Special("landscape");
    Mark(l).Eop().Bop({3});
    Mark(l).Eop();
    landscape = write("landscape.dvi", l);

    // Page 1 pops with nothing pushed, and page 2 pushes without a later pop.
    DviBuilder u;
    u.Pre().Bop({1}).Special("color pop");
    Mark(u).Eop().Bop({2}).Special("color push rgb 1 0 0");
    Mark(u).Eop().Bop({3});
    Mark(u).Eop();
    unbalanced = write("unbalanced.dvi", u);

    // The second document for join. All of its document specials (paper, header, prologue,
    // docinfo, minor version) sit on its page 1.
    DviBuilder o;
    o.Pre().Bop({1}).Special("papersize=300pt,150pt").Special("header=leafcorpus.pro").Special("! /x 1 def");
    o.Special("pdf:docinfo << /Title (Other) >>").Special("pdf:minorversion 5");
    Mark(o).Eop().Bop({2});
    Mark(o).Eop();
    other = write("other.dvi", o);
  }
};

// docstate.dvi's specials, page by page.
const char kPaper1[] = "papersize=5.5in,8.5in";
const char kHeader[] = "header=leafcorpus.pro";
const char kBang1[] = "! /leafcorpus 10 dict def leafcorpus begin /greeting (hello) def end";
const char kInfo[] = "pdf:docinfo << /Title (Document state) /Author (leaf corpus) >>";
const char kMinor[] = "pdf:minorversion 7";
const char kPaper4[] = "papersize=8.5in,5.5in";
const char kBang4[] = "! leafcorpus begin /farewell (bye) def end";
const char kYellow[] = "background rgb 1 1 0.8";

// Uses the same " | " separator as Specials, so expected strings compare directly with what
// Specials reads back.
std::string Join(std::initializer_list<std::string> texts) {
  std::string s;
  for (const std::string& t : texts) s += (s.empty() ? "" : " | ") + t;
  return s;
}

// The source pages' specials as they stand.
std::string Page1() {
  // Source page 1's specials in file order. Cases that print the page as it stands reuse this
  // string.
  return Join({kPaper1, kHeader, kBang1, kInfo, kMinor, "color push rgb 1 0 0", "color push cmyk 0 1 0 0"});
}
std::string Page2() { return Join({"color pop", "color pop", kYellow, "color gray 0.5"}); }
std::string Page4() { return Join({kPaper4, kBang4, "color rgb 0 0 1", "color push rgb 0 0.5 0"}); }

// The expectations for one output file: the special text of each page, and which source page
// supplies its drawing.
struct Output {
  std::string file;                   // "" for standard output
  std::vector<std::string> specials;  // of each page
  std::vector<int> sources;           // the source page of each (0: blank), for the drawing
};

struct Case {
  std::string what;
  std::vector<std::string> args;  // {IN} stands for the first file, {OUT} for the output directory
  std::string source;             // the file the output pages come from (the first for a join)
  std::vector<Output> outputs;
  // The exact standard error expected; "" means the run must print no warning.
  std::string err = "";
};

TEST(LeafState, EachPageStartsInItsSourcePagesState) {
  Fixtures fx;
  const std::string d = fx.docstate;
  // The paper and background restated in their order in the file.
  const std::string lastPage = Join({kYellow, kPaper4, "color rgb 0 0 1", "color push rgb 0 0.5 0"});
  // In sources, 0 is a blank page, and a negative number is a page of fx.other in join. For
  // example, {4, 5, -1, -2} means docstate pages 4 and 5, then other.dvi pages 1 and 2.
  const std::vector<Case> cases = {
      {"a middle page alone: its state, the first page's prologue and settings, the later prologue at its end",
       {"pages", d, "3"},
       d,
       {{"", {Join({kPaper1, kYellow, "color gray 0.5", kMinor, kInfo, kHeader, kBang1, kBang4})}, {3}}}},
      {"reversed",
       {"pages", d, "5-1"},
       d,
       {{"",
         {Join({lastPage, kMinor, kHeader, kBang1, kBang4, "color pop"}),
          Join({"color gray 0.5", kPaper4, "color rgb 0 0 1", "color push rgb 0 0.5 0"}),
          Join({kPaper1, "color gray 0.5"}),
          Join({"color gray 0", "color push rgb 1 0 0", "color push cmyk 0 1 0 0", Page2()}),
          Join({"color gray 0", kPaper1, kInfo, "color push rgb 1 0 0", "color push cmyk 0 1 0 0"})},
         {5, 4, 3, 2, 1}}},
       "leaf pages: warning: page 1 of " + d + " (output page 5) had no background; it keeps the one an "
       "output page before it sets\n"},
      {"repeated: the prologue and settings once, the colours popped again",
       {"pages", d, "1,1"},
       d,
       {{"",
         {Page1(), Join({"color pop", "color pop", kPaper1, "color push rgb 1 0 0", "color push cmyk 0 1 0 0",
                          kBang4})},
         {1, 1}}}},
      {"blank pages: the first takes the state of the page after it",
       {"pages", d, "blank,2,blank,4"},
       d,
       {{"",
         {Join({kPaper1, kYellow, "color push rgb 1 0 0", "color push cmyk 0 1 0 0", kMinor, kInfo}),
          Join({kHeader, kBang1, Page2()}), "", Page4()},
         {0, 2, 0, 4}}}},
      {"booklet order", {"pages", d, "all", "--booklet"}, d,
       {{"",
         {Join({kPaper1, kMinor}),
          Join({kPaper1, kHeader, kBang1, kInfo, "color push rgb 1 0 0", "color push cmyk 0 1 0 0"}), Page2(), "",
          "", "", Page4(), "color pop"},
         {0, 1, 2, 0, 0, 3, 4, 5}}}},
      {"a selection 1-K gains only the later pages' prologue",
       {"pages", d, "1-3"},
       d,
       {{"", {Page1(), Page2(), kBang4}, {1, 2, 3}}}},
      {"the colour stack: nested, popped later, set without push",
       {"pages", fx.colour, "4,1,2"},
       fx.colour,
       {{"",
         {"color rgb 0 0 1",
          Join({"color gray 0", "color push rgb 1 0 0", "color push rgb 0 1 0"}), "color pop"},
         {4, 1, 2}}}},
      {"the PDF driver's colour specials, popped in their family",
       {"pages", fx.pdfColour, "2,2,3"},
       fx.pdfColour,
       {{"",
         {Join({"pdf:bc [1 0 0]", "pdf:sc [0 1 0]", "pdf:ec"}), Join({"pdf:bc [1 0 0]", "pdf:sc [0 1 0]", "pdf:ec"}),
          ""},
         {2, 2, 3}}}},
      {"landscape, then a page that is not",
       {"pages", fx.landscape, "3,1"},
       fx.landscape,
       {{"", {"papersize=200pt,100pt | landscape", "papersize=200pt,100pt"}, {3, 1}}},
       "leaf pages: warning: page 1 of " + fx.landscape +
           " (output page 2) was not in landscape; the PDF driver keeps the landscape of an output page before it\n"},
      {"unbalanced input stays as unbalanced as it was",
       {"pages", fx.unbalanced, "3,1,2"},
       fx.unbalanced,
       {{"", {"color push rgb 1 0 0", "color pop | color pop", "color push rgb 1 0 0"}, {3, 1, 2}}}},
      {"join: the second document's paper, its prologue without what the first holds, its document information "
       "left out",
       {"join", d, "-p", "4,5", fx.other},
       d,
       {{"",
         {Join({kYellow, "color gray 0.5", kMinor, kInfo, kHeader, kBang1, kPaper4, kBang4, "color rgb 0 0 1",
                "color push rgb 0 0.5 0"}),
          "color pop", Join({"color gray 0", "papersize=300pt,150pt", "! /x 1 def", "pdf:minorversion 5"}), ""},
         {4, 5, -1, -2}}},
       "leaf join: warning: page 1 of " + fx.other +
           " (output page 3) had no background; it keeps the one an output page before it sets\n"},
      {"split: every part whole",
       {"split", d, "--every", "2", "-o", "{OUT}/part-%d.dvi"},
       d,
       {{"part-1.dvi", {Page1(), Join({Page2(), kBang4})}, {1, 2}},
        {"part-2.dvi", {Join({kPaper1, kYellow, "color gray 0.5", kMinor, kInfo, kHeader, kBang1}), Page4()}, {3, 4}},
        {"part-3.dvi", {Join({lastPage, kMinor, kInfo, kHeader, kBang1, kBang4, "color pop"})}, {5}}}},
  };
  const DviFile source = [&] {
    DviFile f;
    EXPECT_EQ(CheckDvi(ReadFileBytes(d), &f), "");
    return f;
  }();
  // Each case gets a fresh directory, so split parts from one case cannot be taken for another's.
  for (const Case& c : cases) {
    TempDir out;
    std::vector<std::string> args;
    for (std::string a : c.args) {
      // Replaces only the first "{OUT}" in each argument, for example "{OUT}/part-%d.dvi" becomes
      // "<tmp>/part-%d.dvi".
      if (const size_t at = a.find("{OUT}"); at != std::string::npos) a.replace(at, 5, out.path);
      args.push_back(a);
    }
    RunResult r = Leaf(args);
    // Stops the case when leaf fails, since its output would otherwise be parsed as an empty or
    // partial file.
    ASSERT_EQ(r.status, 0) << c.what << ": " << r.err;
    EXPECT_EQ(r.err, c.err) << c.what;
    DviFile src;
    ASSERT_EQ(CheckDvi(ReadFileBytes(c.source), &src), "") << c.what;
    DviFile second;
    // A negative source refers to fx.other's pages, and only join cases use it, so the second file
    // is parsed only for them.
    if (c.args[0] == "join") {
      ASSERT_EQ(CheckDvi(ReadFileBytes(fx.other), &second), "");
    }
    for (const Output& o : c.outputs) {
      // An empty file name means the output went to standard output.
      const DviFile f = Valid(o.file.empty() ? AsBytes(r.out) : ReadFileBytes(out.File(o.file)), c.what);
      // The page counts must match before the loop indexes f.pages and o.specials by the same j.
      ASSERT_EQ(f.pages.size(), o.specials.size()) << c.what << " " << o.file;
      for (size_t j = 0; j < o.specials.size(); ++j) {
        EXPECT_EQ(Specials(f.pages[j]), o.specials[j]) << c.what << " " << o.file << ", output page " << j + 1;
        // The drawing is the source page's (negative: the second input's page).
        const int s = o.sources[j];
        // A blank page (0) must draw nothing. Otherwise abs(s) - 1 turns the 1-based position into
        // an index: s = -2 reads second.pages[1].
        const std::vector<std::string> want =
            s == 0 ? std::vector<std::string>{}
                   : Drawing((s > 0 ? src : second).pages[static_cast<size_t>(std::abs(s) - 1)]);
        EXPECT_EQ(Drawing(f.pages[j]), want) << c.what << ", output page " << j + 1;
      }
    }
  }
}

// --verbatim copies the pages as they are; `all` and a selection in file
// order without movable specials elsewhere are what they were.
TEST(LeafState, VerbatimAndAllAreThePagesAsTheyStand) {
  Fixtures fx;
  // Parsed with its specials, because verbatim output must repeat the whole op list of each page
  // and add nothing.
  const DviFile d = [&] {
    DviFile f;
    EXPECT_EQ(CheckDvi(ReadFileBytes(fx.docstate), &f), "");
    return f;
  }();
  struct Case {
    std::vector<std::string> args;
    std::vector<int> sources;
  };
  // Sources are 1-based docstate positions, and 0 is a blank page.
  const std::vector<Case> cases = {
      {{"pages", fx.docstate, "5-1", "--verbatim"}, {5, 4, 3, 2, 1}},
      {{"pages", fx.docstate, "blank,3,3", "--verbatim"}, {0, 3, 3}},
      {{"join", "--verbatim", fx.docstate, "-p", "4", fx.docstate, "-p", "2"}, {4, 2}},
  };
  for (const Case& c : cases) {
    RunResult r = Leaf(c.args);
    // The third argument labels failures: the page list for pages, or the first input for join.
    ASSERT_EQ(r.status, 0) << c.args[2] << ": " << r.err;
    EXPECT_EQ(r.err, "");
    const DviFile f = Valid(AsBytes(r.out), c.args[2]);
    ASSERT_EQ(f.pages.size(), c.sources.size());
    // Whole op lists are compared, specials included, so any restated state would show up as a
    // difference.
    for (size_t j = 0; j < c.sources.size(); ++j)
      EXPECT_EQ(f.pages[j].ops, c.sources[j] == 0 ? std::vector<std::string>{}
                                                   : d.pages[static_cast<size_t>(c.sources[j] - 1)].ops)
          << c.args[2] << ", page " << j + 1;
  }
  TempDir dir;
  // Splitting at 3 writes p1.dvi with pages 1-2 and p2.dvi with pages 3-5; only the second part is
  // checked.
  RunResult r = Leaf({"split", fx.docstate, "--at", "3", "--verbatim", "-o", dir.File("p%d.dvi")});
  ASSERT_EQ(r.status, 0) << r.err;
  const DviFile second = Valid(ReadFileBytes(dir.File("p2.dvi")), "split --verbatim");
  ASSERT_EQ(second.pages.size(), 3u);
  // Output page j is source page j + 3, which is index j + 2.
  for (size_t j = 0; j < 3; ++j) EXPECT_EQ(second.pages[j].ops, d.pages[j + 2].ops);

  // `all` is byte for byte what leafpick writes.
  for (const std::string& file : {fx.docstate, fx.colour, fx.pdfColour, fx.landscape, fx.unbalanced, fx.other,
                                  Corpus("specials.dvi"), Corpus("latexlike.dvi")}) {
    // Both tools write into the same directory, and the two results are compared byte for byte for
    // each input.
    RunResult leaf = Leaf({"pages", file, "all", "-o", dir.File("all.dvi")});
    ASSERT_EQ(leaf.status, 0) << file << ": " << leaf.err;
    RunResult pick = RunProgram(LEAFPICK_PATH, {"leafpick", "-s", "*", file, dir.File("pick.dvi")});
    ASSERT_EQ(pick.status, 0) << file << ": " << pick.err;
    EXPECT_EQ(ReadFileBytes(dir.File("all.dvi")), ReadFileBytes(dir.File("pick.dvi"))) << file;
  }
}

// Specials longer than a read of the input: restated and moved a piece at a
// time, whole; an output that restating would take past the largest offset
// is refused before anything is written.
TEST(LeafState, LongSpecialsAndTheSizeGuard) {
  TempDir dir;
  // The push special is over 300,000 bytes long, so it must be restated and moved in several
  // pieces.
  const std::string push = "color push rgb 0 0 1 " + std::string(300000, '0');
  const std::string prologue = "! " + std::string(200000, '%');
  DviBuilder b;
  b.Pre().Bop({1}).Special(push);
  Mark(b).Eop().Bop({2}).Special("color pop").Special(prologue);
  Mark(b).Eop();
  WriteFileBytes(dir.File("long.dvi"), b.Post().Take());
  // Page 2 goes first, so it must restate page 1's push before its own pop, and the prologue stays
  // with it.
  RunResult r = Leaf({"pages", dir.File("long.dvi"), "2,1"});
  ASSERT_EQ(r.status, 0) << r.err;
  DviFile f = Valid(AsBytes(r.out), "long");
  ASSERT_EQ(f.pages.size(), 2u);
  EXPECT_EQ(Specials(f.pages[0]), Join({push, "color pop", prologue}));
  // Page 1 alone gets page 2's prologue appended at its end, but not page 2's pop.
  r = Leaf({"pages", dir.File("long.dvi"), "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  f = Valid(AsBytes(r.out), "long, page 1");
  EXPECT_EQ(Specials(f.pages[0]), Join({push, prologue}));  // the later page's prologue at the end

  // A page that pushes 250 MB, restated on each of nine copies of the page
  // that pops it: the file holds the special as a hole.
  const int64_t length = 250000000;
  // Only this start of the 250 MB special's text is written; the rest of its bytes are left
  // unwritten and read back as zeros.
  const std::string head = "color push rgb 1 0 0 ";
  Bytes start;
  {
    DviBuilder p;
    // The preamble has an empty comment: opcode, id, three 4-byte values and a length byte make 15
    // bytes.
    p.Pre(25400000, 473628672, 1000, "").Bop({1});
    start = p.Take();
  }
  // Page 1's bop therefore starts right after those 15 preamble bytes; page 2's back pointer and
  // the postamble need this offset.
  const int64_t bop1 = 15;
  Bytes tail;
  // Appends v as four big-endian bytes, the byte order DVI uses.
  auto u32 = [&tail](int64_t v) {
    for (int k = 3; k >= 0; --k) tail.push_back(static_cast<uint8_t>((v >> (8 * k)) & 0xFF));
  };
  // The xxx4 opcode and its 4-byte length take 5 bytes, and the special's text follows.
  const int64_t specialEnd = static_cast<int64_t>(start.size()) + 5 + length;
  // The eop comes first in the tail, at specialEnd, so page 2's bop is one byte later.
  const int64_t bop2 = specialEnd + 1;
  tail.push_back(140);  // eop
  tail.push_back(139);  // bop 2
  u32(2);
  // Page 2's first counter is 2, and nine zeros complete the ten counters.
  for (int k = 1; k < 10; ++k) u32(0);
  u32(bop1);
  // An xxx1 special whose one-byte length is 9, the length of "color pop".
  tail.push_back(239);
  tail.push_back(9);
  for (char ch : std::string("color pop")) tail.push_back(static_cast<uint8_t>(ch));
  tail.push_back(140);
  // The tail so far starts at specialEnd = bop2 - 1, so the postamble begins at bop2 + size - 1.
  const int64_t post = bop2 + static_cast<int64_t>(tail.size()) - 1;
  // The postamble holds the last bop, the units and magnification, l and u of 0, a stack depth of
  // 0 and a page count of 2.
  tail.push_back(248);
  u32(bop2);
  u32(25400000);
  u32(473628672);
  u32(1000);
  u32(0);
  u32(0);
  tail.push_back(0);
  tail.push_back(0);
  tail.push_back(0);
  tail.push_back(2);
  // The post_post opcode, followed by a pointer back to the postamble and the id byte 2.
  tail.push_back(249);
  u32(post);
  tail.push_back(2);
  // At least four 223 bytes are added, and more until the file length is a multiple of 4.
  for (int n = 0; n < 4 || (specialEnd + static_cast<int64_t>(tail.size())) % 4 != 0; ++n) tail.push_back(223);
  {
    // pwrite at two offsets leaves the bytes between them unwritten, so a 250 MB file is made
    // without writing 250 MB.
    const int fd = ::open(dir.File("huge.dvi").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    Bytes first = start;
    // The xxx4 opcode, followed by the special's length as four big-endian bytes.
    first.push_back(242);
    for (int k = 3; k >= 0; --k) first.push_back(static_cast<uint8_t>((length >> (8 * k)) & 0xFF));
    first.insert(first.end(), head.begin(), head.end());
    ASSERT_EQ(::pwrite(fd, first.data(), first.size(), 0), static_cast<ssize_t>(first.size()));
    ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), specialEnd), static_cast<ssize_t>(tail.size()));
    ::close(fd);
  }
  // Each of the nine copies of page 2 must restate the 250 MB push, which totals about 2.25 GB,
  // past 2147483647 bytes.
  r = Leaf({"pages", dir.File("huge.dvi"), "2,2,2,2,2,2,2,2,2", "-o", dir.File("o.dvi")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "leaf pages: the output would pass 2147483647 bytes\n");
  EXPECT_FALSE(std::filesystem::exists(dir.File("o.dvi")));
  // Verbatim copies restate nothing, so the same nine copies fit and the run succeeds.
  r = Leaf({"pages", dir.File("huge.dvi"), "2,2,2,2,2,2,2,2,2", "--verbatim", "-o", dir.File("o.dvi")});
  EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
