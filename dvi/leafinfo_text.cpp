// leafinfo: the text output (summary, pages, fonts, selection, check) and the
// command dump, all on standard output.

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "dviclass.h"
#include "dvicmd.h"
#include "dviformat.h"
#include "fontdef.h"
#include "leafinfo.h"
#include "pagespec.h"
#include "xdv.h"

using namespace dvitk;

namespace leafinfo {
namespace {

// Font lines in the summary at most.
constexpr size_t kSummaryFonts = 10;

// A font name in a table: escaped as QuoteBytes does, in quotes only when
// it is empty or holds a blank or a quote.
std::string ShowName(const std::string& name) {
  // QuoteBytes always adds the outer quotes; they are stripped again unless the name is empty or
  // holds a blank or a quote. Escapes inside stay either way: "cmr10" becomes cmr10, and a name
  // with byte 0x01 shows as its \x01 escape without quotes.
  std::string q = QuoteBytes(name);
  if (name.empty() || name.find_first_of(" \"") != std::string::npos) return q;
  return q.substr(1, q.size() - 2);
}

std::string Int(int64_t v) { return std::to_string(v); }

// Eight uppercase hex digits with leading zeros, so 0x1A2B gives "00001A2B"; the buffer holds
// those eight plus the terminating nul.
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
    // The first pass takes each column's width as its longest cell in any row, the heading row
    // included. right needs an entry for every column a row holds, since width and right are
    // indexed by the cell's position.
    std::vector<size_t> width(right.size(), 0);
    for (const auto& row : rows)
      for (size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], row[i].size());
    for (const auto& row : rows) {
      std::string line = indent;
      for (size_t i = 0; i < row.size(); ++i) {
        // The last cell gets neither right-side padding nor the two-blank separator. Example with
        // widths 4 and 8 and right {true,false}: the row {"12","[1]"} prints "  12  [1]".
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
  // A page with no font commands shows "-"; otherwise the numbers appear in p.fonts's order, so
  // {0,3} gives "0,3".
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
  // The runs are worked out once so that each row can name its run; RunOfPage's index is 0-based
  // and is shown plus one.
  const std::vector<dvitk::NumberRun> runs = NumberRuns(info);
  // XDV's pages count their glyph commands and glyphs; pTeX's, their dir
  const bool xdv = IsXdv(*info.format), dir = info.directionPages > 0;
  // The alignment covers the seven base columns and then the two glyph columns. The heading row
  // below gets the same optional columns in the same order as every page row, so cells stay under
  // their headings.
  Table t{{true, false, true, true, true, false, true, true, true}, {}};
  t.rows.push_back({"page", "counters", "run", "offset", "length", "fonts", "specials"});
  if (xdv) t.rows.back().insert(t.rows.back().end(), {"glyph runs", "glyphs"});
  if (dir) t.rows.back().push_back("dir");
  for (size_t i : which) {
    const PageRecord& p = info.pages[i];
    // i indexes info.pages from 0; the page column and RunOfPage use the 1-based position.
    const auto position = static_cast<int32_t>(i + 1);
    t.rows.push_back({Int(position), Counters(p.count), Int(dvitk::RunOfPage(runs, position) + 1),
                      Int(p.offset), Int(p.length), FontList(p.fonts), Int(p.specials)});
    if (xdv) t.rows.back().insert(t.rows.back().end(), {Int(p.glyphRuns), Int(p.glyphs)});
    if (dir) t.rows.back().push_back(Int(p.directions));
  }
  t.Print("");
}

// What the file's variant is: "" for plain DVI.
std::string VariantText(const FileInfo& info) {
  // pTeX is recognised by direction commands on any page; failing that, by a post_post id of 3,
  // which counts only when post_post was read. For example, directionPages 1 gives "pTeX,
  // direction commands on 1 page".
  if (IsXdv(*info.format)) return info.format->name;
  if (info.directionPages > 0)
    return "pTeX, direction commands on " + Int(info.directionPages) + " page" + (info.directionPages == 1 ? "" : "s");
  if (info.postPostRead && info.postPostId == 3) return "pTeX, no direction commands";
  return "";
}

// A native font's name, options and face as -f lists them.
NativeFont Decoded(const FontRecord& f) {
  NativeFont n;
  // FK_NATIVE5 picks the layout-5 decoding of the definition bytes kept in f.native.
  DecodeNativeFont(f.kind == FK_NATIVE5, reinterpret_cast<const unsigned char*>(f.native.data()), f.native.size(), n);
  return n;
}

// firstPage 0 stands for a font used on no page, shown as "-".
std::string FirstPage(const FontRecord& f) { return f.firstPage == 0 ? "-" : Int(f.firstPage); }

// A size in points, or the plain number of DVI units when the file has no
// usable units.
std::string Size(const FileInfo& info, int64_t units, int32_t mag = 1000) {
  std::string pt = Points(info, units, mag);
  // Points is empty only when num or den is not positive; the raw unit count keeps the column
  // filled then.
  return pt.empty() ? Int(units) : pt;
}

void Line(const char* label, const std::string& value) {
  // 17 is the length of the longest label, "max height+depth:", so every value starts in the same
  // column.
  std::printf("%-17s %s\n", label, value.c_str());
}

// "3: 1-6 [1]..[6], 7-26 [1]..[20], 27-29 [1]..[3]", the first
// kSummaryRuns runs only.
std::string RunSummary(const FileInfo& info) {
  const std::vector<dvitk::NumberRun> runs = NumberRuns(info);
  // The count is of all runs, even when only the first kSummaryRuns are listed. A one-page run
  // shows its position and counters once, as "5 [3]".
  std::string s = Int(static_cast<int64_t>(runs.size())) + ":";
  for (size_t k = 0; k < runs.size() && k < kSummaryRuns; ++k) {
    const dvitk::NumberRun& r = runs[k];
    // r.first and r.last are 1-based page positions, hence the minus one when indexing pages.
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
  // Without a preamble, only the file's name and size are printed.
  if (!info.preambleRead) return;
  Line("DVI version:", Int(info.id));
  if (const std::string v = VariantText(info); !v.empty()) Line("variant:", v);
  Line("units:", "num " + Int(info.num) + ", den " + Int(info.den));
  Line("magnification:", Int(info.mag));
  Line("comment:", QuoteBytes(info.comment));
  std::string pages = Int(static_cast<int64_t>(info.pages.size()));
  if (!info.pages.empty())
    pages += ", first " + Counters(info.pages.front().count) + ", last " +
             Counters(info.pages.back().count);
  Line("pages:", pages);
  if (!info.pages.empty()) Line("numbering runs:", RunSummary(info));
  // The maxima come from the postamble, so without one they are replaced by the "not found" line.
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
    const bool native = f.kind != FK_FNTDEF;
    // Sizes here are at the file's magnification; design size and checksum are "-" for native
    // fonts, whose definitions are not fnt_def commands.
    t.rows.push_back({ShowName(f.name), Size(info, f.scale, info.mag), native ? "-" : Size(info, f.design),
                      native ? "-" : Hex8(f.checksum), Int(f.pageCount)});
  }
  t.Print("  ");
  if (shown < info.fonts.size())
    std::printf("  ... and %zu more (leafinfo -f)\n", info.fonts.size() - shown);
}

void PrintFonts(const FileInfo& info) {
  Table t{{true, false, true, true, false, true}, {}};
  t.rows.push_back({"font", "name", "scale", "design", "checksum", "first page"});
  // natives records whether any font is native, so the second table and its heading are printed
  // only then.
  bool natives = false;
  for (const FontRecord& f : info.fonts) {
    const bool native = f.kind != FK_FNTDEF;
    natives = natives || native;
    t.rows.push_back({Int(f.number), ShowName(f.name), Size(info, f.scale), native ? "-" : Size(info, f.design),
                      native ? "-" : Hex8(f.checksum), FirstPage(f)});
  }
  t.Print("");
  if (!natives) return;
  // XDV's native fonts: the face in the file (XDV 5: family and style) and
  // the options their definitions give
  std::puts("\nnative fonts:");
  Table n{{true, false, false, true, false}, {}};
  n.rows.push_back({"font", "name", "face", "size", "options"});
  for (const FontRecord& f : info.fonts) {
    if (f.kind == FK_FNTDEF) continue;
    const NativeFont d = Decoded(f);
    // A layout-5 definition names its face by family and style; otherwise the face index is shown.
    const std::string face = d.layout5 ? ShowName(d.family) + " " + ShowName(d.style) : Int(d.index);
    const std::string options = NativeFontOptions(d);
    n.rows.push_back({Int(f.number), ShowName(d.name), face, Size(info, d.size), options.empty() ? "-" : options});
  }
  n.Print("  ");
}

void PrintSelection(const FileInfo& info, const std::vector<size_t>& which) {
  PrintPages(info, which);
  std::printf("%zu of %zu page%s selected\n", which.size(), info.pages.size(),
              info.pages.size() == 1 ? "" : "s");
}

void PrintCheck(const FileInfo& info) {
  // Each problem is printed as name:offset: message, with notes marked so they are not taken for
  // errors.
  for (const Problem& p : info.problems)
    std::printf("%s:%" PRId64 ": %s%s\n", Run.shownName, p.offset, p.note ? "note: " : "",
                p.message.c_str());
  // problemCount counts every problem found, while problems holds only those kept; the difference
  // is reported as a count.
  int64_t hidden = info.problemCount - static_cast<int64_t>(info.problems.size());
  if (hidden > 0) std::printf("%s: %" PRId64 " more problems not shown\n", Run.shownName, hidden);
  // A failed read is reported ahead of any verdict, since the checks did not reach the end of the
  // file.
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

// Example: the bytes a"b followed by 0x0A give "a\"b\x0A", quotes included.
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
  // An empty result tells callers that no unit conversion exists; Size and JsonWriter::Points fall
  // back on it.
  if (info.num <= 0 || info.den <= 0) return "";
  // A DVI unit is num/den of 10^-7 m; a point is 25400000/7227 of those.
  long double pt = static_cast<long double>(units) * info.num / info.den * 7227.0L / 25400000.0L *
                   mag / 1000.0L;
  char buf[64];
  // The value is rounded to five decimals, then trailing zeros and a bare point are dropped, so
  // 12.50000 becomes 12.5. A tiny negative value rounds to "-0" and is shown as 0.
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
  // n is the length FormatCounters reports for what it wrote into buf; the closing bracket is
  // appended here.
  int n = FormatCounters(buf, count);
  return std::string(buf, static_cast<size_t>(n)) + "]";
}

namespace {

// Text in double quotes: UTF-8 as it is, but " and \ escaped and control
// characters as \xNN.
std::string QuoteText(const std::string& text) {
  std::string s = "\"";
  // Bytes of 0x80 and above pass through so UTF-8 text stays readable; ASCII bytes get
  // QuoteBytes's escapes without its quotes.
  for (unsigned char c : text) {
    if (c >= 0x80) {
      s += static_cast<char>(c);
      continue;
    }
    const std::string q = QuoteBytes(std::string(1, static_cast<char>(c)));
    s += q.substr(1, q.size() - 2);
  }
  return s + "\"";
}

bool IsXdvClass(int c) {
  // For these classes the command's bytes are gathered into body and decoded at its end by
  // DumpXdv, instead of being printed as they arrive.
  return c == DT_NATIVEFONT || c == DT_NATIVEFONT5 || c == DT_GLYPHS || c == DT_TEXTGLYPHS || c == DT_GLYPHSTRING ||
         c == DT_PIC;
}

void DumpCommand(void* context, int64_t offset, const DviCommand& cmd) {
  // This opens the command's line with its offset, name and parameters; the second parameter of a
  // font definition is written as eight hex digits. For specials, the preamble and font
  // definitions it also opens a quoted string that DumpPayload fills and DumpEnd closes.
  DumpState& state = *static_cast<DumpState*>(context);
  char name[kCommandNameMax];
  std::printf("%" PRId64 ": %s", offset, CommandName(*state.info->format, cmd.opcode, name));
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
  // Clearing body for every command keeps an earlier XDV command's bytes out of this one's
  // decoding.
  state.body.clear();
  if (IsXdvClass(state.openClass)) {
    // the fixed part again, for decoding at the end
    const OpcodeInfo& op = state.info->format->opcodes[cmd.opcode];
    state.body.assign(1, static_cast<char>(cmd.opcode));
    for (int i = 0; i < layout.count; ++i) {
      // Each parameter is written back big-endian in its argument kind's width, with AK_FAMILY
      // taking the width of the opcode's own kind. A 4-byte 0x01020304 goes in as 01 02 03 04,
      // with shifts 24, 16, 8 and 0.
      const int kind = layout.kinds[i] == AK_FAMILY ? op.kind : layout.kinds[i];
      for (int shift = 8 * (ArgKindWidth(kind) - 1); shift >= 0; shift -= 8)
        state.body += static_cast<char>(static_cast<uint32_t>(cmd.params[i]) >> shift);
    }
  }
}

void DumpPayload(void* context, const unsigned char* bytes, size_t n) {
  DumpState& state = *static_cast<DumpState*>(context);
  if (IsXdvClass(state.openClass)) {
    state.body.append(reinterpret_cast<const char*>(bytes), n);
    return;
  }
  // The quotes are dropped because DumpCommand printed the opening one and DumpEnd prints the
  // closing one, so a payload arriving in several pieces still forms one string.
  std::string s = QuoteBytes(std::string(reinterpret_cast<const char*>(bytes), n));
  std::fwrite(s.data() + 1, 1, s.size() - 2, stdout);
}

// An XDV command decoded: a native font's names and options, a glyph
// command's text and glyphs, a picture's path.
void DumpXdv(const DumpState& state) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(state.body.data());
  const size_t n = state.body.size();
  switch (state.openClass) {
    case DT_NATIVEFONT:
    case DT_NATIVEFONT5: {
      NativeFont f;
      // The definition is decoded starting five bytes into body, after the opcode byte and the
      // next four rebuilt by DumpCommand; a shorter body adds nothing to the line.
      if (n < 5 || !DecodeNativeFont(state.openClass == DT_NATIVEFONT5, bytes + 5, n - 5, f)) return;
      std::printf(" name=%s", QuoteBytes(f.name).c_str());
      if (f.layout5)
        std::printf(" family=%s style=%s", QuoteBytes(f.family).c_str(), QuoteBytes(f.style).c_str());
      else
        std::printf(" index=%" PRIu32, f.index);
      if (const std::string options = NativeFontOptions(f); !options.empty()) std::printf(" %s", options.c_str());
      return;
    }
    case DT_GLYPHS:
    case DT_TEXTGLYPHS:
    case DT_GLYPHSTRING: {
      GlyphRun g;
      // a command cut short by the end of the file shows its fixed part only
      if (!DecodeGlyphRun(state.openClass, bytes, n, g, true)) return;
      if (g.hasText) std::printf(" text=%s w=%" PRId32 " n=%d", QuoteText(g.text).c_str(), g.advance, g.count);
      // the glyphs: id@x,y (a glyph string's at x alone)
      std::fputs(" glyphs=", stdout);
      for (size_t i = 0; i < g.glyphs.size(); ++i) {
        const Glyph& glyph = g.glyphs[i];
        if (state.openClass == DT_GLYPHSTRING)
          std::printf("%s%u@%" PRId32, i ? "," : "", unsigned{glyph.id}, glyph.x);
        else
          std::printf("%s%u@%" PRId32 ",%" PRId32, i ? "," : "", unsigned{glyph.id}, glyph.x, glyph.y);
      }
      return;
    }
    case DT_PIC:
      // The path is what follows the first 30 bytes of body; a shorter body prints no path.
      if (n >= 30) std::printf(" path=%s", QuoteBytes(state.body.substr(30)).c_str());
      return;
    default: return;
  }
}

void DumpEnd(void* context) {
  DumpState& state = *static_cast<DumpState*>(context);
  // With no line open nothing is printed, so a repeated end does not emit a stray newline.
  if (state.openClass < 0) return;
  if (state.openClass == DT_XXX || state.openClass == DT_PRE || state.openClass == DT_FNTDEF) std::putchar('"');
  if (IsXdvClass(state.openClass)) DumpXdv(state);
  std::putchar('\n');
  // Resetting openClass marks the line as closed for the next command.
  state.openClass = -1;
}

void DumpFiller(void*, int64_t offset, int64_t count) {
  // A stretch of filler is printed as one line with its byte count rather than one line per byte.
  std::printf("%" PRId64 ": %" PRId64 " bytes 223\n", offset, count);
}

}  // namespace

// state is the hooks' context pointer, so it must outlive the read that calls them.
ReadHooks DumpHooks(DumpState& state) { return {DumpCommand, DumpPayload, DumpEnd, DumpFiller, &state}; }

void PrintText(const FileInfo& info, const std::vector<size_t>& selected) {
  bool first = true;
  auto section = [&first] {
    if (!first) std::putchar('\n');
    first = false;
  };
  // A dump comes before these sections, so even the first section is separated from it by a blank
  // line.
  if (Run.dump) first = false;
  if (Run.summary) {
    section();
    PrintSummary(info);
  }
  if (Run.pages) {
    section();
    // -p lists every page, so the indexes run from 0 to the page count minus one.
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
