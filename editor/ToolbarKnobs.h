#pragma once
#include <cstdint>
#include <QPoint>
#include "editor/Color.h"
#include <Qt>
#include "editor/Tool.h"

class EditorModel;

// The toolbar's colour and stroke-width knobs, its palette strip and its
// drag area. x and y are relative to the control the event belongs to, as
// the widget receives them.
inline constexpr int32_t colorKnobMin = 111;
inline constexpr int32_t colorKnobMax = 410;
inline constexpr int32_t widthKnobMin = 13;
inline constexpr int32_t widthKnobMax = 90;
inline constexpr int32_t paletteImgLeft = 114;

// Where the knobs stand, in design pixels, and where the drag of each took
// hold. They are the toolbar's: the editor learns only the colour and the
// width they pick. colorLeft is what the settings keep as color_x.
struct KnobPositions {
    int32_t colorLeft = 209;
    int32_t widthLeft = 19;
    int32_t colorDragX = 0;
    int32_t widthDragX = 0;
    bool operator==(const KnobPositions&) const = default;
};

void grabColorKnob(KnobPositions& knobs, int32_t x);
void dragColorKnob(KnobPositions& knobs, EditorModel& model, Qt::MouseButtons buttons, int32_t x);
void dropColorKnob(KnobPositions& knobs, EditorModel& model);
void pickFromColorStrip(KnobPositions& knobs, EditorModel& model, int32_t x);
void grabWidthKnob(KnobPositions& knobs, int32_t x);
void dragWidthKnob(KnobPositions& knobs, Qt::MouseButtons buttons, int32_t x);
void dropWidthKnob(KnobPositions& knobs, EditorModel& model);

// What a settings load hands to the toolbar: the width and its knob
// (width * 8 + 5), the tool the hover rule restores, the colour knob. Taken
// as read, without range checks.
void applyToolValues(KnobPositions& knobs, EditorModel& model, int32_t strokeWidth, Tool prev, int32_t colorX);
// The toolbar picture's colour under a colour knob standing at knobLeft, the
// colour of the strip's nearer end for a knob at or past it; false only for
// a toolbar picture too small to hold the strip.
bool colorUnderKnob(int32_t knobLeft, Color& color);
