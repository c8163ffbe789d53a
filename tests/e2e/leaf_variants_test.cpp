// leaf end to end on pTeX's and XeTeX's files: pages, join and split on
// every sample of tests/data/fmt. Every output is read back by the
// independent checker (each page command for command, fonts by identity,
// the identification bytes) and by leafinfo --check, and drawn by dvisvgm as
// its source pages are; every refusal by its exit status and its one line,
// with no output left.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dvibuilder.h"
#include "dvicheck.h"
#include "infocheck.h"
#include "render.h"
#include "run.h"

namespace {

using namespace dvitest;

std::string Fmt(const std::string& name) { return std::string(TESTDATA_DIR) + "/fmt/" + name; }

RunResult Leaf(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"leaf"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(LEAF_PATH, argv);
}

// The samples: hand-built files of every variant, and the engines' own.
const std::vector<std::string> kSamples = {
    "syn/syn-ptex-3p.dvi",        "syn/syn-ptex-nodir.dvi",          "syn/syn-luatex-style.dvi",
    "syn/syn-xdv5-2p.xdv",        "syn/syn-xdv5-variations.xdv",     "syn/syn-xdv6-2p.xdv",
    "syn/syn-xdv7-3p.xdv",        "syn/syn-xdv7-joinA.xdv",          "syn/syn-xdv7-joinB.xdv",
    "real/xetex-bug117.xdv",      "real/tectonic-otf_basic.xdv",     "real/tectonic-utf8_chars.xdv",
    "real/tectonic-graphite_basic.xdv", "real/tectonic-trip.xdv",    "real/tectonic-paper.xdv",
};

// dvisvgm misreads the variations of the first; the second's fonts are
// absolute paths of its author's machine. The checker compares them.
bool Drawable(const std::string& name) {
  return name.find("xdv5-variations") == std::string::npos && name.find("bug117") == std::string::npos;
}

const DviFile& Parsed(const std::string& name) {
  static std::map<std::string, DviFile> cache;
  auto it = cache.find(name);
  if (it == cache.end()) {
    DviFile f;
    EXPECT_EQ(CheckDvi(ReadFileBytes(Fmt(name)), &f, DviAccept::kVariants), "") << name;
    it = cache.emplace(name, f).first;
  }
  return it->second;
}

// The samples as dvisvgm draws them.
const Rendering& Drawn(const std::string& path) {
  static std::map<std::string, Rendering> cache;
  auto it = cache.find(path);
  if (it == cache.end()) {
    Rendering r;
    EXPECT_EQ(RenderFile(path, &r), "") << path;
    it = cache.emplace(path, r).first;
  }
  return it->second;
}

bool HoldsDir(const DviPage& p) {
  return std::any_of(p.ops.begin(), p.ops.end(), [](const std::string& op) { return op.rfind("dir ", 0) == 0; });
}

// One output page: page `position` of sample `file`.
struct Source {
  std::string file;
  int position;
};

// The output at `path` holds the source pages, command for command, with
// their counters; its ids are `id` and the post_post the variant's rule
// gives (pTeX: 3 exactly when a page holds dir); dvisvgm draws each page as
// its source page.
void ExpectOutput(const std::string& path, const std::vector<Source>& want, int id, const std::string& what) {
  const Bytes bytes = ReadFileBytes(path);
  DviFile out;
  ASSERT_EQ(CheckDvi(bytes, &out, DviAccept::kVariants), "") << what;
  EXPECT_EQ(InfoCheck(bytes), "") << what;
  ASSERT_EQ(out.pages.size(), want.size()) << what;
  bool dir = false;
  bool drawable = true;
  for (size_t i = 0; i < want.size(); ++i) {
    const DviPage& source = Parsed(want[i].file).pages.at(static_cast<size_t>(want[i].position - 1));
    EXPECT_EQ(out.pages[i].counts, source.counts) << what << ": page " << i + 1;
    EXPECT_EQ(out.pages[i].ops, source.ops) << what << ": page " << i + 1 << " is not " << want[i].file << " page "
                                            << want[i].position;
    dir = dir || HoldsDir(out.pages[i]);
    drawable = drawable && Drawable(want[i].file);
  }
  EXPECT_EQ(out.id, id) << what;
  EXPECT_EQ(out.postPostId, id == 2 && dir ? 3 : id) << what;
  if (!drawable) return;
  if (FindDvisvgm().empty()) return;  // the tests that render say so (REQUIRE_DVISVGM)
  Rendering got;
  ASSERT_EQ(RenderFile(path, &got), "") << what;
  for (size_t i = 0; i < want.size(); ++i) {
    const Rendering& source = Drawn(Fmt(want[i].file));
    ASSERT_LT(i, got.pages.size()) << what;
    EXPECT_EQ(ComparePages(source.pages.at(static_cast<size_t>(want[i].position - 1)), got.pages[i]), "")
        << what << ": page " << i + 1 << " drawn unlike " << want[i].file << " page " << want[i].position;
  }
}

// An output's name: dvisvgm reads a file by its extension.
std::string Ext(const std::string& name) { return name.substr(name.rfind('.')); }

std::vector<Source> Pages(const std::string& file, const std::vector<int>& positions) {
  std::vector<Source> v;
  for (int p : positions) v.push_back({file, p});
  return v;
}

TEST(LeafVariants, PagesOfEverySample) {
  REQUIRE_DVISVGM();
  for (const std::string& name : kSamples) {
    const int n = static_cast<int>(Parsed(name).pages.size());
    std::vector<int> all, backwards, odd;
    for (int p = 1; p <= n; ++p) all.push_back(p);
    backwards.assign(all.rbegin(), all.rend());
    for (int p = 1; p <= n; p += 2) odd.push_back(p);
    struct List {
      std::string text;
      std::vector<int> positions;
    };
    const std::vector<List> lists = {{"all", all}, {"last-1", backwards}, {"1-last:odd", odd}, {"r1,1,r1", {n, 1, n}}};
    for (const List& l : lists) {
      TempDir dir;
      const std::string out = dir.File("out" + Ext(name));
      RunResult r = Leaf({"pages", Fmt(name), l.text, "-o", out});
      ASSERT_EQ(r.status, 0) << name << " " << l.text << ": " << r.err;
      EXPECT_EQ(r.err, "") << name;
      ExpectOutput(out, Pages(name, l.positions), Parsed(name).id, name + " " + l.text);
    }
  }
}

// pTeX's post_post says 3 exactly when a page taken holds dir: judged on
// the output's pages, not on the input file.
TEST(LeafVariants, PtexPostPostFollowsThePagesTaken) {
  const std::string name = "syn/syn-ptex-3p.dvi";
  ASSERT_FALSE(HoldsDir(Parsed(name).pages[0]));
  ASSERT_TRUE(HoldsDir(Parsed(name).pages[1]));
  for (const std::string list : {"1", "1,1", "2", "3,1"}) {
    TempDir dir;
    RunResult r = Leaf({"pages", Fmt(name), list, "-o", dir.File("out.dvi")});
    ASSERT_EQ(r.status, 0) << r.err;
    DviFile out;
    ASSERT_EQ(CheckDvi(ReadFileBytes(dir.File("out.dvi")), &out, DviAccept::kVariants), "") << list;
    const bool dir3 = std::any_of(out.pages.begin(), out.pages.end(), HoldsDir);
    EXPECT_EQ(out.postPostId, dir3 ? 3 : 2) << list;
    EXPECT_EQ(dir3, std::string(list) != "1" && std::string(list) != "1,1") << list;
  }
}

TEST(LeafVariants, JoinTable) {
  REQUIRE_DVISVGM();
  struct Case {
    std::vector<std::string> args;  // IN [-p LIST] ...
    std::vector<Source> pages;
    int id;  // the output's preamble id
  };
  const std::string ptex = "syn/syn-ptex-3p.dvi", nodir = "syn/syn-ptex-nodir.dvi", plain = "syn/syn-luatex-style.dvi";
  const std::string x6 = "syn/syn-xdv6-2p.xdv", x7 = "syn/syn-xdv7-3p.xdv", a = "syn/syn-xdv7-joinA.xdv",
                    b = "syn/syn-xdv7-joinB.xdv", x5 = "syn/syn-xdv5-2p.xdv";
  auto cat = [](std::vector<std::vector<Source>> parts) {
    std::vector<Source> v;
    for (auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
  };
  const std::vector<Case> cases = {
      {{plain, ptex}, cat({Pages(plain, {1}), Pages(ptex, {1, 2, 3})}), 2},
      {{nodir, plain}, cat({Pages(nodir, {1, 2}), Pages(plain, {1})}), 2},
      {{plain, x7}, cat({Pages(plain, {1}), Pages(x7, {1, 2, 3})}), 7},
      {{x6, nodir}, cat({Pages(x6, {1, 2}), Pages(nodir, {1, 2})}), 6},
      {{x6, x7}, cat({Pages(x6, {1, 2}), Pages(x7, {1, 2, 3})}), 7},
      {{x7, "-p", "3", x6}, cat({Pages(x7, {3}), Pages(x6, {1, 2})}), 7},
      {{a, b, a}, cat({Pages(a, {1}), Pages(b, {1}), Pages(a, {1})}), 7},
      {{x5, plain}, cat({Pages(x5, {1, 2}), Pages(plain, {1})}), 5},
      // pTeX pages without dir go with XDV
      {{ptex, "-p", "1", x7}, cat({Pages(ptex, {1}), Pages(x7, {1, 2, 3})}), 7},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string out = dir.File(c.id == 2 ? "out.dvi" : "out.xdv");
    std::vector<std::string> args{"join", "-o", out};
    for (const std::string& w : c.args) args.push_back(w.find('/') == std::string::npos ? w : Fmt(w));
    RunResult r = Leaf(args);
    std::string what;
    for (const std::string& w : c.args) what += w + " ";
    ASSERT_EQ(r.status, 0) << what << r.err;
    EXPECT_EQ(r.err, "") << what;
    ExpectOutput(out, c.pages, c.id, what);
  }
}

// Native fonts merge by their bytes after k: joinA's font 1 and joinB's
// font 2 are one output font; joinA's and joinB's fonts 1 are two.
TEST(LeafVariants, NativeFontsMergeByTheirBytes) {
  TempDir dir;
  RunResult r = Leaf({"join", "-o", dir.File("out.xdv"), Fmt("syn/syn-xdv7-joinA.xdv"), Fmt("syn/syn-xdv7-joinB.xdv")});
  ASSERT_EQ(r.status, 0) << r.err;
  DviFile out;
  ASSERT_EQ(CheckDvi(ReadFileBytes(dir.File("out.xdv")), &out, DviAccept::kVariants), "");
  std::vector<std::string> inputs;
  for (const char* f : {"syn/syn-xdv7-joinA.xdv", "syn/syn-xdv7-joinB.xdv"})
    for (const DviFont& font : Parsed(f).postFonts) inputs.push_back(FontId(font));
  std::sort(inputs.begin(), inputs.end());
  inputs.erase(std::unique(inputs.begin(), inputs.end()), inputs.end());
  std::vector<std::string> written;
  for (const DviFont& font : out.postFonts) written.push_back(FontId(font));
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, inputs);
}

TEST(LeafVariants, JoinRefusesVariantsThatDoNotMix) {
  struct Case {
    std::vector<std::string> args;
    std::string message;  // {0}, {1}: the first and second file's paths
  };
  const std::string x5 = "syn/syn-xdv5-2p.xdv", x6 = "syn/syn-xdv6-2p.xdv", x7 = "syn/syn-xdv7-3p.xdv",
                    ptex = "syn/syn-ptex-3p.dvi";
  const std::vector<Case> cases = {
      {{x5, x6}, "{0} (XeTeX XDV 5) and {1} (XeTeX XDV 6) cannot be joined: XDV 5 and XDV 6 or 7 differ in their commands"},
      {{x7, x5}, "{0} (XeTeX XDV 7) and {1} (XeTeX XDV 5) cannot be joined: XDV 5 and XDV 6 or 7 differ in their commands"},
      {{ptex, x7}, "{0} (pTeX DVI with dir) and {1} (XeTeX XDV 7) cannot be joined: XDV has no direction commands"},
      {{x6, ptex, "-p", "3"}, "{0} (XeTeX XDV 6) and {1} (pTeX DVI with dir) cannot be joined: XDV has no direction commands"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<std::string> args{"join", "-o", dir.File("out")};
    std::vector<std::string> files;
    for (const std::string& w : c.args) {
      const bool file = w.find('/') != std::string::npos;
      args.push_back(file ? Fmt(w) : w);
      if (file) files.push_back(Fmt(w));
    }
    std::string message = "leaf join: " + c.message + "\n";
    for (size_t k = 0; k < 2; ++k) message.replace(message.find("{" + std::to_string(k) + "}"), 3, files[k]);
    RunResult r = Leaf(args);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_EQ(r.err, message);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path)) << c.message;
  }
}

