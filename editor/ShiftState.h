#pragma once
#include <cstdint>

// Modifier keys and mouse buttons of a pointer or key event, bit for bit as
// the editor's handlers receive them.
enum : int32_t {
    ssShift = 1 << 0,
    ssAlt = 1 << 1,
    ssCtrl = 1 << 2,
    ssLeft = 1 << 3,
    ssRight = 1 << 4,
    ssMiddle = 1 << 5,
    ssDouble = 1 << 6,
};
using ShiftState = int32_t;
