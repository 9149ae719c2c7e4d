#include "editor/ToolbarKnobs.h"
#include <algorithm>
#include "editor/EditorModel.h"
#include "resources/Pictures.h"

namespace {
// The knob's colour comes from the strip row of the toolbar picture, three
// pixels in from the knob's left edge.
constexpr int32_t colorPickDx = 3;
constexpr int32_t colorPickY = 64;
}  // namespace

bool colorUnderKnob(int32_t knobLeft, Color& color) {
    const QImage& picture = Pictures::toolbarBackground();
    // A knob at or past an end of the strip stands over that end's colour
    // and picks it: the toolbar around the strip is no colour to draw with.
    const int64_t x = std::clamp<int64_t>(int64_t(knobLeft) + colorPickDx, Pictures::colorStripFirst,
                                          Pictures::colorStripLast);
    if (x >= picture.width() || colorPickY >= picture.height())
        return false;
    color = fromQRgb(picture.pixel(int(x), colorPickY));
    return true;
}

void grabColorKnob(KnobPositions& knobs, int32_t x) { knobs.colorDragX = x; }

void dragColorKnob(KnobPositions& knobs, EditorModel& model, Qt::MouseButtons buttons, int32_t x) {
    if (!buttons.testFlag(Qt::LeftButton))
        return;
    const int32_t delta = x - knobs.colorDragX;
    if (colorKnobMin <= knobs.colorLeft && knobs.colorLeft <= colorKnobMax) {
        knobs.colorLeft += delta;
        // A drag can carry the knob past the strip's ends before the clamp
        // below catches it; it picks the colour of the end it is put at.
        Color picked;
        if (colorUnderKnob(knobs.colorLeft, picked))
            model.setColor(picked);
    }
    // The clamp looks one step ahead: it adds the same delta once more to
    // the position just reached.
    if (knobs.colorLeft + delta < colorKnobMin)
        knobs.colorLeft = colorKnobMin;
    if (knobs.colorLeft + delta > colorKnobMax)
        knobs.colorLeft = colorKnobMax;
}

void dropColorKnob(KnobPositions& knobs, EditorModel& model) {
    knobs.colorLeft = std::clamp(knobs.colorLeft, colorKnobMin, colorKnobMax);
    model.keepToolValues();
}

void pickFromColorStrip(KnobPositions& knobs, EditorModel& model, int32_t x) {
    knobs.colorLeft = paletteImgLeft + x - 2;
    knobs.colorDragX = knobs.colorLeft;
    dragColorKnob(knobs, model, Qt::LeftButton, knobs.colorLeft);
}

void grabWidthKnob(KnobPositions& knobs, int32_t x) { knobs.widthDragX = x; }

void dragWidthKnob(KnobPositions& knobs, Qt::MouseButtons buttons, int32_t x) {
    // Once off the track the knob stays put until the release clamps it.
    if (buttons.testFlag(Qt::LeftButton) && widthKnobMin <= knobs.widthLeft && knobs.widthLeft <= widthKnobMax)
        knobs.widthLeft += x - knobs.widthDragX;
}

void dropWidthKnob(KnobPositions& knobs, EditorModel& model) {
    knobs.widthLeft = std::clamp(knobs.widthLeft, widthKnobMin, widthKnobMax);
    model.setWidth((knobs.widthLeft - 3) / 8);
    // The settings reload puts the knob at the same resting place; setting it
    // here keeps the knob right when no reload follows.
    knobs.widthLeft = model.width() * 8 + 5;
    model.keepToolValues();
}

void applyToolValues(KnobPositions& knobs, EditorModel& model, int32_t strokeWidth, Tool prev, int32_t colorX) {
    model.setWidth(strokeWidth);
    // A wild value from the file wraps rather than overflows.
    knobs.widthLeft = static_cast<int32_t>(int64_t(strokeWidth) * 8 + 5);
    model.restoreLastPickedTool(prev);
    knobs.colorLeft = colorX;
}