// Pages copied as they stand (--verbatim): the parts after the first would
// otherwise start with the document information of the paper's first page.
TEST(LeafVariants, SplitKeepsTheVariant) {
  REQUIRE_DVISVGM();
  for (const std::string& name : kSamples) {
    TempDir dir;
    RunResult r =
        Leaf({"split", Fmt(name), "--every", "2", "--verbatim", "-o", dir.File("part-%d" + Ext(name))});
    ASSERT_EQ(r.status, 0) << name << ": " << r.err;
    const int n = static_cast<int>(Parsed(name).pages.size());
    for (int k = 1; 2 * k - 1 <= n; ++k) {
      std::vector<int> positions{2 * k - 1};
      if (2 * k <= n) positions.push_back(2 * k);
      ExpectOutput(dir.File("part-" + std::to_string(k) + Ext(name)), Pages(name, positions), Parsed(name).id,
                   name + " part " + std::to_string(k));
    }
  }
}

// Malformed variants: one line naming the file and the byte, exit 1, and
// the output left as it was.
TEST(LeafVariants, RefusesMalformedVariants) {
  struct Case {
    std::string file;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"bad/syn-bad-254-in-xdv6.xdv", "undefined opcode 254 at byte 135"},
      {"bad/syn-bad-dir-in-xdv7.xdv", "undefined opcode 255 at byte 92"},
      {"bad/syn-bad-dir-value2.dvi", "pTeX's dir with value 2, not 0, 1 or 3 at byte 92"},
      {"bad/syn-bad-natdef-cut.xdv", "post_post before post at byte 161"},
      {"bad/syn-bad-natdef-in-id2.dvi", "undefined opcode 252 at byte 93"},
  };
  for (const Case& c : cases) {
    for (const char* sub : {"pages", "split"}) {
      TempDir dir;
      WriteFileBytes(dir.File("out"), {'o', 'l', 'd'});
      RunResult r = std::string(sub) == "pages" ? Leaf({"pages", Fmt(c.file), "all", "-o", dir.File("out")})
                                                : Leaf({"split", Fmt(c.file), "--every=1", "-o", dir.File("out%d")});
      EXPECT_EQ(r.status, 1) << c.file;
      EXPECT_EQ(r.err, "leaf " + std::string(sub) + ": " + Fmt(c.file) + ": " + c.message + "\n");
      EXPECT_EQ(ReadFileBytes(dir.File("out")), (Bytes{'o', 'l', 'd'})) << c.file;
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1) << c.file;
    }
  }
}

}  // namespace
