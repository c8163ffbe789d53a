#include "pagefonts.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "dviclass.h"

namespace dvitk {

bool InitPageFonts(PageFonts& f, const DviFormat& format, const InputPlace& place) {
  f.format = &format;
  f.table = KeyedTableCreate(sizeof(PageFont));
  f.small.Clear();
  f.currentInput = 0;
  f.currentOutput = -1;
  f.nextNumber = 0;
  f.reread = InputWindow{place, {}, 0, 0};
  f.unread = false;
  f.unreadSince = 0;
  return f.table != nullptr;
}

void FreePageFonts(PageFonts& f) {
  KeyedTableForEach(
      f.table, [](void* data, int32_t, void*) { FreeFontDefinition(static_cast<PageFont*>(data)->def); }, nullptr);
  KeyedTableDestroy(f.table);
  f.table = nullptr;
}

int DefineInputFont(PageFonts& f, const FontDef& d, int& nameBytes) {
  int flags = KT_CREATE | KT_EXCLUSIVE;
  auto* r = static_cast<PageFont*>(KeyedTableFind(f.table, d.number, flags));
  if (r == nullptr) return flags & KT_COLLISION ? PF_ALREADY_DEFINED : PF_NO_MEMORY;
  r->used = false;
  if (!d.whole) return PF_GAVE_OUT;
  if (!KeepFontDefinition(d, r->def)) {
    nameBytes = d.areaLength + d.nameLength;
    return PF_NO_NAME_MEMORY;
  }
  return PF_OK;
}

PageFont* FindInputFont(PageFonts& f, int32_t k) {
  if (PageFont* known = f.small.Find(k)) return known;
  int flags = 0;
  auto* r = static_cast<PageFont*>(KeyedTableFind(f.table, k, flags));
  f.small.Keep(k, r);
  return r;
}

namespace {

// Bytes read again at a time.
constexpr size_t kRereadSpan = 1 << 16;

// Reads the input again, from f.unreadSince up to `to`, for the last font
// selected there; those bytes have been through the walker once, which
// skipped their fnt_num commands unread. The current input font is left as
// it is when there is none. Every command there was whole and of a page or
// between pages: anything else, or a step that does not move forward, means
// the file changed since.
int RecoverFont(PageFonts& f, int64_t to, int& errnum) {
  f.unread = false;
  ForgetWindow(f.reread);  // what it held may have been read before the file changed
  bool failed = false;
  auto byteAt = [&](int64_t at) -> int {
    if (failed) return 0;
    const unsigned char* p;
    if (ViewInput(f.reread, at, 1, kRereadSpan, ReadAround::kAhead, &p, &errnum) != VIEW_OK) {
      failed = true;
      return 0;
    }
    return *p;
  };
  // The fixed part of the command at `at`, opcode included.
  auto leadAt = [&](int64_t at, int length) -> const unsigned char* {
    const unsigned char* p;
    if (ViewInput(f.reread, at, static_cast<size_t>(length), kRereadSpan, ReadAround::kAhead, &p, &errnum) !=
        VIEW_OK) {
      failed = true;
      return nullptr;
    }
    return p;
  };
  for (int64_t at = f.unreadSince; at < to;) {
    const int c = byteAt(at);
    if (failed) return PF_REREAD_FAILED;
    const OpcodeInfo op = f.format->opcodes[c];
    int64_t step = op.length;
    switch (op.dviClass) {
      case DT_FNTNUM:  // fnt_num_k
        f.currentInput = c - DVI_FNTNUM0;
        break;
      case DT_FNT:  // fnt1..fnt4 k[1..4]
        if (const unsigned char* lead = leadAt(at, op.length)) f.currentInput = ParameterAt(lead + 1, op.kind);
        break;
      case DT_PRE:
      case DT_POST:
      case DT_POSTPOST:
      case DT_UNDEF:
        return PF_CHANGED;
      default:
        // xxx, fnt_def, and any other command with a variable part: the
        // length its leading bytes give; one that gives a negative length
        // (xxx4) was never walked over.
        if (op.variable) {
          if (const unsigned char* fixed = leadAt(at, op.length)) {
            const size_t n = f.format->lead(fixed, op.length);
            if (const unsigned char* lead = leadAt(at, static_cast<int>(n))) {
              step = f.format->extent(lead, n);
              if (step < static_cast<int64_t>(n)) return PF_CHANGED;
            }
          }
        }
        break;
    }
    if (failed) return PF_REREAD_FAILED;
    if (step <= 0) return PF_CHANGED;
    at += step;
  }
  return PF_OK;
}

}  // namespace

int UseFontFirst(PageFonts& f, DviOutput& o, int64_t readTo, int& errnum) {
  if (f.unread) {
    if (int r = RecoverFont(f, readTo, errnum); r != PF_OK) return r;
  }
  PageFont* r = FindInputFont(f, f.currentInput);
  if (r == nullptr) return PF_UNDEFINED;
  if (!r->used) {
    r->used = true;
    r->outnum = f.nextNumber++;
    OutFontDef(o, r->outnum, r->def);
  }
  if (r->outnum != f.currentOutput) {
    OutFontSelect(o, r->outnum);
    f.currentOutput = r->outnum;
  }
  return PF_OK;
}

void WriteUsedFontDefs(PageFonts& f, DviOutput& o) {
  KeyedTableForEach(
      f.table,
      [](void* data, int32_t, void* output) {
        const auto* r = static_cast<const PageFont*>(data);
        if (r->used) OutFontDef(*static_cast<DviOutput*>(output), r->outnum, r->def);
      },
      &o);
}

}  // namespace dvitk
