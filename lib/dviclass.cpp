// Known rows of the opcode table, pinned at compile time.
#include "dviclass.h"

namespace dvitk {
namespace {

static_assert(DVI_DT[0] == DT_CHAR && DVI_DT[127] == DT_CHAR);
static_assert(DVI_DT[DVI_BOP] == DT_BOP && DVI_ARGLEN[DVI_BOP] == AK_NONE);
static_assert(DVI_ARGLEN[DVI_SET1 + 3] == AK_S4);
static_assert(DVI_ARGLEN[DVI_RIGHT1 + 2] == AK_S3);
static_assert(DVI_ARGLEN[DVI_XXX1 + 1] == AK_U2);
static_assert(DVI_DT[DVI_FNTNUM63] == DT_FNTNUM);
static_assert(DVI_DT[250] == DT_UNDEF && DVI_DT[255] == DT_UNDEF);

// Fixed lengths, opcode included.
static_assert(kOpcodes[0].length == 1 && kOpcodes[127].length == 1);
// A family member's length is 1 plus its kind's width: set1 is 1 + 1 = 2, and set4 is 1 + 4 = 5.
static_assert(kOpcodes[DVI_SET1].length == 2 && kOpcodes[DVI_SET1 + 3].length == 5);
static_assert(kOpcodes[DVI_SETRULE].length == 9 && kOpcodes[DVI_PUTRULE].length == 9);
// bop: 1 + 11 × 4 = 45.
static_assert(kOpcodes[DVI_BOP].length == 45 && kOpcodes[DVI_EOP].length == 1);
static_assert(kOpcodes[DVI_DOWN1 + 2].length == 4 && kOpcodes[DVI_Z0].length == 1);
static_assert(kOpcodes[DVI_FNTNUM0 + 5].length == 1 && kOpcodes[DVI_FNT1 + 1].length == 3);
static_assert(kOpcodes[DVI_XXX1].length == 2 && kOpcodes[DVI_XXX1].variable);
// fnt_def4: 1 + 4 + 4 + 4 + 4 + 1 + 1 = 19, and the a + l name bytes come after.
static_assert(kOpcodes[DVI_FNTDEF1 + 3].length == 19 && kOpcodes[DVI_FNTDEF1 + 3].variable);
static_assert(kOpcodes[DVI_PRE].length == 15 && kOpcodes[DVI_PRE].variable);
// post is 1 + 6 × 4 + 2 + 2 = 29, and post_post is 1 + 4 + 1 = 6 with its filler excluded.
static_assert(kOpcodes[DVI_POST].length == 29 && kOpcodes[DVI_POSTPOST].length == 6);
static_assert(kOpcodes[250].length == 0 && !kOpcodes[250].variable);

static_assert(kCommandLayouts[DT_BOP].count == 11);
static_assert(kCommandLayouts[DT_FNTDEF].kinds[5] == AK_U1);
static_assert(kCommandLayouts[DT_POST].kinds[7] == AK_U2);
static_assert(kCommandLayouts[DT_UNDEF].count == 0);

// w1 is outside the requested set, so its entry stays 0.
static_assert(RunTable({DT_RIGHT})[DVI_RIGHT1 + 3] == 5 && RunTable({DT_RIGHT})[DVI_W1] == 0);
// kOpcodes holds only plain rows, so the variants' classes never occur in it and drop out along
// with the variable and undefined ones.
static_assert(FixedLengthClasses() ==
              kAllClasses - ClassSet{DT_XXX, DT_FNTDEF, DT_PRE, DT_UNDEF, DT_DIR, DT_NATIVEFONT, DT_NATIVEFONT5,
                                     DT_GLYPHS, DT_TEXTGLYPHS, DT_GLYPHSTRING, DT_PIC});

}  // namespace
}  // namespace dvitk
