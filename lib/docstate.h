// The document state a DVI page relies on, found in one pass over a file,
// and the plan that carries it when an output takes pages in another order,
// from several files, or a few of them only.
//
// Drivers keep state from page to page (specials.h): the colour stack, the
// page background, the paper size and orientation, the PostScript prologue,
// the PDF document information and the settings the PDF driver takes from
// the first page. A page moved away from what came before it loses that
// state; the plan says what to write so that every output page is drawn in
// the state its source page was drawn in:
//
// - Colour stack (a stack of texts; "color SPEC" empties it and sets SPEC,
//   a pop of an empty stack changes nothing, as dvisvgm reads it). At the
//   start of an output page, pops and pushes bring the output's stack to the
//   source page's; where that needs popping below a "color SPEC", the stack
//   is set afresh ("color gray 0", the drivers' default, when the source
//   page's stack does not start with a "color SPEC"). The pops are written
//   in the family of what they pop ("color pop", "pdf:ec").
// - Paper and background (slots, specials.h: each driver setting holds the
//   special that set it last; a special applies to its whole page, the last
//   on a page winning). An output page restates the specials its source
//   page inherits for every setting its own specials do not set, where the
//   output's differ, in their order in the input. A setting the output holds
//   and the source page never had cannot be undone: the plan warns once.
// - A blank output page takes the state of the output page before it; blank
//   pages at the front take the state the first page after them is drawn in.
// - Movable specials: the prologue (every "!" and "header=" special of an
//   input is in the output once, in the input's order when read in output
//   page order, each no later than the first output page whose source page
//   is at or after its own page), the document information (once each, in
//   the input's order; those of pages not taken go to the first output
//   page) and the first-page settings of an input's first page (on the
//   first output page). A movable special stays in its page where that
//   keeps the order; otherwise it moves: to the start of a page (before the
//   page's own commands) when it comes from an earlier page, to its end
//   (before the eop) when it comes from a later one. In a join only the
//   first input's document information and settings are carried (the
//   others' document information is left out; their first-page settings,
//   which the PDF driver does not read where they then stand, stay as page
//   content), and a prologue special whose text an earlier input already
//   holds is left out.
//
// Texts are kept by their bytes when they are short and by where they are
// (input, offset, length) when they are not: a prologue special can be
// megabytes. Movable specials are compared by length and hash, then bytes.
//
// Like the rest of the library this neither prints nor exits.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "specials.h"

