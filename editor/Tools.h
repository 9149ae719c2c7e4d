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
using TShiftState = int32_t;

struct TTools {
    int32_t CurrentTool = ToolNone;
    int32_t PrevTool = ToolNone;
};

struct TEditorState;

// Left of each tool's button in the toolbar (also where the pressed
// indicator stands); -1 for a code without a button.
int32_t ToolButtonLeft(int32_t Tool);

// Makes Tool the tool in force: the pressed indicator, the surface cursor,
// a fresh PencilBuffer or scissors Snapshot for those tools, and for every
// non-zero code PrevTool and a request to save the settings (one request per
// call, even when nothing changed). pressedIndicatorChanged gets the
// button's left, or -1 when the indicator is hidden or has no button to
// stand over (it then stays where it stood).
void SetTool(TEditorState& E, int32_t Tool);

// Toolbar controls (ToolsPalette.cpp). X and Y are relative to the control
// the event belongs to, as the widget receives them.
inline constexpr int32_t ColorKnobMin = 111;
inline constexpr int32_t ColorKnobMax = 410;
inline constexpr int32_t VolumeKnobMin = 13;
inline constexpr int32_t VolumeKnobMax = 90;
inline constexpr int32_t PalleteImgLeft = 114;

void ColorImgMouseDown(TEditorState& E, int32_t X);
void ColorImgMouseMove(TEditorState& E, TShiftState Shift, int32_t X);
void ColorImgMouseUp(TEditorState& E);
void PalleteImgMouseUp(TEditorState& E, int32_t X);
void VolumeImgMouseDown(TEditorState& E, int32_t X);
void VolumeImgMouseMove(TEditorState& E, TShiftState Shift, int32_t X);
void VolumeImgMouseUp(TEditorState& E);
void ToolsImgMouseDown(TEditorState& E, int32_t X, int32_t Y);
void ToolsImgMouseMove(TEditorState& E, TShiftState Shift, int32_t X, int32_t Y);

// What a settings load hands to the toolbar: the width and its knob
// (volume * 8 + 5), the tool the hover rule restores, the colour knob. Taken
// as read, without range checks.
void ApplyToolValues(TEditorState& E, int32_t Volume, int32_t Prev, int32_t ColorX);
// The start-up colour pick: the colour under the loaded knob position, or the
// knob clamped onto the strip when that position lies off it.
void PickInitialColor(TEditorState& E);
// The toolbar picture's colour under a colour knob standing at KnobLeft;
// false when that point lies off the picture.
bool ColorUnderKnob(int32_t KnobLeft, TColor& Color);
