// The document state of DVI pages, and the plan that carries it.

#include "docstate.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace dvitk {
namespace {

// A text's id is its index in t.texts; ids are only appended, so an id stays valid for the tables'
// life.
int32_t AddText(DocStateTables& t, StateText text) {
  t.texts.push_back(std::move(text));
  return static_cast<int32_t>(t.texts.size() - 1);
}

// Registers a built-in text and also enters it in shortTexts, so a special later read with the
// same bytes gets this id rather than a new one.
int32_t MadeText(DocStateTables& t, const char* s) {
  StateText text;
  text.length = static_cast<int64_t>(std::strlen(s));
  text.bytes = s;
  const int32_t id = AddText(t, text);
  t.shortTexts.emplace(text.bytes, id);
  return id;
}

// The id of a special's text: one for every short text, one for each
// occurrence of a longer one.
int32_t TextOf(DocStateRecorder& r, int64_t offset, int header, int64_t length,
               std::span<const unsigned char> head) {
  DocStateTables& t = *r.tables;
  StateText text{r.input, offset, header, length, {}};
  // Shared by bytes only when the whole text is in head; a short text whose head is cut off takes
  // the per-occurrence path. For example, a page's "color gray 0" special resolves to
  // kTextColourReset.
  if (length <= kShortTextMax && static_cast<uint64_t>(length) <= head.size()) {
    std::string bytes(reinterpret_cast<const char*>(head.data()), static_cast<size_t>(length));
    auto found = t.shortTexts.find(bytes);
    if (found != t.shortTexts.end()) return found->second;
    text.bytes = bytes;
    const int32_t id = AddText(t, std::move(text));
    t.shortTexts.emplace(std::move(bytes), id);
    return id;
  }
  // Long texts are never merged, so two equal long texts at different offsets get different ids
  // and compare as different.
  return AddText(t, std::move(text));
}

// One node per (parent, opener, top, kind): the same stack reached twice gets the same id, which
// lets RestateColour compare stacks by id. The parent must already be a node; depth is one more
// than the parent's.
int32_t ColourNodeOf(DocStateTables& t, int32_t parent, uint8_t kind, int32_t opener, int32_t top) {
  auto key = std::make_tuple(parent, opener, top, kind);
  auto found = t.colourIndex.find(key);
  if (found != t.colourIndex.end()) return found->second;
  ColourNode n;
  n.parent = parent;
  n.depth = t.colour[static_cast<size_t>(parent)].depth + 1;
  n.opener = opener;
  n.top = top;
  n.kind = kind;
  t.colour.push_back(n);
  const int32_t id = static_cast<int32_t>(t.colour.size() - 1);
  t.colourIndex.emplace(key, id);
  return id;
}

int32_t CurrentSlots(DocStateRecorder& r) {
  // A new snapshot is made only after a slot changed, so pages with no paper or background special
  // share the previous slot state id. Equal slot contents reached along different paths still get
  // different ids.
  if (r.slotsChanged) {
    SlotState s;
    std::copy(r.slot, r.slot + kSlotCount, s.entry);
    r.tables->slotStates.push_back(s);
    r.slotState = static_cast<int32_t>(r.tables->slotStates.size() - 1);
    r.slotsChanged = false;
  }
  return r.slotState;
}

}  // namespace

void InitDocStateTables(DocStateTables& tables) {
  // The order of these steps fixes the constants: the three made texts get ids 0, 1 and 2, colour
  // node 0 is the empty stack and slot state 0 has every slot unset.
  tables = DocStateTables{};
  MadeText(tables, "color pop");     // kTextColourPop
  MadeText(tables, "pdf:ec");        // kTextPdfColourPop
  MadeText(tables, "color gray 0");  // kTextColourReset
  tables.colour.push_back(ColourNode{});
  SlotState none;
  std::fill(none.entry, none.entry + kSlotCount, -1);
  tables.slotStates.push_back(none);
}

int64_t TextCommandBytes(const DocStateTables& tables, int32_t text) {
  const int64_t length = tables.texts[static_cast<size_t>(text)].length;
  // xxx1 takes an opcode byte and a one-byte length, and xxx4 takes an opcode byte and a four-byte
  // length. So "pdf:ec" (6 bytes) costs 8, and a 300-byte text costs 305.
  return (length < 256 ? 2 : 5) + length;
}

