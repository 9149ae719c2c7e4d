#pragma once
#include <QImage>
#include <ostream>
#include <Qt>
#include "editor/Color.h"
#include "editor/EditorModel.h"
#include "editor/FrameComposer.h"
#include "editor/Geometry.h"
#include "editor/History.h"
#include "editor/Tool.h"
#include "editor/tools/AnnotationTool.h"
#include "editor/tools/ToolCanvas.h"

// What an editor hands one tool, owned by the test: the history, the surface
// with its damage tracker, the selection's corners, the gesture's last point
// and the values the tool draws with. Tests of a single tool's drawing put
// the tool on this instead of a whole editor, so that the press point, the
// last point and the selection can be anything, also places no pointer
// gesture would reach in selection mode.
struct ToolRig {
    History history;
    FrameComposer frames;
    PixelPoint selStart, selEnd, lastPoint;
    Color color = 0x00FF00;
    int32_t width = 2;
    Qt::KeyboardModifiers modifiers;

    QImage& surface() { return frames.surface(); }
    ToolCanvas canvas() {
        return ToolCanvas{history, frames.surface(), frames.damage(), selStart, selEnd, lastPoint,
                          color,   width,            modifiers,       {},       {}};
    }
    // The selection view showing `shown` inside the selection, as the editor
    // composes it before a preview that asks for it.
    void composeSelection(const QImage& shown) {
        frames.paintSelection(history.rawCapture, shown, selStart, selEnd);
    }
};

// The tool becomes the one in force, as a choice of it makes it.
inline void selectTool(AnnotationTool& tool, ToolRig& rig) {
    ToolCanvas c = rig.canvas();
    tool.select(c);
}

// A press at `at`, recorded as the press and last point first, as the
// editor does.
inline void pressTool(AnnotationTool& tool, ToolRig& rig, PixelPoint at) {
    rig.lastPoint = at;
    ToolCanvas c = rig.canvas();
    tool.press(c, at);
}

// One step of a tool's drawing: a frame's preview with the left button held
// (commit false) or the release (commit true), without the rest of the
// pointer handling: nothing is composed first and the last point is left
// to the tool. The release takes the rig's modifiers.
inline void drawWith(AnnotationTool& tool, ToolRig& rig, PixelPoint at, bool commit) {
    ToolCanvas c = rig.canvas();
    if (commit)
        tool.release(c, rig.modifiers, at);
    else
        tool.preview(c, at);
}

// A whole gesture on an editor: the pointer comes to `from` with no button
// held, presses, drags to `to` with a frame after the move and releases
// there.
inline void dragGesture(EditorModel& model, PixelPoint from, PixelPoint to,
                        Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    model.dragTo(Qt::NoButton, modifiers, from);
    model.pressAt(Qt::LeftButton, modifiers, from);
    model.dragTo(Qt::LeftButton, modifiers, to);
    model.composeFrame();
    model.releaseAt(Qt::LeftButton, modifiers, to);
    model.dragTo(Qt::NoButton, modifiers, to);
}

inline void PrintTo(Tool tool, std::ostream* os) { *os << "tool " << toolCode(tool); }
inline std::ostream& operator<<(std::ostream& os, Tool tool) { return os << "tool " << toolCode(tool); }
