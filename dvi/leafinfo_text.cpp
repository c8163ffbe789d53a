// leafinfo: the text output (summary, pages, fonts, selection, check) and the
// command dump, all on standard output.

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "dviclass.h"
#include "dvicmd.h"
#include "leafinfo.h"
#include "pagespec.h"

using namespace dvitk;

namespace leafinfo {
namespace {

// Font lines in the summary at most.
constexpr size_t kSummaryFonts = 10;

// A font name in a table: escaped as QuoteBytes does, in quotes only when
// it is empty or holds a blank or a quote.
std::string ShowName(const std::string& name) {
  std::string q = QuoteBytes(name);
  if (name.empty() || name.find_first_of(" \"") != std::string::npos) return q;
  return q.substr(1, q.size() - 2);
}

std::string Int(int64_t v) { return std::to_string(v); }

std::string Hex8(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08" PRIX32, v);
  return buf;
}

// A table printed with its columns aligned: numbers to the right, text to
// the left, two blanks between columns, no trailing blanks.
struct Table {
  std::vector<bool> right;  // column aligned right
  std::vector<std::vector<std::string>> rows;

  void Print(const char* indent) const {
    std::vector<size_t> width(right.size(), 0);
    for (const auto& row : rows)
      for (size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], row[i].size());
    for (const auto& row : rows) {
      std::string line = indent;
      for (size_t i = 0; i < row.size(); ++i) {
        const bool last = i + 1 == row.size();
        size_t pad = width[i] - row[i].size();
        if (right[i]) line.append(pad, ' ');
        line += row[i];
        if (!right[i] && !last) line.append(pad, ' ');
        if (!last) line += "  ";
      }
      while (!line.empty() && line.back() == ' ') line.pop_back();
      std::puts(line.c_str());
    }
  }
};

std::string FontList(const std::vector<int32_t>& fonts) {
  if (fonts.empty()) return "-";
  std::string s;
  for (int32_t k : fonts) {
    if (!s.empty()) s += ',';
    s += Int(k);
  }
  return s;
}

// The pages table of --pages and --select: the pages at the given indexes.
void PrintPages(const FileInfo& info, const std::vector<size_t>& which) {
  const std::vector<dvitk::NumberRun> runs = NumberRuns(info);
  Table t{{true, false, true, true, true, false, true}, {}};
  t.rows.push_back({"page", "counters", "run", "offset", "length", "fonts", "specials"});
  for (size_t i : which) {
    const PageRecord& p = info.pages[i];
    const auto position = static_cast<int32_t>(i + 1);
    t.rows.push_back({Int(position), Counters(p.count), Int(dvitk::RunOfPage(runs, position) + 1),
                      Int(p.offset), Int(p.length), FontList(p.fonts), Int(p.specials)});
  }
  t.Print("");
}

std::string FirstPage(const FontRecord& f) { return f.firstPage == 0 ? "-" : Int(f.firstPage); }

// A size in points, or the plain number of DVI units when the file has no
// usable units.
std::string Size(const FileInfo& info, int64_t units, int32_t mag = 1000) {
  std::string pt = Points(info, units, mag);
  return pt.empty() ? Int(units) : pt;
}

void Line(const char* label, const std::string& value) {
  std::printf("%-17s %s\n", label, value.c_str());
}

// "3: 1-6 [1]..[6], 7-26 [1]..[20], 27-29 [1]..[3]", the first
// kSummaryRuns runs only.
std::string RunSummary(const FileInfo& info) {
  const std::vector<dvitk::NumberRun> runs = NumberRuns(info);
  std::string s = Int(static_cast<int64_t>(runs.size())) + ":";
  for (size_t k = 0; k < runs.size() && k < kSummaryRuns; ++k) {
    const dvitk::NumberRun& r = runs[k];
    const int32_t* first = info.pages[static_cast<size_t>(r.first - 1)].count;
    s += (k == 0 ? " " : ", ") + Int(r.first);
    if (r.last == r.first) {
      s += " " + Counters(first);
      continue;
    }
    s += "-" + Int(r.last) + " " + Counters(first) + ".." + Counters(info.pages[static_cast<size_t>(r.last - 1)].count);
  }
  if (runs.size() > kSummaryRuns) s += ", ... (leafinfo -p)";
  return s;
}

void PrintSummary(const FileInfo& info) {
  Line("file:", Run.shownName);
  Line("size:", Int(info.size) + " bytes");
  if (!info.preambleRead) return;
  Line("DVI version:", Int(info.id));
  Line("units:", "num " + Int(info.num) + ", den " + Int(info.den));
  Line("magnification:", Int(info.mag));
  Line("comment:", QuoteBytes(info.comment));
  std::string pages = Int(static_cast<int64_t>(info.pages.size()));
  if (!info.pages.empty())
    pages += ", first " + Counters(info.pages.front().count) + ", last " +
             Counters(info.pages.back().count);
  Line("pages:", pages);
  if (!info.pages.empty()) Line("numbering runs:", RunSummary(info));
  if (info.postRead) {
    Line("max height+depth:", Size(info, info.maxHeight));
    Line("max width:", Size(info, info.maxWidth));
    Line("max stack depth:", Int(info.maxStack));
  } else {
    Line("postamble:", "not found");
  }
  Line("fonts:", Int(static_cast<int64_t>(info.fonts.size())));
  if (info.fonts.empty()) return;
  // the first fonts defined, so that the summary fits a screen; --fonts
  // lists them all
  const size_t shown = std::min(info.fonts.size(), kSummaryFonts);
  Table t{{false, true, true, false, true}, {}};
  t.rows.push_back({"name", "size", "design", "checksum", "pages"});
  for (size_t i = 0; i < shown; ++i) {
    const FontRecord& f = info.fonts[i];
    t.rows.push_back({ShowName(f.name), Size(info, f.scale, info.mag), Size(info, f.design),
                      Hex8(f.checksum), Int(f.pageCount)});
  }
  t.Print("  ");
  if (shown < info.fonts.size())
    std::printf("  ... and %zu more (leafinfo -f)\n", info.fonts.size() - shown);
}

void PrintFonts(const FileInfo& info) {
  Table t{{true, false, true, true, false, true}, {}};
  t.rows.push_back({"font", "name", "scale", "design", "checksum", "first page"});
  for (const FontRecord& f : info.fonts)
    t.rows.push_back({Int(f.number), ShowName(f.name), Size(info, f.scale), Size(info, f.design),
                      Hex8(f.checksum), FirstPage(f)});
  t.Print("");
}

void PrintSelection(const FileInfo& info, const std::vector<size_t>& which) {
  PrintPages(info, which);
  std::printf("%zu of %zu page%s selected\n", which.size(), info.pages.size(),
              info.pages.size() == 1 ? "" : "s");
}

void PrintCheck(const FileInfo& info) {
  for (const Problem& p : info.problems)
    std::printf("%s:%" PRId64 ": %s%s\n", Run.shownName, p.offset, p.note ? "note: " : "",
                p.message.c_str());
  int64_t hidden = info.problemCount - static_cast<int64_t>(info.problems.size());
  if (hidden > 0) std::printf("%s: %" PRId64 " more problems not shown\n", Run.shownName, hidden);
  if (info.readError) {
    // the reason follows on standard error
    std::printf("%s: not checked to its end: a read failed\n", Run.shownName);
  } else if (info.errorCount == 0 && !info.gaveUp) {
    std::printf("%s: valid DVI file\n", Run.shownName);
  } else {
    std::printf("%s: not a valid DVI file (%" PRId64 " error%s)\n", Run.shownName, info.errorCount,
                info.errorCount == 1 ? "" : "s");
  }
}

}  // namespace