uint64_t HashText(uint64_t h, std::span<const unsigned char> bytes) {
  // FNV-1a over 64 bits, with the offset basis in kTextHashStart. Feeding pieces in turn gives the
  // same hash as feeding their concatenation.
  for (unsigned char b : bytes) {
    h ^= b;
    h *= 1099511628211ull;
  }
  return h;
}

// ---------------------------------------------------------------------------
// Recording
// ---------------------------------------------------------------------------

void StartDocState(DocStateRecorder& r, DocStateTables& tables, InputDocState& state, int32_t input) {
  // The recorder starts with every slot unset, slot state kNoSlots and slotsChanged false, so
  // pages before any paper special share slot state 0.
  r = DocStateRecorder{};
  r.tables = &tables;
  r.state = &state;
  r.input = input;
  std::fill(r.slot, r.slot + kSlotCount, -1);
  state = InputDocState{};
}

void DocStateBeginPage(DocStateRecorder& r) {
  r.inPage = true;
  ++r.page;
  r.own = 0;
  // Taken at the bop, before the page's own specials, so pages[k] is the state page k+1 is drawn
  // in. ownSlots is filled in at the eop.
  r.state->pages.push_back({r.colour, CurrentSlots(r), 0});
  r.state->deepestColourAtBop =
      std::max(r.state->deepestColourAtBop, r.tables->colour[static_cast<size_t>(r.colour)].depth);
}

void DocStateEndPage(DocStateRecorder& r) {
  // An eop without an open page changes nothing.
  if (!r.inPage) return;
  r.inPage = false;
  r.state->pages.back().ownSlots = r.own;
}

void FinishDocState(DocStateRecorder& r) {
  DocStateEndPage(r);
  // The extra entry is the state after the last page. StateOf reads it as the `after` state of the
  // last page, so pages.size() is the page count plus one.
  r.state->pages.push_back({r.colour, CurrentSlots(r), 0});
}

bool DocStateNeedsHash(const SpecialClass& c) {
  // These are exactly the kinds DocStateSpecial records as movable; their hashes let PlanDocState
  // find prologue duplicates.
  return c.kind == SpecialKind::Prologue || c.kind == SpecialKind::DocInfo || c.kind == SpecialKind::FirstPage;
}

void DocStateSpecial(DocStateRecorder& r, const SpecialClass& c, int64_t offset, int header, int64_t length,
                     std::span<const unsigned char> head, uint64_t hash) {
  // Specials between pages are ignored.
  if (!r.inPage) return;
  DocStateTables& t = *r.tables;
  switch (c.kind) {
    case SpecialKind::Colour: {
      // Copied before r.colour changes, because a pop and a pdf:scolor need the current node's
      // parent and fields.
      const ColourNode now = t.colour[static_cast<size_t>(r.colour)];
      switch (c.op) {
        case SpecialOp::ColourPush:
        case SpecialOp::PdfColourPush:
          // A push makes a child of the current stack, with this special as the opener of the new
          // top entry.
          r.colour = ColourNodeOf(t, r.colour, c.op == SpecialOp::ColourPush ? CN_PUSH : CN_PDF_PUSH,
                                  TextOf(r, offset, header, length, head), kNoText);
          break;
        case SpecialOp::ColourPop:
        case SpecialOp::PdfColourPop:
          // A pop of the empty stack leaves it as it is and is only counted.
          if (r.colour == kEmptyColourStack)
            ++r.state->colourPopsOnEmpty;
          else
            r.colour = now.parent;
          break;
        case SpecialOp::ColourSet:
          // "color SPEC" discards the current stack: its node always sits directly on the root,
          // whatever was pushed before.
          r.colour = ColourNodeOf(t, kEmptyColourStack, CN_SET, TextOf(r, offset, header, length, head), kNoText);
          break;
        case SpecialOp::PdfColourSetTop: {
          const int32_t text = TextOf(r, offset, header, length, head);
          // pdf:scolor replaces the top entry. On an empty stack it makes a base node with no
          // opener; otherwise it makes a sibling with the same parent, kind and opener but a new
          // top, so the depth does not change.
          r.colour = r.colour == kEmptyColourStack
                         ? ColourNodeOf(t, kEmptyColourStack, CN_PDF_BASE, kNoText, text)
                         : ColourNodeOf(t, now.parent, now.kind, now.opener, text);
          break;
        }
        default: break;
      }
      return;
    }
    case SpecialKind::Background:
    case SpecialKind::Paper: {
      // A special that sets no slot leaves no entry.
      if (c.slots == 0) return;
      t.entries.push_back({TextOf(r, offset, header, length, head), r.input, offset, c.slots});
      const int32_t entry = static_cast<int32_t>(t.entries.size() - 1);
      // Each slot it sets now points to this entry, so the last special on a page wins.
      for (int k = 0; k < kSlotCount; ++k)
        if (c.slots & (1u << k)) r.slot[k] = entry;
      r.slotsChanged = true;
      // own collects the slots this page's specials set; the plan does not restate those for the
      // page.
      r.own |= c.slots;
      return;
    }
    case SpecialKind::Prologue:
    case SpecialKind::DocInfo:
    case SpecialKind::FirstPage:
      // Kept in file order with the current page number; PlanDocState relies on this order to
      // search by page.
      r.state->movable.push_back(
          {offset, length, hash, r.page, static_cast<uint8_t>(header), c.kind, c.op});
      return;
    default: return;
  }
}

