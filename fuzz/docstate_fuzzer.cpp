// The document state: specials of any bytes classified, documents of state
// specials (nested or not, short and long, in one to three inputs)
// recorded, and any output of their pages planned. The output the plan
// describes is written out as a document and recorded again: every page of
// it must start in its source page's colour stack and be drawn with its
// source page's paper and background (where the plan does not warn), blank
// pages in front with the first page's; every movable special must be where
// the plan's rules put it; and the bytes the plan counts must be the bytes
// written.
//
// Input: a byte for the number of inputs (1..3); then specials, a byte
// each choosing what to write (and a byte of parameter), 0xFF ending a
// page, 0xFE an input, 0xFD the inputs; then two bytes an output page (the
// input, the page; page 0 of the input's count plus one is a blank page).
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "docstate.h"
#include "fuzz_input.h"
#include "specials.h"

namespace {

using namespace dvitk;

using Doc = std::vector<std::vector<std::string>>;

std::string Colour(uint8_t p) {
  static const char* const colours[] = {"rgb 1 0 0", "rgb 0 1 0", "cmyk 0 1 0 0", "gray 0.5", "gray 0"};
  return colours[p % 5];
}

// A special chosen by `what`, with parameter `p`.
std::string SpecialOf(uint8_t what, uint8_t p, fuzz::Input& in) {
  const std::string n = std::to_string(p % 4);
  switch (what % 24) {
    case 0: return "color push " + Colour(p);
    case 1: return "color pop";
    case 2: return "color " + Colour(p);
    case 3: return "pdf:bc " + Colour(p);
    case 4: return "pdf:ec";
    case 5: return "pdf:sc " + Colour(p);
    case 6: return "papersize=" + n + "00pt,2" + n + "0pt";
    case 7: return "pdf:pagesize width " + n + "0pt";
    case 8: return "pdf:pagesize height " + n + "0pt";
    case 9: return "pdf:pagesize width 1" + n + "pt height 2" + n + "pt";
    case 10: return "landscape";
    case 11: return "background " + Colour(p);
    case 12: return "pdf:bgcolor " + Colour(p);
    case 13: return "!" + n;
    case 14: return "header=" + n + ".pro";
    case 15: return "pdf:docinfo <</K" + n + "(" + std::to_string(p) + ")>>";
    case 16: return "pdf:minorversion " + n;
    case 17: return "pdf:pagesize default";
    case 18: return in.Bytes(p % 80);  // any bytes
    case 19: return "color push rgb " + std::string(300, '0' + p % 2);  // longer than the texts kept by their bytes
    case 20: return "! " + std::string(300 + p % 2, 'x');
    case 21: return " papersize " + n + "0pt,10pt";
    case 22: return "pdf:bgc " + Colour(p);
    default: return "leaf:" + n;
  }
}

struct Recorded {
  InputDocState state;
  std::vector<std::vector<std::pair<int64_t, std::string>>> pages;  // offset, text
  std::map<int64_t, std::string> textAt;
};

int HeaderOf(const std::string& s) { return s.size() < 256 ? 2 : 5; }

void RecordDoc(DocStateTables& t, const Doc& doc, int32_t input, Recorded* r) {
  DocStateRecorder rec;
  StartDocState(rec, t, r->state, input);
  int64_t offset = 15;
  for (const auto& page : doc) {
    DocStateBeginPage(rec);
    offset += 45;
    r->pages.emplace_back();
    for (const std::string& s : page) {
      std::span<const unsigned char> bytes{reinterpret_cast<const unsigned char*>(s.data()), s.size()};
      // The head a walker hands over: at most 256 bytes.
      std::span<const unsigned char> head = bytes.first(std::min<size_t>(bytes.size(), 256));
      const SpecialClass c = ClassifySpecial(head, static_cast<int64_t>(s.size()));
      FUZZ_CHECK(c == ClassifySpecial(bytes, static_cast<int64_t>(s.size())) || s.size() > 256, s);
      FUZZ_CHECK(c.slots == 0 || c.kind == SpecialKind::Paper || c.kind == SpecialKind::Background, s);
      FUZZ_CHECK((c.slots & ~kBackgroundSlots) == 0 || c.kind == SpecialKind::Paper, s);
      FUZZ_CHECK((c.kind == SpecialKind::Other) == (c.op == SpecialOp::None), s);
      const uint64_t hash = DocStateNeedsHash(c) ? HashText(kTextHashStart, bytes) : 0;
      DocStateSpecial(rec, c, offset, HeaderOf(s), static_cast<int64_t>(s.size()), head, hash);
      r->pages.back().push_back({offset, s});
      r->textAt[offset] = s;
      offset += HeaderOf(s) + static_cast<int64_t>(s.size());
    }
    DocStateEndPage(rec);
    offset += 1;
  }
  FinishDocState(rec);
  FUZZ_CHECK(r->state.pages.size() == doc.size() + 1, "pages");
}

// The text of a text id.
std::string Content(const DocStateTables& t, const std::vector<Recorded>& inputs, int32_t id) {
  if (id == kNoText) return "(none)";
  const StateText& st = t.texts[static_cast<size_t>(id)];
  if (st.input < 0 || st.length <= kShortTextMax) return st.bytes;
  return inputs[static_cast<size_t>(st.input)].textAt.at(st.offset);
}

// A colour stack as the list of its entries, bottom first, with a bottom
// "color gray 0" (the reset) read as the empty stack it stands for.
std::vector<std::string> Stack(const DocStateTables& t, const std::vector<Recorded>& inputs, int32_t node) {
  std::vector<std::tuple<int, std::string, std::string>> s;
  for (; node != kEmptyColourStack; node = t.colour[static_cast<size_t>(node)].parent) {
    const ColourNode& n = t.colour[static_cast<size_t>(node)];
    FUZZ_CHECK(n.depth == t.colour[static_cast<size_t>(n.parent)].depth + 1, "depth");
    s.push_back({n.kind, Content(t, inputs, n.opener), Content(t, inputs, n.top)});
  }
  std::reverse(s.begin(), s.end());
  if (!s.empty() && std::get<0>(s[0]) == CN_SET && std::get<1>(s[0]) == "color gray 0") {
    if (std::get<2>(s[0]) == "(none)")
      s.erase(s.begin());
    else
      s[0] = {CN_PDF_BASE, "(none)", std::get<2>(s[0])};
  }
  std::vector<std::string> entries;
  for (const auto& [kind, opener, top] : s) entries.push_back(std::to_string(kind) + " " + opener + " " + top);
  return entries;
}

// The texts of the slots in `mask`.
std::vector<std::string> Slots(const DocStateTables& t, const std::vector<Recorded>& inputs, int32_t state,
                               unsigned mask) {
  std::vector<std::string> texts;
  for (int k = 0; k < kSlotCount; ++k) {
    if (!(mask & (1u << k))) continue;
    const int32_t e = t.slotStates[static_cast<size_t>(state)].entry[k];
    texts.push_back(Content(t, inputs, e < 0 ? kNoText : t.entries[static_cast<size_t>(e)].text));
  }
  return texts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const int count = 1 + in.Byte() % 3;
  std::vector<Doc> docs(1);
  docs.back().emplace_back();
  while (!in.Empty()) {
    const uint8_t what = in.Byte();
    if (what == 0xFD) break;
    if (what == 0xFE) {
      if (static_cast<int>(docs.size()) < count) docs.emplace_back(1);
      continue;
    }
    if (what == 0xFF) {
      if (docs.back().size() < 40) docs.back().emplace_back();
      continue;
    }
    if (docs.back().back().size() < 12) docs.back().back().push_back(SpecialOf(what, in.Byte(), in));
  }

  DocStateTables t;
  InitDocStateTables(t);
  std::vector<Recorded> inputs(docs.size() + 1);
  for (size_t i = 0; i < docs.size(); ++i) RecordDoc(t, docs[i], static_cast<int32_t>(i), &inputs[i]);
  std::vector<PlanInput> plan;
  for (size_t i = 0; i < docs.size(); ++i) plan.push_back({&inputs[i].state, i == 0});
  std::vector<PlanPage> pages;
  while (!in.Empty() && pages.size() < 64) {
    const int32_t input = in.Byte() % static_cast<int32_t>(docs.size());
    const auto n = static_cast<int32_t>(docs[static_cast<size_t>(input)].size());
    const int32_t p = in.Byte() % (n + 1);
    pages.push_back(p == 0 ? PlanPage{0, 0} : PlanPage{input, p});
  }
  const size_t N = pages.size();
  // The documents and the output, for a failure's message.
  auto shown = [&](const std::string& what) {
    std::string s = what + "\n";
    for (size_t i = 0; i < docs.size(); ++i)
      for (size_t p = 0; p < docs[i].size(); ++p) {
        s += "  input " + std::to_string(i) + " page " + std::to_string(p + 1) + ":";
        for (const std::string& x : docs[i][p]) s += " [" + x.substr(0, 40) + "]";
        s += "\n";
      }
    s += "  output:";
    for (const PlanPage& p : pages) s += " " + std::to_string(p.input) + "/" + std::to_string(p.position);
    return s;
  };

  StatePlan sp;
  auto same = [&inputs](int32_t a, const MovableSpecial& ma, int32_t b, const MovableSpecial& mb) {
    return inputs[static_cast<size_t>(a)].textAt.at(ma.offset) == inputs[static_cast<size_t>(b)].textAt.at(mb.offset);
  };
  FUZZ_CHECK(PlanDocState(t, plan, pages, same, INT64_MAX, &sp), "plan");
  if (N == 0) return 0;  // no output: everything left out
  FUZZ_CHECK(sp.start.size() == N + 1 && sp.end.size() == N + 1 && sp.end[N] == static_cast<int32_t>(sp.moved.size()),
             "lists");

  // Write the output as the copy pass does: output page j as two pages,
  // 2j the specials written at its start, 2j+1 the rest, so that reading it
  // back gives the state where the page's own commands begin.
  Doc out(2 * N);
  std::vector<std::vector<std::pair<int32_t, int32_t>>> movedOn(N);  // (input, index) of movable specials written
  StateWalk w;
  StartStateWalk(w, t, plan, pages);
  int64_t written = 0, held = 0;
  bool own = false;
  auto put = [&](size_t j, const std::string& s, int32_t input, int32_t index) {
    out[2 * j + (own ? 1 : 0)].push_back(s);
    written += HeaderOf(s) + static_cast<int64_t>(s.size());
    if (input >= 0) movedOn[j].push_back({input, index});
  };
  auto moved = [&](size_t j, int32_t m, uint8_t slot) {
    const MovedSpecial& x = sp.moved[static_cast<size_t>(m)];
    const Placement& p = sp.placement[static_cast<size_t>(x.input)][static_cast<size_t>(x.index)];
    FUZZ_CHECK(p.page == static_cast<int32_t>(j) && p.slot == slot, "moved list");
    const Recorded& r = inputs[static_cast<size_t>(x.input)];
    put(j, r.textAt.at(r.state.movable[static_cast<size_t>(x.index)].offset), x.input, x.index);
  };
  for (size_t j = 0; j < N; ++j) {
    FUZZ_CHECK(sp.start[j] <= sp.start[j + 1] && sp.end[j] <= sp.end[j + 1], "lists");
    std::vector<int32_t> texts;
    StateWalkPage(w, &texts);
    for (int32_t text : texts) put(j, Content(t, inputs, text), -1, -1);
    for (int32_t m = sp.start[j]; m < sp.start[j + 1]; ++m) moved(j, m, PS_START);
    own = true;
    if (pages[j].position > 0) {
      const Recorded& r = inputs[static_cast<size_t>(pages[j].input)];
      for (const auto& [offset, s] : r.pages[static_cast<size_t>(pages[j].position - 1)]) {
        held += HeaderOf(s) + static_cast<int64_t>(s.size());
        auto it = std::find_if(r.state.movable.begin(), r.state.movable.end(),
                               [at = offset](const MovableSpecial& m) { return m.offset == at; });
        if (it == r.state.movable.end()) {
          put(j, s, -1, -1);
          continue;
        }
        const auto index = static_cast<int32_t>(it - r.state.movable.begin());
        const Placement& p = sp.placement[static_cast<size_t>(pages[j].input)][static_cast<size_t>(index)];
        if (p.page == kContent || (p.page == static_cast<int32_t>(j) && p.slot == PS_IN_PLACE))
          put(j, s, pages[j].input, index);
      }
    }
    for (int32_t m = sp.end[j]; m < sp.end[j + 1]; ++m) moved(j, m, PS_END);
    own = false;
  }
  FUZZ_CHECK(written - held == sp.added - sp.removed, "bytes");

  // Read back, each page is in its source page's state.
  Recorded& back = inputs.back();
  RecordDoc(t, out, static_cast<int32_t>(docs.size()), &back);
  unsigned compared = kPaperSlots | kBackgroundSlots;
  if (sp.warnings & (kWarnPaper | kWarnLandscape)) compared &= ~unsigned{kPaperSlots};
  if (sp.warnings & kWarnBackground) compared &= ~unsigned{kBackgroundSlots};
  size_t first = 0;
  while (first < N && pages[first].position == 0) ++first;
  for (size_t j = 0; j < N; ++j) {
    const PageState& at = back.state.pages[2 * j + 1];
    const PageState& after = back.state.pages[2 * j + 2];
    const std::string where = shown("output page " + std::to_string(j + 1));
    if (pages[j].position == 0) {
      if (j > first || first == N) continue;
      const InputDocState& src = inputs[static_cast<size_t>(pages[first].input)].state;
      const PageState& s = src.pages[static_cast<size_t>(pages[first].position - 1)];
      const PageState& e = src.pages[static_cast<size_t>(pages[first].position)];
      FUZZ_CHECK(Stack(t, inputs, after.colour) == Stack(t, inputs, s.colour), where);
      FUZZ_CHECK(Slots(t, inputs, after.slots, compared) == Slots(t, inputs, e.slots, compared), where);
      continue;
    }
    const InputDocState& src = inputs[static_cast<size_t>(pages[j].input)].state;
    const PageState& s = src.pages[static_cast<size_t>(pages[j].position - 1)];
    const PageState& e = src.pages[static_cast<size_t>(pages[j].position)];
    FUZZ_CHECK(Stack(t, inputs, at.colour) == Stack(t, inputs, s.colour), where);
    FUZZ_CHECK(Stack(t, inputs, after.colour) == Stack(t, inputs, e.colour), where);
    FUZZ_CHECK(Slots(t, inputs, at.slots, compared & ~s.ownSlots) == Slots(t, inputs, s.slots, compared & ~s.ownSlots), where);
    FUZZ_CHECK(Slots(t, inputs, after.slots, compared) == Slots(t, inputs, e.slots, compared), where);
  }

  // Movable specials: once each (or left out, or page content), in order,
  // in time.
  std::map<std::pair<int32_t, int32_t>, size_t> at;
  std::map<std::pair<int32_t, int>, int32_t> last;  // (input, chain) -> last index written
  for (size_t j = 0; j < N; ++j)
    for (auto [input, index] : movedOn[j]) {
      const MovableSpecial& m = inputs[static_cast<size_t>(input)].state.movable[static_cast<size_t>(index)];
      const Placement& p = sp.placement[static_cast<size_t>(input)][static_cast<size_t>(index)];
      if (p.page == kContent) continue;
      FUZZ_CHECK(at.emplace(std::make_pair(input, index), j).second, "written twice");
      const int chain = static_cast<int>(m.kind);
      auto it = last.find({input, chain});
      FUZZ_CHECK(it == last.end() || it->second < index, "order");
      last[{input, chain}] = index;
    }
  for (size_t i = 0; i < docs.size(); ++i) {
    const InputDocState& st = inputs[i].state;
    for (size_t k = 0; k < st.movable.size(); ++k) {
      const MovableSpecial& m = st.movable[k];
      const Placement& p = sp.placement[i][k];
      const bool written = at.count({static_cast<int32_t>(i), static_cast<int32_t>(k)}) > 0;
      FUZZ_CHECK(p.page == kContent || written == (p.page >= 0), "placement");
      FUZZ_CHECK(p.page != kContent || m.kind == SpecialKind::FirstPage, "content");
      FUZZ_CHECK(p.page != kDropped || i > 0, "dropped");
      if (m.kind == SpecialKind::Prologue && written && N > 0) {
        size_t deadline = N;
        for (size_t j = 0; j < N; ++j)
          if (pages[j].input == static_cast<int32_t>(i) && pages[j].position >= m.page) {
            deadline = j;
            break;
          }
        const size_t j = at[{static_cast<int32_t>(i), static_cast<int32_t>(k)}];
        FUZZ_CHECK(j < deadline || (j == deadline && p.slot != PS_END), "in time");
      }
      if (m.kind == SpecialKind::FirstPage && i == 0 && m.page == 1 && N > 0) {
        const bool onFirst = written && at[std::make_pair(0, static_cast<int32_t>(k))] == 0;
        FUZZ_CHECK(onFirst, "first page");
      }
    }
  }
  return 0;
}