std::string QuoteBytes(const std::string& bytes) {
  std::string s = "\"";
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      s += '\\';
      s += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      s += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      s += buf;
    }
  }
  return s + "\"";
}

std::string Points(const FileInfo& info, int64_t units, int32_t mag) {
  if (info.num <= 0 || info.den <= 0) return "";
  // A DVI unit is num/den of 10^-7 m; a point is 25400000/7227 of those.
  long double pt = static_cast<long double>(units) * info.num / info.den * 7227.0L / 25400000.0L *
                   mag / 1000.0L;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.5Lf", pt);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s + "pt";
}

std::vector<dvitk::NumberRun> NumberRuns(const FileInfo& info) {
  std::vector<dvitk::NumberRun> runs;
  for (size_t i = 0; i < info.pages.size(); ++i)
    dvitk::AddPageToRuns(runs, i == 0 ? 0 : info.pages[i - 1].count[0], info.pages[i].count[0]);
  return runs;
}

std::string Counters(const int32_t count[10]) {
  char buf[kCounterTextMax];
  int n = FormatCounters(buf, count);
  return std::string(buf, static_cast<size_t>(n)) + "]";
}

namespace {

void DumpCommand(void* context, int64_t offset, const DviCommand& cmd) {
  DumpState& state = *static_cast<DumpState*>(context);
  char name[kCommandNameMax];
  std::printf("%" PRId64 ": %s", offset, CommandName(*state.format, cmd.opcode, name));
  const CommandLayout& layout = kCommandLayouts[cmd.dviClass];
  for (int i = 0; i < cmd.count; ++i) {
    if (cmd.dviClass == DT_FNTDEF && i == 1)
      std::printf(" %s=%s", layout.names[i], Hex8(static_cast<uint32_t>(cmd.params[i])).c_str());
    else
      std::printf(" %s=%" PRId32, layout.names[i], cmd.params[i]);
  }
  state.openClass = cmd.dviClass;
  switch (state.openClass) {
    case DT_XXX:
    case DT_PRE: std::fputs(" x=\"", stdout); break;
    case DT_FNTDEF: std::fputs(" n=\"", stdout); break;
    default: break;
  }
}

void DumpPayload(void*, const unsigned char* bytes, size_t n) {
  std::string s = QuoteBytes(std::string(reinterpret_cast<const char*>(bytes), n));
  std::fwrite(s.data() + 1, 1, s.size() - 2, stdout);
}

void DumpEnd(void* context) {
  DumpState& state = *static_cast<DumpState*>(context);
  if (state.openClass < 0) return;
  if (state.openClass == DT_XXX || state.openClass == DT_PRE || state.openClass == DT_FNTDEF) std::putchar('"');
  std::putchar('\n');
  state.openClass = -1;
}

void DumpFiller(void*, int64_t offset, int64_t count) {
  std::printf("%" PRId64 ": %" PRId64 " bytes 223\n", offset, count);
}

}  // namespace

ReadHooks DumpHooks(DumpState& state) { return {DumpCommand, DumpPayload, DumpEnd, DumpFiller, &state}; }

void PrintText(const FileInfo& info, const std::vector<size_t>& selected) {
  bool first = true;
  auto section = [&first] {
    if (!first) std::putchar('\n');
    first = false;
  };
  if (Run.dump) first = false;
  if (Run.summary) {
    section();
    PrintSummary(info);
  }
  if (Run.pages) {
    section();
    std::vector<size_t> all(info.pages.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = i;
    PrintPages(info, all);
  }
  if (Run.fonts) {
    section();
    PrintFonts(info);
  }
  if (Run.select) {
    section();
    PrintSelection(info, selected);
  }
  if (Run.check) {
    section();
    PrintCheck(info);
  }
}

}  // namespace leafinfo