// ---------------------------------------------------------------------------
// The state specials of each output page
// ---------------------------------------------------------------------------

namespace {

const ColourNode& Node(const DocStateTables& t, int32_t id) { return t.colour[static_cast<size_t>(id)]; }

void EmitColourEntry(const ColourNode& n, std::vector<int32_t>* texts) {
  // A pushed entry is written as its opener and then its last pdf:scolor. A PDF base entry has
  // only the scolor.
  if (n.opener != kNoText) texts->push_back(n.opener);
  if (n.top != kNoText) texts->push_back(n.top);
}

// Pushes the entries from just above `from` (an ancestor of `to`) up to `to`.
void EmitColourPath(const DocStateTables& t, int32_t from, int32_t to, std::vector<int32_t>* texts) {
  std::vector<int32_t> path;
  // Collects the nodes from `to` up to `from` and then writes them bottom-up. `from` must be an
  // ancestor of `to` (or `to` itself).
  for (int32_t n = to; n != from; n = Node(t, n).parent) path.push_back(n);
  for (auto it = path.rbegin(); it != path.rend(); ++it) EmitColourEntry(Node(t, *it), texts);
}

// Brings colour stack `from` to `to`.
void RestateColour(const DocStateTables& t, int32_t from, int32_t to, std::vector<int32_t>* texts) {
  // Equal ids mean equal stacks, because ColourNodeOf merges nodes.
  if (from == to) return;
  int32_t a = from, b = to;
  while (Node(t, a).depth > Node(t, b).depth) a = Node(t, a).parent;
  while (Node(t, b).depth > Node(t, a).depth) b = Node(t, b).parent;
  while (a != b) {
    a = Node(t, a).parent;
    b = Node(t, b).parent;
  }
  const int32_t common = a;
  bool reset = false;
  // Pops cannot go below a "color SPEC" or a base colour, so meeting one on the way down forces a
  // full reset.
  for (int32_t n = from; n != common; n = Node(t, n).parent)
    if (Node(t, n).kind == CN_SET || Node(t, n).kind == CN_PDF_BASE) reset = true;
  if (!reset) {
    for (int32_t n = from; n != common; n = Node(t, n).parent)
      texts->push_back(Node(t, n).kind == CN_PDF_PUSH ? kTextPdfColourPop : kTextColourPop);
    EmitColourPath(t, common, to, texts);
    return;
  }
  // Popping would pass a "color SPEC" or the base colour: set the stack
  // afresh, with the bottom entry of `to` when it is a "color SPEC".
  int32_t bottom = to;
  while (bottom != kEmptyColourStack && Node(t, bottom).parent != kEmptyColourStack) bottom = Node(t, bottom).parent;
  // If `to` starts with a "color SPEC", writing it empties the stack by itself. Otherwise "color
  // gray 0" does that first; an empty `to` gets only the reset.
  if (bottom == kEmptyColourStack || Node(t, bottom).kind != CN_SET) texts->push_back(kTextColourReset);
  EmitColourPath(t, kEmptyColourStack, to, texts);
}

int32_t TextOfEntry(const DocStateTables& t, int32_t entry) {
  // Unset slots map to kNoText, so two unset slots compare equal.
  return entry < 0 ? kNoText : t.entries[static_cast<size_t>(entry)].text;
}

uint32_t WarningOfSlot(int k) {
  const uint8_t bit = static_cast<uint8_t>(1u << k);
  // The tests run in a fixed order: landscape first, then background, and any other slot counts as
  // paper.
  if (bit & kSlotLandscape) return kWarnLandscape;
  if (bit & kBackgroundSlots) return kWarnBackground;
  return kWarnPaper;
}

// Brings the slots not in `own` from state `from` to state `to` with the
// entries of `to`, in their order in its input.
void RestateSlots(const DocStateTables& t, int32_t from, int32_t to, uint8_t own, std::vector<int32_t>* texts,
                  uint32_t* warnings) {
  if (from == to) return;
  // An entry can set several slots, so writing one entry to fix a slot may change another. Each
  // round recomputes what the output would hold with the chosen entries and adds entries for the
  // slots still wrong. Each round that continues adds a new entry, and there are at most
  // kSlotCount + 1 rounds.
  const SlotState& have = t.slotStates[static_cast<size_t>(from)];
  const SlotState& want = t.slotStates[static_cast<size_t>(to)];
  std::vector<int32_t> chosen;  // entries of `to`
  uint8_t givenUp = 0;
  for (int round = 0; round <= kSlotCount; ++round) {
    int32_t result[kSlotCount];
    // The round starts from what the output holds now.
    for (int k = 0; k < kSlotCount; ++k) result[k] = TextOfEntry(t, have.entry[k]);
    // The chosen entries are applied in input order, later ones overriding, as the drivers read
    // them. Comparison is by text id, so an entry with the same short text counts as the same.
    for (int32_t e : chosen)
      for (int k = 0; k < kSlotCount; ++k)
        if (t.entries[static_cast<size_t>(e)].slots & (1u << k)) result[k] = t.entries[static_cast<size_t>(e)].text;
    bool added = false;
    for (int k = 0; k < kSlotCount; ++k) {
      const uint8_t bit = static_cast<uint8_t>(1u << k);
      if ((own & bit) || (givenUp & bit) || result[k] == TextOfEntry(t, want.entry[k])) continue;
      // The output holds a setting the source page never had, and no special can undo it. The slot
      // is given up and its warning raised once.
      if (want.entry[k] < 0) {
        givenUp |= bit;
        *warnings |= WarningOfSlot(k);
      } else if (std::find(chosen.begin(), chosen.end(), want.entry[k]) == chosen.end()) {
        chosen.push_back(want.entry[k]);
        // Kept sorted by offset so that they are written in the order they have in their input.
        std::sort(chosen.begin(), chosen.end(), [&t](int32_t x, int32_t y) {
          return t.entries[static_cast<size_t>(x)].offset < t.entries[static_cast<size_t>(y)].offset;
        });
        added = true;
      }
    }
    // Stops once a round adds nothing: every slot that is neither owned nor given up then matches.
    if (!added) break;
  }
  for (int32_t e : chosen) texts->push_back(t.entries[static_cast<size_t>(e)].text);
}

const PageState& StateOf(std::span<const PlanInput> inputs, int32_t input, int32_t index) {
  // Index position - 1 is the page's bop state; index position is the state after it, which is the
  // next page's bop state or the end state.
  return inputs[static_cast<size_t>(input)].state->pages[static_cast<size_t>(index)];
}

}  // namespace

