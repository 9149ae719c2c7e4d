#include "editor/EditorState.h"
#include "editor/Tools.h"
#include "resources/Pictures.h"

namespace {
// The knob's colour comes from the strip row of the toolbar picture, three
// pixels in from the knob's left edge.
constexpr int32_t ColorPickDx = 3;
constexpr int32_t ColorPickY = 64;
}  // namespace

bool ColorUnderKnob(int32_t KnobLeft, TColor& Color) {
    const QImage& picture = Pictures::ToolbarBackground();
    const int64_t x = int64_t(KnobLeft) + ColorPickDx;
    if (x < 0 || x >= picture.width() || ColorPickY >= picture.height())
        return false;
    Color = FromQRgb(picture.pixel(int(x), ColorPickY));
    return true;
}

void ColorImgMouseDown(TEditorState& E, int32_t X) { E.ColorDragX = X; }

void ColorImgMouseMove(TEditorState& E, TShiftState Shift, int32_t X) {
    if (!(Shift & ssLeft))
        return;
    const int32_t delta = X - E.ColorDragX;
    if (ColorKnobMin <= E.ColorImgLeft && E.ColorImgLeft <= ColorKnobMax) {
        E.ColorImgLeft += delta;
        // A fast drag can carry the knob past the picture's ends before the
        // clamp below catches it; there is no colour to pick out there, so
        // the colour in force stays.
        TColor picked;
        if (ColorUnderKnob(E.ColorImgLeft, picked)) {
            E.ToolColor = picked;
            emit E.toolColorChanged(E.ToolColor);
        }
    }
    // The clamp looks one step ahead: it adds the same delta once more to
    // the position just reached.
    if (E.ColorImgLeft + delta < ColorKnobMin)
        E.ColorImgLeft = ColorKnobMin;
    if (E.ColorImgLeft + delta > ColorKnobMax)
        E.ColorImgLeft = ColorKnobMax;
}

void ColorImgMouseUp(TEditorState& E) {
    E.ColorImgLeft = std::clamp(E.ColorImgLeft, ColorKnobMin, ColorKnobMax);
    emit E.saveSettingsRequested();
}

void PalleteImgMouseUp(TEditorState& E, int32_t X) {
    E.ColorImgLeft = PalleteImgLeft + X - 2;
    E.ColorDragX = E.ColorImgLeft;
    ColorImgMouseMove(E, ssLeft, E.ColorImgLeft);
}

void VolumeImgMouseDown(TEditorState& E, int32_t X) { E.VolumeDragX = X; }

void VolumeImgMouseMove(TEditorState& E, TShiftState Shift, int32_t X) {
    // Once off the track the knob stays put until the release clamps it.
    if ((Shift & ssLeft) && VolumeKnobMin <= E.VolumeImgLeft && E.VolumeImgLeft <= VolumeKnobMax)
        E.VolumeImgLeft += X - E.VolumeDragX;
}

void VolumeImgMouseUp(TEditorState& E) {
    E.VolumeImgLeft = std::clamp(E.VolumeImgLeft, VolumeKnobMin, VolumeKnobMax);
    E.ToolWidth = (E.VolumeImgLeft - 3) / 8;
    // The settings reload puts the knob at the same resting place; setting it
    // here keeps the knob right when no reload follows.
    E.VolumeImgLeft = E.ToolWidth * 8 + 5;
    emit E.saveSettingsRequested();
}

void ToolsImgMouseDown(TEditorState& E, int32_t X, int32_t Y) { E.ToolsDragOrigin = QPoint(X, Y); }

void ToolsImgMouseMove(TEditorState& E, TShiftState Shift, int32_t X, int32_t Y) {
    if (!(Shift & ssLeft))
        return;
    E.ToolsPnlPos += QPoint(X, Y) - E.ToolsDragOrigin;
}

void ApplyToolValues(TEditorState& E, int32_t Volume, int32_t Prev, int32_t ColorX) {
    E.ToolWidth = Volume;
    // A wild value from the file wraps rather than overflows.
    E.VolumeImgLeft = static_cast<int32_t>(int64_t(Volume) * 8 + 5);
    E.Tools.PrevTool = Prev;
    E.ColorImgLeft = ColorX;
}

void PickInitialColor(TEditorState& E) {
    // A move by nothing: picks the colour under the knob, or clamps a knob
    // that stands off the strip.
    ColorImgMouseMove(E, ssLeft, E.ColorDragX);
}
