// leafinfo: the JSON output, one document per file on a line of standard
// output.
//
// Strings that come from the file (the comment, font areas and names) may
// hold any byte: each byte is written as the code point of the same value
// (U+0000..U+00FF), escaped \u00XX unless it is printable ASCII, so the
// document is plain ASCII and a reader gets the bytes back by encoding the
// string as ISO 8859-1.

#include <cinttypes>
#include <cstdio>
#include <string>
#include <tuple>
#include <utility>

#include "dviformat.h"
#include "fontdef.h"
#include "leafinfo.h"
#include "pagespec.h"
#include "xdv.h"

namespace leafinfo {
namespace {

// The document's "version": raised whenever a member changes its meaning or
// disappears (not when one is added). docs/leafinfo.schema.json describes it.
constexpr int kJsonVersion = 1;

// A small writer that puts the commas between members and elements.
struct JsonWriter {
  bool needComma = false;

  void Separator() {
    if (needComma) std::putchar(',');
    needComma = false;
  }
  void Key(const char* key) {
    Separator();
    std::printf("\"%s\":", key);
  }
  void Open(char c) {
    Separator();
    std::putchar(c);
  }
  void Close(char c) {
    std::putchar(c);
    needComma = true;
  }
  void Int(int64_t v) {
    Separator();
    std::printf("%" PRId64, v);
    needComma = true;
  }
  void Bool(bool v) {
    Separator();
    std::fputs(v ? "true" : "false", stdout);
    needComma = true;
  }
  void Null() {
    Separator();
    std::fputs("null", stdout);
    needComma = true;
  }
  // Bytes, each as the code point of its value.
  void Bytes(const std::string& s) {
    Separator();
    std::putchar('"');
    for (unsigned char c : s) {
      if (c == '"' || c == '\\')
        std::printf("\\%c", c);
      else if (c >= 0x20 && c < 0x7F)
        std::putchar(c);
      else
        std::printf("\\u%04x", c);
    }
    std::putchar('"');
    needComma = true;
  }
  // A size in points as a number, or null without usable units.
  void Points(const FileInfo& info, int64_t units, int32_t mag = 1000) {
    std::string pt = leafinfo::Points(info, units, mag);
    if (pt.empty()) {
      Null();
      return;
    }
    Separator();
    std::fwrite(pt.data(), 1, pt.size() - 2, stdout);  // without "pt"
    needComma = true;
  }
};

void WriteCounters(JsonWriter& w, const int32_t count[10]) {
  w.Open('[');
  for (int i = 0; i < 10; ++i) w.Int(count[i]);
  w.Close(']');
}

// A numbering run: the positions of its first and last page and their
// counters.
void WriteRun(JsonWriter& w, const FileInfo& info, const dvitk::NumberRun& r) {
  w.Open('{');
  for (const auto& [key, position] : {std::pair{"first", r.first}, std::pair{"last", r.last}}) {
    w.Key(key);
    w.Int(position);
  }
  for (const auto& [key, position] : {std::pair{"firstCounters", r.first}, std::pair{"lastCounters", r.last}}) {
    w.Key(key);
    WriteCounters(w, info.pages[static_cast<size_t>(position - 1)].count);
  }
  w.Close('}');
}

void WritePage(JsonWriter& w, const PageRecord& p, size_t index) {
  w.Open('{');
  w.Key("page");
  w.Int(static_cast<int64_t>(index) + 1);
  w.Key("counters");
  WriteCounters(w, p.count);
  w.Key("offset");
  w.Int(p.offset);
  w.Key("length");
  w.Int(p.length);
  w.Key("fonts");
  w.Open('[');
  for (int32_t k : p.fonts) w.Int(k);
  w.Close(']');
  w.Key("specials");
  w.Int(p.specials);
  w.Key("stackDepth");
  w.Int(p.deepest);
  w.Key("directions");
  w.Int(p.directions);
  w.Key("glyphRuns");
  w.Int(p.glyphRuns);
  w.Key("glyphs");
  w.Int(p.glyphs);
  w.Close('}');
}

// XDV's native font: what its definition says.
void WriteNative(JsonWriter& w, const FontRecord& f) {
  dvitk::NativeFont n;
  dvitk::DecodeNativeFont(f.kind == dvitk::FK_NATIVE5, reinterpret_cast<const unsigned char*>(f.native.data()),
                          f.native.size(), n);
  w.Open('{');
  w.Key("layout");
  w.Int(n.layout5 ? 5 : 6);
  w.Key("name");
  w.Bytes(n.name);
  w.Key("index");
  if (n.layout5) w.Null(); else w.Int(n.index);
  w.Key("family");
  if (n.layout5) w.Bytes(n.family); else w.Null();
  w.Key("style");
  if (n.layout5) w.Bytes(n.style); else w.Null();
  w.Key("flags");
  w.Int(n.flags);
  w.Key("vertical");
  w.Bool(n.flags & dvitk::kXdvFlagVertical);
  for (const auto& [key, has, value] : {std::tuple{"rgba", n.hasRgba, static_cast<int64_t>(n.rgba)},
                                        std::tuple{"extend", n.hasExtend, int64_t{n.extend}},
                                        std::tuple{"slant", n.hasSlant, int64_t{n.slant}},
                                        std::tuple{"embolden", n.hasEmbolden, int64_t{n.embolden}}}) {
    w.Key(key);
    if (has) w.Int(value); else w.Null();
  }
  w.Key("variations");
  w.Open('[');
  for (const auto& [axis, value] : n.variations) {
    w.Open('{');
    w.Key("axis");
    w.Int(axis);
    w.Key("value");
    w.Int(value);
    w.Close('}');
  }
  w.Close(']');
  w.Close('}');
}

void WriteFont(JsonWriter& w, const FileInfo& info, const FontRecord& f) {
  w.Open('{');
  w.Key("font");
  w.Int(f.number);
  w.Key("area");
  w.Bytes(f.name.substr(0, static_cast<size_t>(f.areaLength)));
  w.Key("name");
  w.Bytes(f.name.substr(static_cast<size_t>(f.areaLength)));
  w.Key("checksum");
  w.Int(f.checksum);
  w.Key("scale");
  w.Int(f.scale);
  w.Key("design");
  w.Int(f.design);
  w.Key("scalePt");
  w.Points(info, f.scale);
  w.Key("designPt");
  w.Points(info, f.design);
  w.Key("sizePt");
  w.Points(info, f.scale, info.mag);
  w.Key("offset");
  w.Int(f.offset);
  w.Key("firstPage");
  if (f.firstPage == 0)
    w.Null();
  else
    w.Int(f.firstPage);
  w.Key("pages");
  w.Int(f.pageCount);
  w.Key("native");
  if (f.kind == dvitk::FK_FNTDEF)
    w.Null();
  else
    WriteNative(w, f);
  w.Close('}');
}

}  // namespace

void PrintJson(const FileInfo& info, const std::vector<size_t>& selected) {
  JsonWriter w;
  w.Open('{');
  w.Key("version");
  w.Int(kJsonVersion);
  w.Key("file");
  w.Bytes(Run.shownName);
  w.Key("size");
  w.Int(info.size);
  w.Key("valid");
  w.Bool(info.errorCount == 0 && !info.gaveUp);

  w.Key("preamble");
  if (!info.preambleRead) {
    w.Null();
  } else {
    w.Open('{');
    w.Key("id");
    w.Int(info.id);
    w.Key("num");
    w.Int(info.num);
    w.Key("den");
    w.Int(info.den);
    w.Key("mag");
    w.Int(info.mag);
    w.Key("comment");
    w.Bytes(info.comment);
    w.Close('}');
  }

  w.Key("postamble");
  if (!info.postRead) {
    w.Null();
  } else {
    w.Open('{');
    w.Key("offset");
    w.Int(info.postOffset);
    w.Key("pointer");
    w.Int(info.postPointer);
    w.Key("maxHeight");
    w.Int(info.maxHeight);
    w.Key("maxWidth");
    w.Int(info.maxWidth);
    w.Key("maxStack");
    w.Int(info.maxStack);
    w.Key("totalPages");
    w.Int(info.totalPages);
    w.Close('}');
  }
  w.Key("stackDepth");
  w.Int(info.deepest);

  w.Key("variant");
  w.Open('{');
  w.Key("name");
  w.Bytes(dvitk::IsXdv(*info.format) ? "XDV" : info.directionPages > 0 || info.postPostId == 3 ? "pTeX" : "DVI");
  w.Key("postPostId");
  if (info.postPostRead) w.Int(info.postPostId); else w.Null();
  w.Key("directionPages");
  w.Int(info.directionPages);
  w.Key("glyphRuns");
  w.Int(info.glyphRuns);
  w.Close('}');

  w.Key("pages");
  w.Open('[');
  for (size_t i = 0; i < info.pages.size(); ++i) WritePage(w, info.pages[i], i);
  w.Close(']');

  w.Key("runs");
  w.Open('[');
  for (const dvitk::NumberRun& r : NumberRuns(info)) WriteRun(w, info, r);
  w.Close(']');

  w.Key("fonts");
  w.Open('[');
  for (const FontRecord& f : info.fonts) WriteFont(w, info, f);
  w.Close(']');

  if (Run.select) {
    w.Key("selection");
    w.Open('[');
    for (size_t i : selected) w.Int(static_cast<int64_t>(i) + 1);
    w.Close(']');
  }

  if (Run.check) {
    w.Key("problems");
    w.Open('[');
    for (const Problem& p : info.problems) {
      w.Open('{');
      w.Key("offset");
      w.Int(p.offset);
      w.Key("severity");
      w.Bytes(p.note ? "note" : "error");
      w.Key("message");
      w.Bytes(p.message);
      w.Close('}');
    }
    w.Close(']');
    w.Key("problemsNotShown");
    w.Int(info.problemCount - static_cast<int64_t>(info.problems.size()));
  }
  w.Close('}');
  std::putchar('\n');
}

}  // namespace leafinfo