void StartStateWalk(StateWalk& w, const DocStateTables& tables, std::span<const PlanInput> inputs,
                    std::span<const PlanPage> pages) {
  w = StateWalk{};
  w.tables = &tables;
  w.inputs = inputs;
  w.pages = pages;
  while (w.firstPage < pages.size() && pages[w.firstPage].position == 0) ++w.firstPage;
}

void StateWalkPage(StateWalk& w, std::vector<int32_t>* texts) {
  // Must be called once per output page, in order, after StartStateWalk.
  const size_t j = w.next++;
  const DocStateTables& t = *w.tables;
  const PlanPage p = w.pages[j];
  if (p.position == 0) {
    // A blank page before the first page takes the state that page is drawn
    // in; any other keeps the state it finds.
    if (j > w.firstPage || w.firstPage == w.pages.size()) return;
    const PlanPage first = w.pages[w.firstPage];
    const PageState& at = StateOf(w.inputs, first.input, first.position - 1);
    const PageState& after = StateOf(w.inputs, first.input, first.position);
    // The blank page takes the first page's slots after that page's own specials, with none
    // treated as owned, because those specials apply to the whole page. When the first page itself
    // comes, its slots not owned already match, so nothing more is written for them.
    RestateSlots(t, w.slots, after.slots, 0, texts, &w.warnings);
    RestateColour(t, w.colour, at.colour, texts);
    w.slots = after.slots;
    w.colour = at.colour;
    return;
  }
  const PageState& at = StateOf(w.inputs, p.input, p.position - 1);
  const PageState& after = StateOf(w.inputs, p.input, p.position);
  // Slots the page sets itself are skipped, and its own specials take effect when the page is
  // copied.
  RestateSlots(t, w.slots, at.slots, at.ownSlots, texts, &w.warnings);
  RestateColour(t, w.colour, at.colour, texts);
  // The page's own specials run in the output, so its state afterwards is the source's state after
  // the page.
  w.slots = after.slots;
  w.colour = after.colour;
}

