// The stream integers are inline (dviint.h): every DVI byte passes through
// them, so the copy loops must see their bodies. This unit anchors the module
// in the library.
#include "dviint.h"
