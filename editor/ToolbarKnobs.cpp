#include "editor/ToolbarKnobs.h"
#include <algorithm>
#include "editor/EditorSession.h"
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

void grabColorKnob(EditorSession& session, int32_t x) { session.colorDragX = x; }

void dragColorKnob(EditorSession& session, Qt::MouseButtons buttons, int32_t x) {
    if (!buttons.testFlag(Qt::LeftButton))
        return;
    const int32_t delta = x - session.colorDragX;
    if (colorKnobMin <= session.colorImgLeft && session.colorImgLeft <= colorKnobMax) {
        session.colorImgLeft += delta;
        // A drag can carry the knob past the strip's ends before the clamp
        // below catches it; it picks the colour of the end it is put at.
        Color picked;
        if (colorUnderKnob(session.colorImgLeft, picked))
            session.setColor(picked);
    }
    // The clamp looks one step ahead: it adds the same delta once more to
    // the position just reached.
    if (session.colorImgLeft + delta < colorKnobMin)
        session.colorImgLeft = colorKnobMin;
    if (session.colorImgLeft + delta > colorKnobMax)
        session.colorImgLeft = colorKnobMax;
}

void dropColorKnob(EditorSession& session) {
    session.colorImgLeft = std::clamp(session.colorImgLeft, colorKnobMin, colorKnobMax);
    emit session.saveSettingsRequested();
}

void pickFromColorStrip(EditorSession& session, int32_t x) {
    session.colorImgLeft = paletteImgLeft + x - 2;
    session.colorDragX = session.colorImgLeft;
    dragColorKnob(session, Qt::LeftButton, session.colorImgLeft);
}

void grabWidthKnob(EditorSession& session, int32_t x) { session.widthDragX = x; }

void dragWidthKnob(EditorSession& session, Qt::MouseButtons buttons, int32_t x) {
    // Once off the track the knob stays put until the release clamps it.
    if (buttons.testFlag(Qt::LeftButton) && widthKnobMin <= session.widthImgLeft && session.widthImgLeft <= widthKnobMax)
        session.widthImgLeft += x - session.widthDragX;
}

void dropWidthKnob(EditorSession& session) {
    session.widthImgLeft = std::clamp(session.widthImgLeft, widthKnobMin, widthKnobMax);
    session.setWidth((session.widthImgLeft - 3) / 8);
    // The settings reload puts the knob at the same resting place; setting it
    // here keeps the knob right when no reload follows.
    session.widthImgLeft = session.width() * 8 + 5;
    emit session.saveSettingsRequested();
}

void grabToolbar(EditorSession& session, int32_t x, int32_t y) { session.toolsDragOrigin = QPoint(x, y); }

void dragToolbar(EditorSession& session, Qt::MouseButtons buttons, int32_t x, int32_t y) {
    if (!buttons.testFlag(Qt::LeftButton))
        return;
    session.toolsPanelPos += QPoint(x, y) - session.toolsDragOrigin;
}

void applyToolValues(EditorSession& session, int32_t strokeWidth, Tool prev, int32_t colorX) {
    session.setWidth(strokeWidth);
    // A wild value from the file wraps rather than overflows.
    session.widthImgLeft = static_cast<int32_t>(int64_t(strokeWidth) * 8 + 5);
    session.tools.prevTool = prev;
    session.colorImgLeft = colorX;
}