// ---------------------------------------------------------------------------
// Movable specials
// ---------------------------------------------------------------------------

namespace {

// Marks no deadline, and a cursor with no later special yet.
constexpr int32_t kNever = INT32_MAX;

// A position in the output: page, slot, and the special's place among its
// kind's specials of its input.
struct Spot {
  int32_t page;
  int32_t slot;
  int32_t order;
  // Compared by page, then slot (PS_START < PS_IN_PLACE < PS_END), then order, so specials that
  // share a page and slot keep their chain order.
  auto operator<=>(const Spot&) const = default;
};

// Where an input's pages are in the output.
struct InputPages {
  std::vector<int32_t> outputs;  // output pages holding its pages, ascending
  // For its page p (from 1): the output pages holding it, ascending:
  // byPage[first[p-1] .. first[p]).
  std::vector<int32_t> first;
  std::vector<int32_t> byPage;
  // deadline[p-1]: the first output page whose source is at or after page p.
  std::vector<int32_t> deadline;
};

// A counting sort of the input's output pages by source page. For example, output pages 0, 1 and 2
// holding pages 2, 1 and 2 give first = [0, 1, 3], byPage = [1, 0, 2] and deadline = [0, 0].
InputPages PagesOf(std::span<const PlanPage> pages, int32_t input, int32_t pageCount) {
  InputPages ip;
  ip.first.assign(static_cast<size_t>(pageCount) + 1, 0);
  for (size_t j = 0; j < pages.size(); ++j)
    if (pages[j].input == input && pages[j].position > 0 && pages[j].position <= pageCount) {
      ip.outputs.push_back(static_cast<int32_t>(j));
      ++ip.first[static_cast<size_t>(pages[j].position)];
    }
  for (size_t p = 1; p < ip.first.size(); ++p) ip.first[p] += ip.first[p - 1];
  ip.byPage.resize(ip.outputs.size());
  // fill starts at each page's first slot; outputs is ascending, so each page's list comes out
  // ascending.
  std::vector<int32_t> fill(ip.first.begin(), ip.first.end() - 1);
  for (int32_t j : ip.outputs)
    ip.byPage[static_cast<size_t>(fill[static_cast<size_t>(pages[static_cast<size_t>(j)].position - 1)]++)] = j;
  ip.deadline.assign(static_cast<size_t>(pageCount), kNever);
  int32_t soonest = kNever;
  // Walks backwards, so soonest is the earliest output page among all source pages at or after p.
  for (int32_t p = pageCount; p >= 1; --p) {
    const int32_t at = ip.first[static_cast<size_t>(p - 1)];
    if (at < ip.first[static_cast<size_t>(p)]) soonest = std::min(soonest, ip.byPage[static_cast<size_t>(at)]);
    ip.deadline[static_cast<size_t>(p - 1)] = soonest;
  }
  return ip;
}

bool Taken(const InputPages& ip, int32_t page) {
  // True when source page `page` appears in the output at least once; false for pages out of
  // range.
  return page >= 1 && static_cast<size_t>(page) < ip.first.size() &&
         ip.first[static_cast<size_t>(page - 1)] < ip.first[static_cast<size_t>(page)];
}

// Places one chain of an input's movable specials (`chain`: indexes into
// its specials, in file order), each as late as its order and its deadline
// allow, in its own page where it can stay there.
void PlaceChain(std::span<const PlanPage> pages, int32_t input, const InputDocState& state, const InputPages& ip,
                const std::vector<int32_t>& chain, bool firstPageAllowed,
                const std::function<int32_t(const MovableSpecial&)>& deadlineOf, std::vector<Placement>& out) {
  // The chain is placed from its last special to its first. cursor is the spot of the special
  // after the current one, and each spot must be strictly before it, which keeps the file order in
  // the output.
  const int32_t pageCount = static_cast<int32_t>(pages.size());
  // The output pages the chain may use: its input's (all when it has none),
  // and the first output page for document information and settings.
  auto latestAllowed = [&](int32_t limit) -> int32_t {
    // An input with no output pages may use any page up to the limit. firstPageAllowed lets page 0
    // serve when none of the input's pages is early enough.
    if (ip.outputs.empty()) return std::min(limit, pageCount - 1);
    auto it = std::upper_bound(ip.outputs.begin(), ip.outputs.end(), limit);
    int32_t found = it == ip.outputs.begin() ? -1 : *(it - 1);
    if (firstPageAllowed && found < 0 && limit >= 0) found = 0;
    return found;
  };
  Spot cursor{kNever, 0, 0};
  for (size_t c = chain.size(); c-- > 0;) {
    const MovableSpecial& m = state.movable[static_cast<size_t>(chain[c])];
    const int32_t order = static_cast<int32_t>(c);
    const int32_t deadline = deadlineOf(m);
    // Before the next special of the chain, and on or before the deadline.
    auto fits = [&](Spot s) { return s < cursor && s.page <= deadline; };
    const int32_t limitPage = std::min(cursor.page, deadline);
    Spot spot{-1, PS_START, order};
    // In its own page, the latest copy that fits.
    if (Taken(ip, m.page)) {
      const auto lo = ip.byPage.begin() + ip.first[static_cast<size_t>(m.page - 1)];
      const auto hi = ip.byPage.begin() + ip.first[static_cast<size_t>(m.page)];
      for (auto it = std::upper_bound(lo, hi, limitPage); it != lo;) {
        --it;
        if (fits({*it, PS_IN_PLACE, order})) {
          spot = {*it, PS_IN_PLACE, order};
          break;
        }
      }
    }
    if (spot.page < 0) {
      // Otherwise it goes on the latest allowed page, with kNever meaning no limit.
      const int32_t u = latestAllowed(limitPage == kNever ? pageCount - 1 : limitPage);
      if (u < 0) {  // no page before the deadline: the first one (cannot happen with a deadline from the pages)
        spot = {0, PS_START, order};
      } else {
        const PlanPage& p = pages[static_cast<size_t>(u)];
        uint8_t slot = PS_START;
        // From a later page of the same input it goes to the end of that page; otherwise it goes
        // to the start. For example, a special of page 3 placed on an output copy of page 2 goes
        // at PS_END.
        if (p.input == input && p.position > 0 && p.position < m.page) slot = PS_END;
        spot = {u, slot, order};
        // The end slot would not be strictly before the next special, so it falls back to the
        // start.
        if (!fits(spot)) spot.slot = PS_START;
      }
    }
    out[static_cast<size_t>(chain[c])] = {spot.page, static_cast<uint8_t>(spot.slot)};
    // The next special placed, which is the previous one in file order, must come before this one.
    cursor = spot;
  }
}

// The bytes of the whole xxx command: its header and its text.
int64_t CommandBytes(const MovableSpecial& m) { return m.header + m.length; }

}  // namespace

