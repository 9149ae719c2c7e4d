#pragma once
#include <cstdint>
#include "editor/Color.h"
#include <Qt>
#include "editor/Tool.h"

class EditorSession;

// The toolbar's colour and stroke-width knobs, its palette strip and its
// drag area. x and y are relative to the control the event belongs to, as
// the widget receives them.
inline constexpr int32_t colorKnobMin = 111;
inline constexpr int32_t colorKnobMax = 410;
inline constexpr int32_t widthKnobMin = 13;
inline constexpr int32_t widthKnobMax = 90;
inline constexpr int32_t paletteImgLeft = 114;

void grabColorKnob(EditorSession& session, int32_t x);
void dragColorKnob(EditorSession& session, Qt::MouseButtons buttons, int32_t x);
void dropColorKnob(EditorSession& session);
void pickFromColorStrip(EditorSession& session, int32_t x);
void grabWidthKnob(EditorSession& session, int32_t x);
void dragWidthKnob(EditorSession& session, Qt::MouseButtons buttons, int32_t x);
void dropWidthKnob(EditorSession& session);
void grabToolbar(EditorSession& session, int32_t x, int32_t y);
void dragToolbar(EditorSession& session, Qt::MouseButtons buttons, int32_t x, int32_t y);

// What a settings load hands to the toolbar: the width and its knob
// (width * 8 + 5), the tool the hover rule restores, the colour knob. Taken
// as read, without range checks.
void applyToolValues(EditorSession& session, int32_t strokeWidth, Tool prev, int32_t colorX);
// The toolbar picture's colour under a colour knob standing at knobLeft, the
// colour of the strip's nearer end for a knob at or past it; false only for
// a toolbar picture too small to hold the strip.
bool colorUnderKnob(int32_t knobLeft, Color& color);
