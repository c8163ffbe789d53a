// The document state of pages and the plan that carries it: what is
// recorded page by page, what each output page gains at its start, where the
// movable specials go, and a check of random documents and page orders
// against two small models of the drivers (dvisvgm's reading and the PDF
// driver's), written here from the drivers' behaviour and sharing nothing
// with the library but the plan they check.
#include "docstate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dvicheck.h"
#include "unit_helpers.h"

namespace dvitk {
namespace {

// A document: its pages' specials, in order.
using Doc = std::vector<std::vector<std::string>>;

// A special of a recorded document.
struct Spec {
  int64_t offset;
  std::string text;
};

// Bytes in front of a special's text, assuming DVI's xxx1 (opcode and a one-byte length) below 256
// bytes and xxx4 (opcode and a four-byte length) from 256 on. The recording, the byte count in
// CheckAgainstTheDrivers and the plan's added and removed figures all rest on it. For example,
// "color push rgb 1 0 0" has 20 bytes and takes 22.
int HeaderOf(const std::string& text) { return text.size() < 256 ? 2 : 5; }

// What Record leaves behind. The library's state of one input, plus the test's own copy of the
// specials page by page and of each special's text by offset, so that a MovableSpecial, which
// carries only an offset, can be turned back into its text.
struct Recorded {
  InputDocState state;
  std::vector<std::vector<Spec>> pages;  // the specials of each page, with made-up offsets
  // Offset to text for every recorded special. Within one input the keys are unique, because each
  // special moves the offset on by its whole size.
  std::map<int64_t, std::string> textAt;
};

// Records `doc` as input `input`: every page at an offset of its own.
Recorded Record(DocStateTables& tables, const Doc& doc, int32_t input) {
  // The recorder writes into r.state. r is returned by value, so nothing here may keep a pointer
  // into r.
  Recorded r;
  DocStateRecorder rec;
  StartDocState(rec, tables, r.state, input);
  // Offsets start at 100 and grow only by command sizes. Each page's first special therefore lies
  // past the bop, and each later special past the one before it.
  int64_t offset = 100;
  for (const auto& page : doc) {
    DocStateBeginPage(rec);
    // A bop is 45 bytes in DVI: the opcode, ten four-byte counts and a four-byte pointer.
    offset += 45;  // bop
    r.pages.emplace_back();
    for (const std::string& text : page) {
      std::span<const unsigned char> bytes{reinterpret_cast<const unsigned char*>(text.data()), text.size()};
      const SpecialClass c = ClassifySpecial(bytes, static_cast<int64_t>(text.size()));
      // A hash is computed only when the classification asks for one; otherwise 0 is passed.
      const uint64_t hash = DocStateNeedsHash(c) ? HashText(kTextHashStart, bytes) : 0;
      DocStateSpecial(rec, c, offset, HeaderOf(text), static_cast<int64_t>(text.size()), bytes, hash);
      r.pages.back().push_back({offset, text});
      r.textAt[offset] = text;
      // Skip past this special's header and text so the next special gets its own offset.
      offset += HeaderOf(text) + static_cast<int64_t>(text.size());
    }
    DocStateEndPage(rec);
    // An eop is one byte.
    offset += 1;  // eop
  }
  // The tests below expect pages to hold one entry more than the document has pages: the state at
  // each bop and then the state after the last page.
  FinishDocState(rec);
  return r;
}

// For texts kept by position rather than by content (the long texts in
// ColourStacksAreSharedValues), bytes is empty, so this returns "".
std::string TextOf(const DocStateTables& t, int32_t id) { return t.texts[static_cast<size_t>(id)].bytes; }

// A colour stack, bottom first: "color push rgb 1 0 0 | pdf:bc [1] +pdf:sc [2]".
std::string StackOf(const DocStateTables& t, int32_t node) {
  // Collected top first by following parent links down to kEmptyColourStack, then joined in
  // reverse so the bottom entry comes first.
  std::vector<std::string> entries;
  for (; node != kEmptyColourStack; node = t.colour[static_cast<size_t>(node)].parent) {
    const ColourNode& n = t.colour[static_cast<size_t>(node)];
    // An entry is its opener's text, or nothing when there is no opener. A replaced top is added
    // after it with "+", so a base colour set by pdf:sc on an empty stack shows as "+pdf:sc [0 0
    // 1]".
    std::string e = n.opener == kNoText ? "" : TextOf(t, n.opener);
    if (n.top != kNoText) e += (e.empty() ? "+" : " +") + TextOf(t, n.top);
    entries.push_back(e);
  }
  std::string s;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) s += (s.empty() ? "" : " | ") + *it;
  return s;
}

// The texts holding a slot state's slots, in slot order, each once.
std::string SlotsOf(const DocStateTables& t, int32_t state) {
  std::string s;
  std::vector<int32_t> seen;
  for (int32_t e : t.slotStates[static_cast<size_t>(state)].entry) {
    // Negative entries are empty slots. The same entry can fill several slots: one papersize=
    // special fills the SVG paper slot and the PDF width and height slots, and it is shown once.
    if (e < 0 || std::find(seen.begin(), seen.end(), e) != seen.end()) continue;
    seen.push_back(e);
    s += (s.empty() ? "" : " | ") + TextOf(t, t.entries[static_cast<size_t>(e)].text);
  }
  return s;
}

// ---------------------------------------------------------------------------
// Recording
// ---------------------------------------------------------------------------

// The sample file's specials, read by the test tree's own DVI reader.
Doc DocOfFile(const char* name) {
  dvitest::DviFile dvi;
  // CheckDvi returns "" when the file parses. An error fails the test but still returns whatever
  // pages were read.
  EXPECT_EQ(dvitest::CheckDvi(unittest::ReadFileBytes(std::string(TESTDATA_DIR) + "/corpus/" + name), &dvi), "");
  Doc doc;
  for (const auto& page : dvi.pages) {
    doc.emplace_back();
    for (const std::string& op : page.ops) {
      // Only xxx commands are specials; every other operation on the page is ignored.
      if (op.rfind("xxx", 0) != 0) continue;
      // xxx1 "text": printable text here, quoted without escapes.
      const size_t open = op.find('"');
      // The quoted text runs from just after the first quote to just before the final character.
      // For `xxx1 "ab"` (9 characters, quote at 5) that is substr(6, 2), which gives "ab".
      doc.back().push_back(op.substr(open + 1, op.size() - open - 2));
    }
  }
  return doc;
}

TEST(DocState, RecordsTheSampleFilesStatePageByPage) {
  DocStateTables t;
  InitDocStateTables(t);
  const Recorded r = Record(t, DocOfFile("docstate.dvi"), 0);
  // Five pages in the sample file, plus the state after the last one.
  ASSERT_EQ(r.state.pages.size(), 6u);
  struct Want {
    const char* colour;
    const char* slots;
    uint8_t own;
  };
  // For each state, in order: the colour stack at the page's bop, the slot texts in force, and the
  // slots the page itself sets (page 1 sets the paper, page 2 the background).
  const Want want[] = {
      {"", "", kSlotSvgPaper | kSlotPdfWidth | kSlotPdfHeight},
      {"color push rgb 1 0 0 | color push cmyk 0 1 0 0", "papersize=5.5in,8.5in",
       kSlotSvgBackground | kSlotPdfBackground},
      {"color gray 0.5", "papersize=5.5in,8.5in | background rgb 1 1 0.8", 0},
      {"color gray 0.5", "papersize=5.5in,8.5in | background rgb 1 1 0.8",
       kSlotSvgPaper | kSlotPdfWidth | kSlotPdfHeight},
      {"color rgb 0 0 1 | color push rgb 0 0.5 0", "papersize=8.5in,5.5in | background rgb 1 1 0.8", 0},
      {"color rgb 0 0 1", "papersize=8.5in,5.5in | background rgb 1 1 0.8", 0},  // after the last page
  };
  for (size_t k = 0; k < 6; ++k) {
    EXPECT_EQ(StackOf(t, r.state.pages[k].colour), want[k].colour) << "page " << k + 1;
    EXPECT_EQ(SlotsOf(t, r.state.pages[k].slots), want[k].slots) << "page " << k + 1;
    EXPECT_EQ(r.state.pages[k].ownSlots, want[k].own) << "page " << k + 1;
  }
  std::string movable;
  // Each movable special as "page:kind:first eight characters of its text", in recording order.
  for (const MovableSpecial& m : r.state.movable)
    movable += std::to_string(m.page) + ":" + SpecialKindName(m.kind) + ":" + r.textAt.at(m.offset).substr(0, 8) + " ";
  EXPECT_EQ(movable,
            "1:prologue:header=l 1:prologue:! /leafc 1:document information:pdf:doci 1:first-page setting:pdf:mino "
            "4:prologue:! leafco ");
  // Page 2 opens under two pushes, the deepest stack at any bop. No pop in the file meets an empty
  // stack.
  EXPECT_EQ(r.state.deepestColourAtBop, 2);
  EXPECT_EQ(r.state.colourPopsOnEmpty, 0);
  // Every movable special in the sample is shorter than 256 bytes, so each has a two-byte header.
  // Its hash must be the text hash that the recording also computed.
  for (const MovableSpecial& m : r.state.movable) {
    const std::string& text = r.textAt.at(m.offset);
    EXPECT_EQ(m.length, static_cast<int64_t>(text.size()));
    EXPECT_EQ(m.header, 2);
    EXPECT_EQ(m.hash, HashText(kTextHashStart, {reinterpret_cast<const unsigned char*>(text.data()), text.size()}));
  }
}

TEST(DocState, ColourStacksAreSharedValues) {
  DocStateTables t;
  InitDocStateTables(t);
  const Recorded a = Record(t,
                            {{"color push rgb 1 0 0"},
                             {"color pop", "color pop", "color push rgb 1 0 0"},  // one pop too many
                             {"pdf:sc [0 1 0]"},
                             {"color pop", "pdf:sc [0 0 1]"},
                             {"color rgb 1 1 0", "pdf:bc [1]", "pdf:ec", "pdf:ec", "pdf:ec"},
                             {}},
                            0);
  // Recorded into the same tables as input 1, so stacks from both inputs can be compared by node
  // id.
  const Recorded b = Record(t, {{}, {"color push rgb 1 0 0"}, {}}, 1);
  // One pop too many on page 2. The other comes on page 5: "color rgb 1 1 0" leaves one entry,
  // pdf:bc pushes a second, and the three pdf:ec pop both and then once more on an empty stack.
  EXPECT_EQ(a.state.colourPopsOnEmpty, 2);
  // The same stack reached again, or in another input, is the same value.
  EXPECT_EQ(a.state.pages[1].colour, a.state.pages[2].colour);
  EXPECT_EQ(a.state.pages[1].colour, b.state.pages[2].colour);
  EXPECT_EQ(a.state.pages[0].colour, kEmptyColourStack);
  EXPECT_EQ(StackOf(t, a.state.pages[3].colour), "color push rgb 1 0 0 +pdf:sc [0 1 0]");
  EXPECT_EQ(StackOf(t, a.state.pages[4].colour), "+pdf:sc [0 0 1]");  // the PDF driver's base colour
  EXPECT_EQ(StackOf(t, a.state.pages[5].colour), "");  // "color SPEC" pops like a push, as dvisvgm reads it
  // Long texts are kept by where they are, each on its own.
  const std::string longSpec = "color push rgb " + std::string(300, '1');
  const Recorded c = Record(t, {{longSpec, "color pop", longSpec}, {}}, 2);
  const ColourNode& n = t.colour[static_cast<size_t>(c.state.pages[1].colour)];
  // A long text keeps no bytes, only its input and length. Its command size is 5 + 315.
  EXPECT_EQ(t.texts[static_cast<size_t>(n.opener)].bytes, "");
  EXPECT_EQ(t.texts[static_cast<size_t>(n.opener)].input, 2);
  EXPECT_EQ(t.texts[static_cast<size_t>(n.opener)].length, static_cast<int64_t>(longSpec.size()));
  EXPECT_EQ(TextCommandBytes(t, n.opener), 5 + static_cast<int64_t>(longSpec.size()));
  // "color pop" is 9 bytes with a two-byte header.
  EXPECT_EQ(TextCommandBytes(t, kTextColourPop), 2 + 9);
}

TEST(DocState, SpecialsOutsidePagesAreNotRecorded) {
  DocStateTables t;
  InitDocStateTables(t);
  InputDocState state;
  DocStateRecorder rec;
  StartDocState(rec, t, state, 0);
  const std::string push = "color push rgb 1 0 0", prologue = "! 1 pop";
  // Feeds one special at offset 0 with no hash, outside any page unless called between BeginPage
  // and EndPage.
  auto special = [&](const std::string& s) {
    std::span<const unsigned char> b{reinterpret_cast<const unsigned char*>(s.data()), s.size()};
    DocStateSpecial(rec, ClassifySpecial(b, static_cast<int64_t>(s.size())), 0, 2, static_cast<int64_t>(s.size()),
                    b, 0);
  };
  special(push);
  DocStateBeginPage(rec);
  DocStateEndPage(rec);
  special(push);
  special(prologue);
  FinishDocState(rec);
  // The push made after the last page's eop leaves the state after the last page empty.
  EXPECT_EQ(state.pages.back().colour, kEmptyColourStack);
  // The prologue special after the last page is not listed as movable either.
  EXPECT_TRUE(state.movable.empty());
}

// ---------------------------------------------------------------------------
// What each output page gains at its start
// ---------------------------------------------------------------------------

struct Inputs {
  DocStateTables tables;
  std::vector<Recorded> inputs;
  // Each PlanInput points into inputs. The second field is true for the first input only.
  std::vector<PlanInput> plan;
};

void Load(Inputs& run, const std::vector<Doc>& docs) {
  InitDocStateTables(run.tables);
  run.inputs.clear();
  // All inputs are recorded before any address is taken below. A push_back after taking
  // &inputs[i].state could reallocate the vector and leave the plan pointing at freed memory, so
  // an Inputs must also not be copied once loaded.
  for (size_t i = 0; i < docs.size(); ++i) run.inputs.push_back(Record(run.tables, docs[i], static_cast<int32_t>(i)));
  run.plan.clear();
  for (size_t i = 0; i < docs.size(); ++i) run.plan.push_back({&run.inputs[i].state, i == 0});
}

// "a1 a2 _ b3": pages of input a (0), b (1), ...; _ is a blank page.
std::vector<PlanPage> Pages(const std::string& list) {
  std::vector<PlanPage> pages;
  size_t at = 0;
  while (at < list.size()) {
    size_t end = list.find(' ', at);
    if (end == std::string::npos) end = list.size();
    const std::string item = list.substr(at, end - at);
    // "_" is a blank output page, {0, 0}. Otherwise the letter gives the input (a is 0) and the
    // number the 1-based page, so "b3" is {1, 3}.
    if (item == "_")
      pages.push_back({0, 0});
    else
      pages.push_back({item[0] - 'a', std::stoi(item.substr(1))});
    // Skip the space. A list is expected without trailing or doubled spaces.
    at = end + 1;
  }
  return pages;
}

// The state specials of each output page: "p1 ; p2 / / p3": texts of a page
// joined by " ; ", pages separated by " / ".
std::string Insertions(const Inputs& run, const std::vector<PlanPage>& pages, uint32_t* warnings) {
  StateWalk w;
  // One walk over the whole output: StateWalkPage must be called once per output page, in output
  // order, because each page's insertions depend on the state the previous output page left.
  StartStateWalk(w, run.tables, run.plan, pages);
  std::string s;
  for (size_t j = 0; j < pages.size(); ++j) {
    std::vector<int32_t> texts;
    StateWalkPage(w, &texts);
    std::string page;
    for (int32_t text : texts) page += (page.empty() ? "" : " ; ") + TextOf(run.tables, text);
    s += (j == 0 ? "" : " / ") + page;
  }
  *warnings = w.warnings;
  return s;
}

TEST(DocState, EachOutputPageStartsInItsSourcePagesState) {
  const Doc colour = {{"color push rgb 1 0 0"}, {}, {"color pop"}, {}};
  const Doc nested = {{"color push rgb 1 0 0", "color push cmyk 0 1 0 0"}, {"color pop"}, {"color pop"}, {}};
  const Doc set = {{"color rgb 1 0 0"}, {}, {"color push rgb 0 1 0"}, {"color pop"}};
  const Doc pdf = {{"pdf:bc [1 0 0]"}, {"pdf:sc [0 1 0]"}, {"pdf:ec"}, {}};
  const Doc background = {{}, {"background rgb 0 0 1"}, {}, {}};
  const Doc paper = {{"papersize=200pt,100pt"}, {}, {"papersize=300pt,150pt"}, {}};
  const Doc landscape = {{"papersize=200pt,100pt"}, {"landscape"}, {}};
  const Doc latePaper = {{}, {"papersize=200pt,100pt"}, {}};
  const Doc pdfPaper = {{"pdf:pagesize width 200pt height 100pt"}, {"pdf:pagesize width 300pt"}, {}, {}};
  const Doc unbalanced = {{"color pop"}, {"color push rgb 1 0 0"}, {}};
  const Doc front = {{"papersize=200pt,100pt", "color push rgb 1 0 0"}, {"background gray 0.5"}, {"color pop"}};
  const Doc joined = {{"papersize=200pt,100pt"}, {}};
  const Doc other = {{"papersize=300pt,150pt"}, {}};
  const Doc plain = {{}, {}};
  struct Case {
    const char* what;
    std::vector<Doc> docs;
    const char* pages;
    const char* insertions;
    // Warnings expected from the walk; 0 unless a case names one.
    uint32_t warnings = 0;
  };
  // Worked case "reversed": a4 starts from the empty stack (its push was popped on page 3), so
  // nothing is inserted. a3 and a2 start under the push, so each regains it, since the page before
  // it in the output ended empty. a1 starts empty after a2 left the push, so it gains a pop.
  const Case cases[] = {
      {"pages in file order", {colour}, "a1 a2 a3 a4", " /  /  / "},
      {"a middle page alone", {colour}, "a2", "color push rgb 1 0 0"},
      {"reversed", {colour}, "a4 a3 a2 a1", " / color push rgb 1 0 0 / color push rgb 1 0 0 / color pop"},
      {"repeated", {colour}, "a1 a1 a2 a2", " / color pop /  / "},
      {"nested, a middle page", {nested}, "a2", "color push rgb 1 0 0 ; color push cmyk 0 1 0 0"},
      {"nested, out of order", {nested}, "a3 a2 a4",
       "color push rgb 1 0 0 / color push rgb 1 0 0 ; color push cmyk 0 1 0 0 / color pop"},
      {"color SPEC without push", {set}, "a2 a1", "color rgb 1 0 0 / color gray 0"},
      {"color SPEC under a push", {set}, "a4 a2", "color rgb 1 0 0 ; color push rgb 0 1 0 / "},
      {"pdf: colour, popped in its family", {pdf}, "a2 a1 a1", "pdf:bc [1 0 0] / pdf:ec / pdf:ec"},
      {"pdf:sc replaces the top", {pdf}, "a3", "pdf:bc [1 0 0] ; pdf:sc [0 1 0]"},
      {"a background set mid-document", {background}, "a3 a2 a1", "background rgb 0 0 1 /  / ",
       kWarnBackground},
      {"the page sets its own background", {background}, "a2", ""},
      {"a paper size set on page 1 and changed later", {paper}, "a2 a4 a1", "papersize=200pt,100pt / "
                                                                            "papersize=300pt,150pt / "},
      {"the page states its own paper size", {paper}, "a3", ""},
      {"the first page's paper size before a later page", {paper}, "a1 a4 a2", " / papersize=300pt,150pt / "
                                                                              "papersize=200pt,100pt"},
      {"landscape kept, then a portrait page", {landscape}, "a3 a1", "papersize=200pt,100pt ; landscape / ",
       kWarnLandscape},
      {"a paper size the source page never had", {latePaper}, "a2 a1", " / ", kWarnPaper},
      {"pdf:pagesize: every special still in force, in order", {pdfPaper}, "a3",
       "pdf:pagesize width 200pt height 100pt ; pdf:pagesize width 300pt"},
      {"pdf:pagesize: the later page's own width", {pdfPaper}, "a4 a2",
       "pdf:pagesize width 200pt height 100pt ; pdf:pagesize width 300pt / "},
      {"unbalanced: a pop of an empty stack, a push never popped", {unbalanced}, "a3 a1 a2 a3",
       "color push rgb 1 0 0 / color pop /  / "},
      {"blank pages in front take the next page's state", {front}, "_ _ a2", "papersize=200pt,100pt ; "
                                                                            "background gray 0.5 ; "
                                                                            "color push rgb 1 0 0 /  / "},
      {"a blank page after a page keeps its state", {front}, "a3 _ a1",
       "papersize=200pt,100pt ; background gray 0.5 ; color push rgb 1 0 0 /  / ",
       kWarnBackground},
      {"only blank pages", {front}, "_ _", " / "},
      {"join: two documents of different paper sizes", {joined, other}, "a1 a2 b1 b2", " /  /  / "},
      {"join: the second document's state after the first's", {front, other}, "a2 b2 a3",
       "papersize=200pt,100pt ; color push rgb 1 0 0 / papersize=300pt,150pt ; color pop / "
       "papersize=200pt,100pt ; background gray 0.5 ; color push rgb 1 0 0",
       kWarnBackground},
      {"join: a document without a paper size after one with", {front, plain}, "a1 b1", " / color pop", kWarnPaper},
  };
  for (const Case& c : cases) {
    // A fresh Inputs for each case: the tables are shared only among the documents of one case.
    Inputs run;
    Load(run, c.docs);
    uint32_t warnings = 0;
    // Pages produces the PlanPage list and Insertions walks it; the warnings are read back through
    // the pointer.
    EXPECT_EQ(Insertions(run, Pages(c.pages), &warnings), c.insertions) << c.what;
    EXPECT_EQ(warnings, c.warnings) << c.what;
  }
}

// ---------------------------------------------------------------------------
// Movable specials
// ---------------------------------------------------------------------------

// Where each movable special goes: "TEXT@3s" (output page 3, start), "@0p"
// (in place), "@1e" (end), "TEXT-" (left out), "TEXT=" (page content).
std::string Placements(const Inputs& run, const StatePlan& plan) {
  // One placement per movable special, indexed by input and by the special's position in that
  // input's movable list, written in input order.
  std::string s;
  for (size_t i = 0; i < run.inputs.size(); ++i)
    for (size_t k = 0; k < run.inputs[i].state.movable.size(); ++k) {
      const Placement& p = plan.placement[i][k];
      s += (s.empty() ? "" : " ") + run.inputs[i].textAt.at(run.inputs[i].state.movable[k].offset);
      if (p.page == kDropped)
        s += "-";
      else if (p.page == kContent)
        s += "=";
      else
        s += "@" + std::to_string(p.page) + "spe"[p.slot];
    }
  return s;
}

bool SameBytes(const Inputs& run, int32_t a, const MovableSpecial& ma, int32_t b, const MovableSpecial& mb) {
  // Equality callback for the planner: two movable specials are the same when their recorded texts
  // are equal, whichever inputs they come from.
  return run.inputs[static_cast<size_t>(a)].textAt.at(ma.offset) == run.inputs[static_cast<size_t>(b)].textAt.at(mb.offset);
}

TEST(DocState, MovableSpecialsKeepTheirOrderAndComeInTime) {
  const Doc prologue = {{"!a"}, {}, {"!c"}, {"!d", "!e"}, {}};
  const Doc info = {{"pdf:docinfo <</A(1)>>"}, {}, {"pdf:docinfo <</C(3)>>"}, {}, {"pdf:docinfo <</B(5)>>"}};
  const Doc settings = {{"pdf:minorversion 7", "!a"}, {}, {"pdf:minorversion 3"}};
  const Doc first = {{"!x", "!y", "pdf:docinfo <</T(first)>>", "pdf:majorversion 2"}, {}};
  const Doc second = {{"!y", "!z", "pdf:docinfo <</T(second)>>", "pdf:majorversion 1"}, {"!y"}};
  struct Case {
    const char* what;
    std::vector<Doc> docs;
    const char* pages;
    const char* placements;
  };
  // Worked case "a middle page alone", a3: page 1's !a was never reached, so it goes to the start
  // of output page 0. !c stays in place. !d and !e belong to page 4, which is not taken, so they
  // go to page 0's end.
  const Case cases[] = {
      {"pages in file order: all in place", {prologue}, "a1 a2 a3 a4 a5", "!a@0p !c@2p !d@3p !e@3p"},
      {"a selection 1-K gains the later pages' prologue at its end", {prologue}, "a1 a2", "!a@0p !c@1e !d@1e !e@1e"},
      {"a middle page alone", {prologue}, "a3", "!a@0s !c@0p !d@0e !e@0e"},
      {"reversed", {prologue}, "a5 a4 a3 a2 a1", "!a@0s !c@0s !d@0s !e@0s"},
      {"the first page last", {prologue}, "a2 a3 a4 a5 a1", "!a@0s !c@1p !d@2p !e@2p"},
      {"repeated: once, on the first copy that keeps the order", {prologue}, "a1 a3 a1 a3 a4",
       "!a@0p !c@1p !d@4p !e@4p"},
      {"a dropped page's prologue before the next page taken", {prologue}, "a1 a2 a4", "!a@0p !c@2s !d@2p !e@2p"},
      {"booklet order", {prologue}, "_ a1 a2 _ a5 a3 a4 _", "!a@1p !c@4s !d@4s !e@4s"},
      {"document information of pages not taken goes to the first page", {info}, "a1 a2 a3",
       "pdf:docinfo <</A(1)>>@0p pdf:docinfo <</C(3)>>@0e pdf:docinfo <</B(5)>>@0e"},
      {"document information keeps its order", {info}, "a5 a3 a1",
       "pdf:docinfo <</A(1)>>@0s pdf:docinfo <</C(3)>>@0s pdf:docinfo <</B(5)>>@0p"},
      {"first-page settings go to the first output page", {settings}, "a3 a1",
       "pdf:minorversion 7@0s !a@0s pdf:minorversion 3="},
      {"first-page settings stay on page 1 when it comes first", {settings}, "a1 a3",
       "pdf:minorversion 7@0p !a@0p pdf:minorversion 3="},
      {"first-page settings onto a blank first page", {settings}, "_ a2", "pdf:minorversion 7@0s !a@1s "
                                                                          "pdf:minorversion 3="},
      {"join: the first input's document, the second's prologue without repeats", {first, second}, "a1 a2 b1 b2",
       "!x@0p !y@0p pdf:docinfo <</T(first)>>@0p pdf:majorversion 2@0p "
       "!y- !z@2p pdf:docinfo <</T(second)>>- pdf:majorversion 1= !y-"},
      {"join: the second input's pages only in part", {first, second}, "a2 b2",
       "!x@0s !y@0s pdf:docinfo <</T(first)>>@0s pdf:majorversion 2@0s "
       "!y- !z@1s pdf:docinfo <</T(second)>>- pdf:majorversion 1= !y-"},
      {"an input with blank pages only", {prologue}, "_ _", "!a@1s !c@1s !d@1s !e@1s"},
  };
  for (const Case& c : cases) {
    Inputs run;
    Load(run, c.docs);
    StatePlan plan;
    const std::vector<PlanPage> pages = Pages(c.pages);
    // An INT64_MAX limit means the plan never stops for size.
    ASSERT_TRUE(PlanDocState(
        run.tables, run.plan, pages,
        [&run](int32_t a, const MovableSpecial& ma, int32_t b, const MovableSpecial& mb) {
          return SameBytes(run, a, ma, b, mb);
        },
        INT64_MAX, &plan))
        << c.what;
    EXPECT_EQ(Placements(run, plan), c.placements) << c.what;
  }
}

TEST(DocState, MovedSpecialsAreListedPageByPageAndCounted) {
  Inputs run;
  // Input 0 is a single page. Input 1 repeats input 0's "!a", has document information of its own
  // on page 2, and a prologue and a setting on page 3.
  Load(run, {{{"pdf:minorversion 7", "!a", "!b"}},
             {{"!a"}, {"pdf:docinfo <</A(1)>>"}, {"!c", "pdf:minorversion 1"}}});
  // The first page of input 0 comes third, after two copies of input 1's page 3.
  const std::vector<PlanPage> pages = Pages("b3 b3 a1 b1");
  StatePlan plan;
  int asked = 0;
  ASSERT_TRUE(PlanDocState(
      run.tables, run.plan, pages,
      [&](int32_t a, const MovableSpecial& ma, int32_t b, const MovableSpecial& mb) {
        ++asked;
        return SameBytes(run, a, ma, b, mb);
      },
      INT64_MAX, &plan));
  // The text comparison is made only for a candidate duplicate. Input 1's "!a" is compared once
  // against input 0's and then left out.
  EXPECT_EQ(asked, 1);  // "!a" of input 1, once
  EXPECT_EQ(Placements(run, plan),
            "pdf:minorversion 7@0s !a@2p !b@2p !a- pdf:docinfo <</A(1)>>- !c@0p pdf:minorversion 1=");
  // start and end hold pages + 1 offsets into plan.moved. The specials moved to the start or end
  // of output page j are those from at[j] up to at[j + 1]; specials kept in place are not listed.
  auto list = [&](const std::vector<int32_t>& at, size_t j) {
    std::string s;
    for (int32_t m = at[j]; m < at[j + 1]; ++m) {
      const MovedSpecial& x = plan.moved[static_cast<size_t>(m)];
      const auto& in = run.inputs[static_cast<size_t>(x.input)];
      s += (s.empty() ? "" : " ") + in.textAt.at(in.state.movable[static_cast<size_t>(x.index)].offset);
    }
    return s;
  };
  EXPECT_EQ(list(plan.start, 0), "pdf:minorversion 7");
  for (size_t j = 1; j < 4; ++j) EXPECT_EQ(list(plan.start, j), "") << j;
  for (size_t j = 0; j < 4; ++j) EXPECT_EQ(list(plan.end, j), "") << j;
  // Added: the setting moved (2 + 18); removed: the setting off its page,
  // "!c" off the second copy of page 3 (2 + 2), "!a" of input 1 left out.
  EXPECT_EQ(plan.added, 20);
  // The setting's 20 bytes leave its own page, and the second copy of page 3 drops "!c" (4 bytes).
  // Input 1's "!a" (4 bytes) is written nowhere.
  EXPECT_EQ(plan.removed, 20 + 4 + 4);
}

TEST(DocState, PlanStopsAtTheLimit) {
  Inputs run;
  Load(run, {{{"color push rgb 1 0 0", "color push rgb 0 1 0"}, {"color pop", "color pop"}, {"!a"}}});
  const std::vector<PlanPage> pages = Pages("a2 a1 a1 a3 a3");
  StatePlan plan;
  // Every pair counts as the same, so later duplicates of a prologue text can be dropped.
  auto same = [](int32_t, const MovableSpecial&, int32_t, const MovableSpecial&) { return true; };
  ASSERT_TRUE(PlanDocState(run.tables, run.plan, pages, same, INT64_MAX, &plan));
  // Page 2 first gains the two pushes (22 bytes each); page 1 again and page
  // 3 after it each the two pops (11 bytes each).
  EXPECT_EQ(plan.added, 2 * 22 + 2 * (2 * 11));
  // Only the second copy of page 3 drops its "!a"; the first copy keeps it.
  EXPECT_EQ(plan.removed, 4);  // "!a" on page 3's second copy
  // The limit bounds the net growth, added minus removed: exactly the net growth passes, and one
  // byte less fails.
  EXPECT_TRUE(PlanDocState(run.tables, run.plan, pages, same, plan.added - plan.removed, &plan));
  EXPECT_FALSE(PlanDocState(run.tables, run.plan, pages, same, plan.added - plan.removed - 1, &plan));
}

// ---------------------------------------------------------------------------
// Random documents and page orders, against models of the drivers
// ---------------------------------------------------------------------------

// An output special: its text, and the movable special it is (input, index)
// or -1.
struct OutSpecial {
  std::string text;
  // -1 for state specials inserted by the walk and for page specials that are not movable.
  int32_t input = -1, index = -1;
};

struct OutPage {
  std::vector<OutSpecial> before;  // inserted and moved to the start
  std::vector<OutSpecial> own;     // the page's own specials written
  std::vector<OutSpecial> after;   // moved to the end
};

// The output as the copy pass writes it.
std::vector<OutPage> Write(const Inputs& run, const std::vector<PlanPage>& pages, const StatePlan& plan) {
  std::vector<OutPage> out(pages.size());
  StateWalk w;
  // The same walk Insertions makes, so the state texts match what the copy pass inserts.
  StartStateWalk(w, run.tables, run.plan, pages);
  auto moved = [&](const MovedSpecial& m) {
    const Recorded& in = run.inputs[static_cast<size_t>(m.input)];
    return OutSpecial{in.textAt.at(in.state.movable[static_cast<size_t>(m.index)].offset), m.input, m.index};
  };
  for (size_t j = 0; j < pages.size(); ++j) {
    std::vector<int32_t> texts;
    StateWalkPage(w, &texts);
    // Inserted state texts come before the specials moved to the start, and both come before the
    // page's own specials.
    for (int32_t t : texts) out[j].before.push_back({TextOf(run.tables, t)});
    for (int32_t m = plan.start[j]; m < plan.start[j + 1]; ++m) out[j].before.push_back(moved(plan.moved[static_cast<size_t>(m)]));
    for (int32_t m = plan.end[j]; m < plan.end[j + 1]; ++m) out[j].after.push_back(moved(plan.moved[static_cast<size_t>(m)]));
    // A blank output page has no source page and so no specials of its own.
    if (pages[j].position == 0) continue;
    const Recorded& in = run.inputs[static_cast<size_t>(pages[j].input)];
    // Non-movable specials are always written with their page. A movable one is written here only
    // as page content, or when placed in place on this very output page. A placement on output
    // page 0, for example, is not repeated on a later copy of the same source page.
    for (const Spec& s : in.pages[static_cast<size_t>(pages[j].position - 1)]) {
      auto it = std::find_if(in.state.movable.begin(), in.state.movable.end(),
                             [&s](const MovableSpecial& m) { return m.offset == s.offset; });
      if (it == in.state.movable.end()) {
        out[j].own.push_back({s.text});
        continue;
      }
      const int32_t index = static_cast<int32_t>(it - in.state.movable.begin());
      const Placement& p = plan.placement[static_cast<size_t>(pages[j].input)][static_cast<size_t>(index)];
      if (p.page == kContent || (p.page == static_cast<int32_t>(j) && p.slot == PS_IN_PLACE))
        out[j].own.push_back({s.text, pages[j].input, index});
    }
  }
  return out;
}

bool Starts(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::string Rest(const std::string& s, size_t from) { return s.substr(from); }

// What a driver draws: per page, the colour at the start of the page's own
// commands and after each of its specials, and the page's settings.
struct Drawn {
  // The first colour is the one in force when the page's own commands begin; each further colour
  // follows one of the page's non-movable specials.
  std::vector<std::string> colours;
  std::string settings;
  // Defaulted comparison, so a whole page's drawing can be checked with one EXPECT_EQ.
  bool operator==(const Drawn&) const = default;
};

// dvisvgm: one colour stack of "color" specials; a page's size and
// background are the last papersize=/pdf:pagesize and background specials
// on or before it.
struct SvgModel {
  std::vector<std::string> stack;
  std::string paper, background;

  std::string Colour() const {
    // An empty stack draws black. "gray 0" is counted as black too, so the models do not tell the
    // two apart.
    const std::string c = stack.empty() ? "black" : stack.back();
    return c == "gray 0" ? "black" : c;
  }
  // The tests run in order: "color pop" and "color push " must be tried before the "color "
  // prefix, which would match them too.
  void Apply(const std::string& s) {
    if (s == "color pop") {
      if (!stack.empty()) stack.pop_back();
    } else if (Starts(s, "color push ")) {
      stack.push_back(Rest(s, 11));
    } else if (Starts(s, "color ")) {
      // A "color SPEC" replaces the whole stack with one entry, which a later pop can remove.
      stack.assign(1, Rest(s, 6));
    } else if (Starts(s, "papersize=") || Starts(s, "pdf:pagesize")) {
      // The whole special is kept, so the last papersize= or pdf:pagesize on or before the page
      // decides the paper, whichever family it is.
      paper = s;
    } else if (Starts(s, "background ")) {
      background = Rest(s, 11);
    }
  }
};

// The PDF driver: a base colour under a stack that both families push and
// pop; paper width, height and landscape; the background.
struct PdfModel {
  std::string base = "black";
  // One stack shared by both families: a pdf:ec can pop a "color push" and the reverse.
  std::vector<std::string> stack;
  std::string width, height, landscape, background;

  std::string Colour() const {
    const std::string c = stack.empty() ? base : stack.back();
    return c == "gray 0" ? "black" : c;
  }
  void Apply(const std::string& s) {
    if (s == "color pop" || s == "pdf:ec") {
      if (!stack.empty()) stack.pop_back();
    } else if (Starts(s, "color push ")) {
      stack.push_back(Rest(s, 11));
    } else if (Starts(s, "pdf:bc ")) {
      // pdf:sc replaces the top entry, or the base colour when the stack is empty.
      stack.push_back(Rest(s, 7));
    } else if (Starts(s, "pdf:sc ")) {
      (stack.empty() ? base : stack.back()) = Rest(s, 7);
    } else if (Starts(s, "color ")) {
      // A "color SPEC" empties the stack and becomes the new base colour.
      stack.clear();
      base = Rest(s, 6);
    } else if (Starts(s, "papersize=")) {
      // "200pt,100pt" gives width "200pt" and height "100pt".
      const std::string v = Rest(s, 10);
      width = v.substr(0, v.find(','));
      height = v.substr(v.find(',') + 1);
    } else if (Starts(s, "pdf:pagesize ")) {
      const std::string v = Rest(s, 13);
      for (size_t at = 0; at < v.size();) {
        // Keys and values in pairs. For "width 200pt height 100pt": key at 5, end at 11, width =
        // "200pt"; then at = 12, key at 18, end clamped to the size 24, height = "100pt". Any key
        // other than "width" sets the height.
        const size_t key = v.find(' ', at), end = std::min(v.find(' ', key + 1), v.size());
        (v.substr(at, key - at) == "width" ? width : height) = v.substr(key + 1, end - key - 1);
        at = end + 1;
      }
    } else if (s == "landscape") {
      // Once set, landscape stays set for the rest of the document.
      landscape = "landscape";
    } else if (Starts(s, "background ")) {
      background = Rest(s, 11);
    } else if (Starts(s, "pdf:bgcolor ")) {
      // pdf:bgcolor counts only here; the SVG model ignores it.
      background = Rest(s, 12);
    }
  }
};

// Settings are "paper / background". settingsPart splits them at the first " / " so each half can
// be checked on its own.
std::string SettingsOf(const SvgModel& m) { return m.paper + " / " + m.background; }
std::string SettingsOf(const PdfModel& m) {
  return m.width + "x" + m.height + " " + m.landscape + " / " + m.background;
}

// Each page as `Model` draws it, the pages read one after the other.
template <typename Model>
std::vector<Drawn> Draw(const std::vector<std::vector<std::string>>& before,
                        const std::vector<std::vector<std::string>>& own,
                        const std::vector<std::vector<std::string>>& after) {
  // One model for the whole sequence, so each page starts in the state the previous page left, as
  // a driver reading the file in order would.
  Model m;
  std::vector<Drawn> drawn;
  for (size_t j = 0; j < own.size(); ++j) {
    Drawn d;
    for (const std::string& s : before[j]) m.Apply(s);
    d.colours.push_back(m.Colour());
    for (const std::string& s : own[j]) {
      m.Apply(s);
      // Movable specials may be written elsewhere: the colour after each of the others.
      if (!Starts(s, "!") && !Starts(s, "pdf:docinfo") && !Starts(s, "pdf:minorversion")) d.colours.push_back(m.Colour());
    }
    for (const std::string& s : after[j]) m.Apply(s);
    // Settings are sampled after the specials moved to the page's end, since the page's size and
    // background are the last ones set on or before it.
    d.settings = SettingsOf(m);
    drawn.push_back(d);
  }
  return drawn;
}

// A random document whose colour specials nest as LaTeX writes them: a pop
// in the family of the push it ends, never below a "color SPEC".
// `unbalanced`: pops anywhere, "color" specials only.
Doc RandomDoc(std::mt19937& rng, bool unbalanced, int tag) {
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* colours[] = {"rgb 1 0 0", "rgb 0 1 0", "cmyk 0 1 0 0", "gray 0.5", "rgb 0 0 1"};
  // Each open level remembers its family, so a pop ends the push it matches. kBase marks a "color
  // SPEC" or a base colour set by pdf:sc, under which no pop is made.
  enum Family { kColor, kPdf, kBase };
  std::vector<Family> stack;
  // One to six pages, each with zero to four specials.
  Doc doc(static_cast<size_t>(1 + pick(6)));
  for (size_t p = 0; p < doc.size(); ++p) {
    const int count = pick(5);
    for (int k = 0; k < count; ++k) {
      const std::string c = colours[pick(5)];
      std::string s;
      // Unbalanced documents draw only cases 0 to 3: push, pop anywhere, "color SPEC" and paper
      // size. Balanced ones draw 0 to 15, where 15 falls to the default, a special no model reads.
      switch (pick(unbalanced ? 4 : 16)) {
        case 0: s = "color push " + c; stack.push_back(kColor); break;
        case 1:
          if (unbalanced) { s = "color pop"; break; }
          // Nothing to pop, or only a base entry: this special is skipped and the page ends up
          // with fewer.
          if (stack.empty() || stack.back() == kBase) continue;
          s = stack.back() == kColor ? "color pop" : "pdf:ec";
          stack.pop_back();
          break;
        case 2: s = "color " + c; stack.assign(1, kBase); break;
        case 3: s = "papersize=" + std::to_string(100 + 50 * pick(3)) + "pt,200pt"; break;
        case 4: s = "pdf:bc " + c; stack.push_back(kPdf); break;
        // A pdf:sc on an empty stack sets the base colour, which no later pop may take.
        case 5: s = "pdf:sc " + c; if (stack.empty()) stack.push_back(kBase); break;
        case 6: s = "pdf:pagesize width " + std::to_string(100 + 50 * pick(3)) + "pt height 300pt"; break;
        case 7: s = "pdf:pagesize width " + std::to_string(100 + 50 * pick(3)) + "pt"; break;
        case 8: s = "landscape"; break;
        case 9: s = "background " + c; break;
        case 10: s = "pdf:bgcolor " + c; break;
        // A prologue text unique to its input, page and position, so the tag tells equal texts of
        // different inputs apart.
        case 11: s = "!" + std::to_string(tag) + "." + std::to_string(p) + "." + std::to_string(k); break;
        // The same text may occur in several inputs, which makes the planner drop later copies.
        case 12: s = "! shared " + std::to_string(pick(2)); break;  // the same text in several inputs
        case 13: s = "pdf:docinfo <</K" + std::to_string(pick(3)) + "(" + std::to_string(tag) + ")>>"; break;
        case 14: s = "pdf:minorversion " + std::to_string(pick(8)); break;
        default: s = "leafcorpus:" + std::to_string(k); break;
      }
      doc[p].push_back(s);
    }
  }
  return doc;
}

// A random output: pages of the inputs in any order, repeated, blank.
std::vector<PlanPage> RandomPages(std::mt19937& rng, const Inputs& run) {
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::vector<PlanPage> pages;
  // One to eight output pages. Each is blank with chance one in six, and otherwise a uniformly
  // chosen page of a uniformly chosen input, so pages repeat and come out of order.
  const int count = 1 + pick(8);
  for (int k = 0; k < count; ++k) {
    const int input = pick(static_cast<int>(run.inputs.size()));
    const int n = static_cast<int>(run.inputs[static_cast<size_t>(input)].pages.size());
    pages.push_back(pick(6) == 0 ? PlanPage{0, 0} : PlanPage{input, 1 + pick(n)});
  }
  return pages;
}

void CheckAgainstTheDrivers(const Inputs& run, const std::vector<PlanPage>& pages, bool unbalanced,
                            const std::string& what) {
  StatePlan plan;
  ASSERT_TRUE(PlanDocState(
      run.tables, run.plan, pages,
      [&run](int32_t a, const MovableSpecial& ma, int32_t b, const MovableSpecial& mb) {
        return SameBytes(run, a, ma, b, mb);
      },
      INT64_MAX, &plan));
  // The output as written: inserted and moved specials before, own specials, and moved specials
  // after, per page.
  const std::vector<OutPage> out = Write(run, pages, plan);

  // Each output page is drawn as its source page is in its file (a blank
  // page: with the settings of the page before it, or of the first page when
  // it comes before that).
  std::vector<std::vector<std::string>> before, own, after;
  for (const OutPage& p : out) {
    before.emplace_back();
    own.emplace_back();
    after.emplace_back();
    for (const auto& s : p.before) before.back().push_back(s.text);
    for (const auto& s : p.own) own.back().push_back(s.text);
    for (const auto& s : p.after) after.back().push_back(s.text);
  }
  const auto svgOut = Draw<SvgModel>(before, own, after);
  const auto pdfOut = Draw<PdfModel>(before, own, after);
  std::vector<std::vector<Drawn>> svgIn, pdfIn;
  // Each input drawn alone and in file order, with nothing inserted: what each source page should
  // look like.
  for (const Recorded& in : run.inputs) {
    std::vector<std::vector<std::string>> none(in.pages.size()), texts;
    for (const auto& page : in.pages) {
      texts.emplace_back();
      for (const Spec& s : page) texts.back().push_back(s.text);
    }
    svgIn.push_back(Draw<SvgModel>(none, texts, none));
    pdfIn.push_back(Draw<PdfModel>(none, texts, none));
  }
  // Paper and landscape warnings excuse the paper half of the settings, and background warnings
  // the background half; colours are checked either way.
  const bool paperWarned = plan.warnings & (kWarnPaper | kWarnLandscape);
  const bool backgroundWarned = plan.warnings & kWarnBackground;
  // The index of the first non-blank output page, or pages.size() when every page is blank.
  size_t first = 0;
  while (first < pages.size() && pages[first].position == 0) ++first;
  for (size_t j = 0; j < pages.size(); ++j) {
    const std::string where = what + ", output page " + std::to_string(j + 1);
    Drawn svgWant, pdfWant;
    if (pages[j].position != 0) {
      // A real page must draw exactly as its source page does in its own file.
      const size_t i = static_cast<size_t>(pages[j].input), s = static_cast<size_t>(pages[j].position - 1);
      svgWant = svgIn[i][s];
      pdfWant = pdfIn[i][s];
    } else if (j < first && first < pages.size()) {
      // A blank page before the first real one must have that page's source settings.
      const size_t i = static_cast<size_t>(pages[first].input), s = static_cast<size_t>(pages[first].position - 1);
      svgWant.settings = svgIn[i][s].settings;
      pdfWant.settings = pdfIn[i][s].settings;
    } else if (j > 0) {
      // A later blank page keeps the settings the previous output page ended with.
      svgWant.settings = svgOut[j - 1].settings;
      pdfWant.settings = pdfOut[j - 1].settings;
    } else {
      // Only blank pages, and this is the first: nothing to compare it against.
      continue;
    }
    // Blank pages take their own colours as the expectation, so only their settings are checked.
    if (pages[j].position == 0) {
      svgWant.colours = svgOut[j].colours;
      pdfWant.colours = pdfOut[j].colours;
    }
    auto settingsPart = [](const std::string& s, bool paper) {
      const size_t bar = s.find(" / ");
      return paper ? s.substr(0, bar) : s.substr(bar + 3);
    };
    EXPECT_EQ(svgOut[j].colours, svgWant.colours) << where << " (dvisvgm)";
    // Under unbalanced pops the two models part ways, so only the SVG model's colours are checked.
    if (!unbalanced) {
      EXPECT_EQ(pdfOut[j].colours, pdfWant.colours) << where << " (PDF driver)";
    }
    if (!paperWarned) {
      EXPECT_EQ(settingsPart(svgOut[j].settings, true), settingsPart(svgWant.settings, true)) << where;
      EXPECT_EQ(settingsPart(pdfOut[j].settings, true), settingsPart(pdfWant.settings, true)) << where;
    }
    if (!backgroundWarned) {
      EXPECT_EQ(settingsPart(svgOut[j].settings, false), settingsPart(svgWant.settings, false)) << where;
      EXPECT_EQ(settingsPart(pdfOut[j].settings, false), settingsPart(pdfWant.settings, false)) << where;
    }
  }

  // Movable specials: how often, in which order, on which page.
  std::map<std::pair<int32_t, int32_t>, int> seen;
  std::map<int32_t, std::vector<std::pair<SpecialKind, int32_t>>> order;  // per input
  // For each movable special written: the output page and the part, 0 before, 1 own, 2 after. The
  // last placement written wins.
  std::map<std::pair<int32_t, int32_t>, std::pair<size_t, int>> where;   // output page, 0 before / 1 own / 2 after
  for (size_t j = 0; j < out.size(); ++j) {
    int part = 0;
    for (const auto* list : {&out[j].before, &out[j].own, &out[j].after}) {
      for (const OutSpecial& s : *list)
        if (s.input >= 0) {
          // Counts copies and records the order in which each input's movable specials were
          // written, kind by kind.
          ++seen[{s.input, s.index}];
          order[s.input].push_back({run.inputs[static_cast<size_t>(s.input)].state.movable[static_cast<size_t>(s.index)].kind,
                                    s.index});
          where[{s.input, s.index}] = {j, part};
        }
      // The part advances with each of the three lists, whether or not it held anything.
      ++part;
    }
  }
  for (size_t i = 0; i < run.inputs.size(); ++i) {
    const InputDocState& st = run.inputs[i].state;
    for (size_t k = 0; k < st.movable.size(); ++k) {
      const MovableSpecial& m = st.movable[k];
      const int n = seen[{static_cast<int32_t>(i), static_cast<int32_t>(k)}];
      const std::string item = what + ", input " + std::to_string(i) + " " + run.inputs[i].textAt.at(m.offset);
      // copies counts the output pages showing the special's own source page. deadline is the
      // first output page showing a page of the same input at or after it.
      int copies = 0;
      size_t deadline = pages.size();
      for (size_t j = 0; j < pages.size(); ++j)
        if (pages[j].input == static_cast<int32_t>(i) && pages[j].position > 0) {
          copies += pages[j].position == m.page;
          if (pages[j].position >= m.page) deadline = std::min(deadline, j);
        }
      const auto at = where[{static_cast<int32_t>(i), static_cast<int32_t>(k)}];
      switch (m.kind) {
        case SpecialKind::Prologue:
          // A prologue special is dropped only in a later input, as a duplicate. Otherwise it is
          // written once, before its deadline page, or on that page but not in the part after.
          if (plan.placement[i][k].page == kDropped) {
            EXPECT_EQ(n, 0) << item;
            EXPECT_GT(i, 0u) << item;
          } else {
            EXPECT_EQ(n, 1) << item;
            EXPECT_TRUE(at.first < deadline || (at.first == deadline && at.second < 2)) << item;
          }
          break;
        case SpecialKind::DocInfo:
          // Only the first input's document information is written, once each, and it goes to
          // output page 0 when its own page is never shown.
          EXPECT_EQ(n, i == 0 ? 1 : 0) << item;
          if (i == 0 && copies == 0) {
            EXPECT_EQ(at.first, 0u) << item;
          }
          break;
        case SpecialKind::FirstPage:
          // The first input's page 1 settings come once, on output page 0. Any other is written
          // once per copy of its page.
          if (i == 0 && m.page == 1) {
            EXPECT_EQ(n, 1) << item;
            EXPECT_EQ(at.first, 0u) << item;
          } else {
            EXPECT_EQ(n, copies) << item;
          }
          break;
        default: break;
      }
    }
    // In the input's order, kind by kind.
    for (SpecialKind kind : {SpecialKind::Prologue, SpecialKind::DocInfo}) {
      std::vector<int32_t> indexes;
      // Within one input and one kind, the written indexes must rise: the specials keep their file
      // order.
      for (auto [k, index] : order[static_cast<int32_t>(i)])
        if (k == kind) indexes.push_back(index);
      EXPECT_TRUE(std::is_sorted(indexes.begin(), indexes.end())) << what << ", input " << i;
    }
  }

  // The bytes the plan counts are the bytes written.
  int64_t written = 0, held = 0;
  for (size_t j = 0; j < out.size(); ++j) {
    for (const auto* list : {&out[j].before, &out[j].own, &out[j].after})
      for (const OutSpecial& s : *list) written += HeaderOf(s.text) + static_cast<int64_t>(s.text.size());
    // Held counts the source pages' specials, one set per output copy of the page, so written -
    // held is what the output gained over its sources.
    if (pages[j].position > 0)
      for (const Spec& s : run.inputs[static_cast<size_t>(pages[j].input)].pages[static_cast<size_t>(pages[j].position - 1)])
        held += HeaderOf(s.text) + static_cast<int64_t>(s.text.size());
  }
  // The plan's net growth must match the bytes the copy pass actually writes.
  EXPECT_EQ(written - held, plan.added - plan.removed) << what;
}

TEST(DocState, RandomDocumentsDrawAsTheirSourcePages) {
  // A fixed seed, so every run draws the same documents and a failure can be repeated.
  std::mt19937 rng(20261214);
  for (int round = 0; round < 400; ++round) {
    // Every fourth round uses unbalanced documents.
    const bool unbalanced = round % 4 == 3;
    std::vector<Doc> docs;
    // One to three inputs, each with its own tag, and eight random page orders for every set of
    // inputs.
    const int inputs = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < inputs; ++i) docs.push_back(RandomDoc(rng, unbalanced, i));
    Inputs run;
    Load(run, docs);
    for (int order = 0; order < 8; ++order) {
      const std::string what = "round " + std::to_string(round) + " order " + std::to_string(order);
      CheckAgainstTheDrivers(run, RandomPages(rng, run), unbalanced, what);
      // Stops at the first failing order, leaving its round and order in the message instead of a
      // flood of later failures.
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace dvitk
