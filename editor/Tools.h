#pragma once
#include <cstdint>

// Tool codes as stored in the settings file ("prev").
enum : int32_t {
    ToolNone = 0,
    ToolText = 1,
    ToolPencil = 2,
    ToolArrow = 3,
    ToolLine = 4,
    ToolCircle = 5,
    ToolSquare = 6,
    ToolScissors = 7,
};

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
using TShiftState = int32_t;

struct TTools {
    int32_t CurrentTool = ToolNone;
    int32_t PrevTool = ToolNone;
};
