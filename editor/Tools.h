#pragma once
#include <cstdint>
#include "editor/Color.h"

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
using ShiftState = int32_t;

struct ToolChoice {
    int32_t currentTool = ToolNone;
    int32_t prevTool = ToolNone;
};

struct EditorSession;

// Left of each tool's button in the toolbar (also where the pressed
// indicator stands); -1 for a code without a button.
int32_t toolButtonLeft(int32_t tool);

// Makes Tool the tool in force: the pressed indicator, the surface cursor,
// a fresh pencilBuffer or scissors Snapshot for those tools, and for every
// non-zero code prevTool and a request to save the settings (one request per
// call, even when nothing changed). pressedIndicatorChanged gets the
// button's left, or -1 when the indicator is hidden or has no button to
// stand over (it then stays where it stood).
void setTool(EditorSession& session, int32_t tool);

// Toolbar controls (ToolsPalette.cpp). X and Y are relative to the control
// the event belongs to, as the widget receives them.
inline constexpr int32_t colorKnobMin = 111;
inline constexpr int32_t colorKnobMax = 410;
inline constexpr int32_t widthKnobMin = 13;
inline constexpr int32_t widthKnobMax = 90;
inline constexpr int32_t paletteImgLeft = 114;

void colorImgMouseDown(EditorSession& session, int32_t x);
void colorImgMouseMove(EditorSession& session, ShiftState shift, int32_t x);
void colorImgMouseUp(EditorSession& session);
void paletteImgMouseUp(EditorSession& session, int32_t x);
void widthImgMouseDown(EditorSession& session, int32_t x);
void widthImgMouseMove(EditorSession& session, ShiftState shift, int32_t x);
void widthImgMouseUp(EditorSession& session);
void toolsImgMouseDown(EditorSession& session, int32_t x, int32_t y);
void toolsImgMouseMove(EditorSession& session, ShiftState shift, int32_t x, int32_t y);

// What a settings load hands to the toolbar: the width and its knob
// (volume * 8 + 5), the tool the hover rule restores, the colour knob. Taken
// as read, without range checks.
void applyToolValues(EditorSession& session, int32_t strokeWidth, int32_t prev, int32_t colorX);
// The start-up colour pick: the colour under the loaded knob position, or the
// knob clamped onto the strip when that position lies off it.
void pickInitialColor(EditorSession& session);
// The toolbar picture's colour under a colour knob standing at knobLeft;
// false when that point lies off the picture.
bool colorUnderKnob(int32_t knobLeft, Color& color);