namespace dvitk {

// ---------------------------------------------------------------------------
// Texts, colour stacks and slot states, shared by every input of a run (so
// that states of different inputs compare by their ids)
// ---------------------------------------------------------------------------

// The longest text kept by its bytes.
inline constexpr int64_t kShortTextMax = 255;

struct StateText {
  int32_t input = -1;  // the input it was first read from; -1 for texts made here
  int64_t offset = 0;  // of its xxx command there
  int32_t header = 0;  // the command's bytes before the text (2 to 5)
  int64_t length = 0;  // of the text
  std::string bytes;   // the text when it is short (length <= kShortTextMax)
};

// Texts made here: the pops of both families and the reset to the default
// colour.
inline constexpr int32_t kNoText = -1;
inline constexpr int32_t kTextColourPop = 0;     // "color pop"
inline constexpr int32_t kTextPdfColourPop = 1;  // "pdf:ec"
inline constexpr int32_t kTextColourReset = 2;   // "color gray 0"

enum ColourNodeKind : uint8_t {
  CN_ROOT,      // the empty stack
  CN_SET,       // color SPEC, at the bottom
  CN_PUSH,      // color push SPEC
  CN_PDF_PUSH,  // pdf:bcolor and its aliases
  CN_PDF_BASE,  // pdf:scolor on an empty stack: the PDF driver's base colour
};

// A colour stack is a node: its top entry and the stack below it.
struct ColourNode {
  int32_t parent = -1;      // the stack below; -1 for the root
  int32_t depth = 0;        // entries
  int32_t opener = kNoText;  // the special that made the top entry
  int32_t top = kNoText;     // the pdf:scolor that last replaced it, or kNoText
  uint8_t kind = CN_ROOT;
};
inline constexpr int32_t kEmptyColourStack = 0;

// A paper or background special that set some slots.
struct SlotEntry {
  int32_t text;
  int32_t input;
  int64_t offset;  // of its command: the order of an input's entries
  uint8_t slots;   // those it sets
};

// For each slot the entry that set it last, or -1.
struct SlotState {
  int32_t entry[kSlotCount];
};
inline constexpr int32_t kNoSlots = 0;  // nothing set

struct DocStateTables {
  std::vector<StateText> texts;
  std::unordered_map<std::string, int32_t> shortTexts;
  std::vector<ColourNode> colour;
  std::map<std::tuple<int32_t, int32_t, int32_t, uint8_t>, int32_t> colourIndex;
  std::vector<SlotEntry> entries;
  std::vector<SlotState> slotStates;
};

// Empties the tables: the made-up texts, the empty colour stack and the
// slot state with nothing set.
void InitDocStateTables(DocStateTables& tables);

// The bytes of a command that writes `text` as a special (xxx1, or xxx4 for
// 256 bytes and more).
int64_t TextCommandBytes(const DocStateTables& tables, int32_t text);

// Hash of a text, fed in pieces: h = HashText(h, piece) from kTextHashStart.
inline constexpr uint64_t kTextHashStart = 14695981039346656037ull;
uint64_t HashText(uint64_t h, std::span<const unsigned char> bytes);

// ---------------------------------------------------------------------------
// The state of one input, page by page
// ---------------------------------------------------------------------------

struct PageState {
  int32_t colour = kEmptyColourStack;  // the colour stack at the page's bop
  int32_t slots = kNoSlots;            // the slots at its bop
  uint8_t ownSlots = 0;                // the slots its own specials set
};

// A special that the plan may move: prologue, document information,
// first-page setting.
struct MovableSpecial {
  int64_t offset;  // of its xxx command
  int64_t length;  // of its text
  uint64_t hash;   // of its text
  int32_t page;    // its page's position, from 1
  uint8_t header;  // the command's bytes before the text
  SpecialKind kind;
  SpecialOp op;
};

struct InputDocState {
  // pages[k]: page k+1's state; one more after the last page (the state at
  // the end).
  std::vector<PageState> pages;
  std::vector<MovableSpecial> movable;  // in file order
  int64_t colourPopsOnEmpty = 0;        // pops of an empty colour stack
  int32_t deepestColourAtBop = 0;       // the deepest colour stack at a bop
};

// Records an input's state in one pass: BeginPage at each bop, Special for
// each special on a page, EndPage at each eop, Finish after the last page.
// Specials outside pages are not read by drivers and are not recorded.
struct DocStateRecorder {
  DocStateTables* tables = nullptr;
  InputDocState* state = nullptr;
  int32_t input = 0;
  int32_t page = 0;
  bool inPage = false;
  int32_t colour = kEmptyColourStack;
  int32_t slot[kSlotCount];
  int32_t slotState = kNoSlots;
  bool slotsChanged = false;
  uint8_t own = 0;
};

void StartDocState(DocStateRecorder& r, DocStateTables& tables, InputDocState& state, int32_t input);
void DocStateBeginPage(DocStateRecorder& r);
void DocStateEndPage(DocStateRecorder& r);
void FinishDocState(DocStateRecorder& r);

// True when DocStateSpecial needs the hash of a special's whole text.
bool DocStateNeedsHash(const SpecialClass& c);

// A special on the current page: its class, the offset of its command, the
// command's bytes before the text, the text's length, its first bytes (the
// whole text when it is no longer than head) and, where DocStateNeedsHash
// says so, the hash of its text (0 otherwise).
void DocStateSpecial(DocStateRecorder& r, const SpecialClass& c, int64_t offset, int header, int64_t length,
                     std::span<const unsigned char> head, uint64_t hash);

// ---------------------------------------------------------------------------
// The plan of an output
// ---------------------------------------------------------------------------

// One output page: page `position` (from 1) of input `input`, or a blank
// page (position 0).
struct PlanPage {
  int32_t input;
  int32_t position;
};

struct PlanInput {
  const InputDocState* state;
  bool carryDocument;  // its document information and first-page settings go to the output
};

enum PlanSlot : uint8_t {
  PS_START,     // after the bop and the inserted state, before the page's own commands
  PS_IN_PLACE,  // where it stands in its page
  PS_END,       // before the eop
};

// Where a movable special goes.
inline constexpr int32_t kDropped = -1;  // nowhere
inline constexpr int32_t kContent = -2;  // stays in its page, on every copy of it
struct Placement {
  int32_t page = kContent;  // the output page (from 0), or kDropped, kContent
  uint8_t slot = PS_IN_PLACE;
  bool operator==(const Placement&) const = default;
};

struct MovedSpecial {
  int32_t input;
  int32_t index;  // in the input's movable specials
};

enum : uint32_t {
  kWarnPaper = 1,       // a paper size that cannot be undone
  kWarnLandscape = 2,   // landscape, then a page that is not
  kWarnBackground = 4,  // a background that cannot be undone
};

struct StatePlan {
  std::vector<std::vector<Placement>> placement;  // [input][movable special]
  // The specials moved to the start and the end of output page j:
  // moved[start[j] .. start[j+1]) and moved[end[j] .. end[j+1]), in order.
  std::vector<MovedSpecial> moved;
  std::vector<int32_t> start, end;
  uint32_t warnings = 0;
  int64_t added = 0;    // bytes written that the pages do not hold
  int64_t removed = 0;  // bytes of the pages not written
};

// True when two movable specials hold the same bytes (the caller reads
// them); asked only of specials of equal length and hash.
using SameTextFn = std::function<bool(int32_t inputA, const MovableSpecial& a, int32_t inputB,
                                      const MovableSpecial& b)>;

// Plans `pages` of `inputs` (PlanPage::input indexes it). A prologue special
// of an input after the first is left out when an earlier input holds the
// same text. False when the output would gain more than `limit` bytes (the
// plan is then incomplete).
bool PlanDocState(const DocStateTables& tables, std::span<const PlanInput> inputs,
                  std::span<const PlanPage> pages, const SameTextFn& sameText, int64_t limit,
                  StatePlan* plan);

// The state specials to write at the start of each output page, one page
// after the other (the plan's dry run and the copy pass walk alike).
struct StateWalk {
  const DocStateTables* tables = nullptr;
  std::span<const PlanInput> inputs;
  std::span<const PlanPage> pages;
  size_t next = 0;          // the output page the walk is at
  size_t firstPage = 0;     // the first output page that is not blank
  int32_t colour = kEmptyColourStack;  // the output's state so far
  int32_t slots = kNoSlots;
  uint32_t warnings = 0;
};

void StartStateWalk(StateWalk& w, const DocStateTables& tables, std::span<const PlanInput> inputs,
                    std::span<const PlanPage> pages);

// Appends to *texts the texts to write at the start of the next output
// page, in order, and steps past the page.
void StateWalkPage(StateWalk& w, std::vector<int32_t>* texts);

}  // namespace dvitk