bool PlanDocState(const DocStateTables& tables, std::span<const PlanInput> inputs,
                  std::span<const PlanPage> pages, const SameTextFn& sameText, int64_t limit,
                  StatePlan* plan) {
  *plan = StatePlan{};
  // One placement list per input, indexed like its movable specials.
  plan->placement.resize(inputs.size());
  const int32_t outputPages = static_cast<int32_t>(pages.size());
  // Prologue texts already in the output, by length and hash.
  std::unordered_multimap<uint64_t, std::pair<int32_t, int32_t>> prologue;
  for (size_t i = 0; i < inputs.size(); ++i) {
    const InputDocState& state = *inputs[i].state;
    const int32_t input = static_cast<int32_t>(i);
    std::vector<Placement>& out = plan->placement[i];
    out.assign(state.movable.size(), Placement{});
    if (outputPages == 0) {
      // With no output pages, every movable special is dropped.
      for (Placement& p : out) p = {kDropped, PS_IN_PLACE};
      continue;
    }
    // Minus one for the extra end state that FinishDocState appends.
    const InputPages ip = PagesOf(pages, input, static_cast<int32_t>(state.pages.size()) - 1);
    std::vector<int32_t> prologueChain, infoChain, settingsChain;
    std::vector<std::pair<uint64_t, int32_t>> newPrologue;
    for (size_t k = 0; k < state.movable.size(); ++k) {
      const MovableSpecial& m = state.movable[k];
      const int32_t index = static_cast<int32_t>(k);
      switch (m.kind) {
        case SpecialKind::Prologue: {
          const uint64_t key = m.hash ^ static_cast<uint64_t>(m.length) * 0x9E3779B97F4A7C15ull;
          bool seen = false;
          auto [lo, hi] = prologue.equal_range(key);
          for (auto it = lo; it != hi && !seen; ++it) {
            const auto [otherInput, otherIndex] = it->second;
            const MovableSpecial& o = inputs[static_cast<size_t>(otherInput)].state->movable[static_cast<size_t>(otherIndex)];
            // Only earlier inputs' prologue specials are in the map, because this input's are
            // added after its loop. Repeats within one input are all kept.
            seen = o.length == m.length && o.hash == m.hash && sameText(otherInput, o, input, m);
          }
          if (seen) {
            out[k] = {kDropped, PS_IN_PLACE};
          } else {
            prologueChain.push_back(index);
            newPrologue.push_back({key, index});
          }
          break;
        }
        case SpecialKind::DocInfo:
          if (inputs[i].carryDocument)
            infoChain.push_back(index);
          else
            out[k] = {kDropped, PS_IN_PLACE};
          break;
        case SpecialKind::FirstPage:
          // Any other first-page special keeps the default kContent and is copied with its page.
          if (inputs[i].carryDocument && m.page == 1) settingsChain.push_back(index);
          break;  // otherwise page content
        default: break;
      }
    }
    for (auto [key, index] : newPrologue) prologue.emplace(key, std::make_pair(input, index));
    // A prologue special may not come after the first output page whose source page is at or after
    // its own.
    PlaceChain(pages, input, state, ip, prologueChain, false,
               [&ip](const MovableSpecial& m) { return ip.deadline[static_cast<size_t>(m.page - 1)]; }, out);
    // Document information whose page is in the output has no deadline. If its page is not taken,
    // deadline 0 sends it to the first output page.
    PlaceChain(pages, input, state, ip, infoChain, true,
               [&ip](const MovableSpecial& m) { return Taken(ip, m.page) ? kNever : 0; }, out);
    // First-page settings must be on the first output page.
    PlaceChain(pages, input, state, ip, settingsChain, true, [](const MovableSpecial&) { return 0; }, out);
  }

  // The moved specials, page by page: settings, document information,
  // prologue, each in its input's order.
  struct Key {
    int32_t page, slot, kindOrder, input, index;
    auto operator<=>(const Key&) const = default;
  };
  std::vector<Key> keys;
  for (size_t i = 0; i < inputs.size(); ++i)
    for (size_t k = 0; k < plan->placement[i].size(); ++k) {
      const Placement& p = plan->placement[i][k];
      // Dropped specials, page-content specials (negative page) and specials left in place are not
      // moved, and only moved ones count as added bytes.
      if (p.page < 0 || p.slot == PS_IN_PLACE) continue;
      const SpecialKind kind = inputs[i].state->movable[k].kind;
      // Within a page and slot, settings come first, then document information, then prologue,
      // each in input and file order.
      const int32_t kindOrder = kind == SpecialKind::FirstPage ? 0 : kind == SpecialKind::DocInfo ? 1 : 2;
      keys.push_back({p.page, p.slot, kindOrder, static_cast<int32_t>(i), static_cast<int32_t>(k)});
      plan->added += CommandBytes(inputs[i].state->movable[k]);
    }
  std::sort(keys.begin(), keys.end());
  plan->start.assign(pages.size() + 1, 0);
  plan->end.assign(pages.size() + 1, 0);
  std::vector<MovedSpecial> starts, ends;
  for (const Key& k : keys) {
    (k.slot == PS_START ? starts : ends).push_back({k.input, k.index});
    // Counted at page + 1 so that the prefix sums below give each page's first index. For example,
    // one start special on page 0 and two on page 2 give start = [0, 1, 1, 3].
    ++(k.slot == PS_START ? plan->start : plan->end)[static_cast<size_t>(k.page) + 1];
  }
  for (size_t j = 1; j <= pages.size(); ++j) {
    plan->start[j] += plan->start[j - 1];
    plan->end[j] += plan->end[j - 1];
  }
  const int32_t startCount = static_cast<int32_t>(starts.size());
  // The end specials follow all start specials in moved, so their offsets shift by the number of
  // start specials.
  for (int32_t& e : plan->end) e += startCount;
  plan->moved = std::move(starts);
  plan->moved.insert(plan->moved.end(), ends.begin(), ends.end());

  // Bytes of the pages' movable specials not written where they stand.
  for (size_t i = 0; i < inputs.size(); ++i) {
    const InputDocState& state = *inputs[i].state;
    // sum[k] is the bytes of the first k movable specials, counting only those not kept as page
    // content.
    std::vector<int64_t> sum(state.movable.size() + 1, 0);  // of those that are not page content
    for (size_t k = 0; k < state.movable.size(); ++k)
      sum[k + 1] = sum[k] + (plan->placement[i][k].page == kContent ? 0 : CommandBytes(state.movable[k]));
    for (size_t k = 0; k < state.movable.size(); ++k)
      if (plan->placement[i][k].slot == PS_IN_PLACE && plan->placement[i][k].page >= 0)
        plan->removed -= CommandBytes(state.movable[k]);
    for (const PlanPage& p : pages) {
      if (p.input != static_cast<int32_t>(i) || p.position == 0) continue;
      auto byPage = [](const MovableSpecial& m, int32_t page) { return m.page < page; };
      // movable is in file order and so sorted by page, which lets lower_bound find page p's
      // specials.
      const size_t lo = static_cast<size_t>(
          std::lower_bound(state.movable.begin(), state.movable.end(), p.position, byPage) - state.movable.begin());
      const size_t hi = static_cast<size_t>(
          std::lower_bound(state.movable.begin(), state.movable.end(), p.position + 1, byPage) -
          state.movable.begin());
      // Every copy of the page leaves out its specials that are not page content, whether they
      // moved or were dropped.
      plan->removed += sum[hi] - sum[lo];
    }
  }

  // The state specials, page by page (a dry run of the copy pass's walk).
  StateWalk w;
  StartStateWalk(w, tables, inputs, pages);
  std::vector<int32_t> texts;
  for (size_t j = 0; j < pages.size(); ++j) {
    texts.clear();
    StateWalkPage(w, &texts);
    for (int32_t text : texts) plan->added += TextCommandBytes(tables, text);
    // Stops as soon as the running total exceeds the limit, leaving the plan without its warnings.
    if (plan->added - plan->removed > limit) return false;
  }
  plan->warnings = w.warnings;
  return plan->added - plan->removed <= limit;
}

}  // namespace dvitk
