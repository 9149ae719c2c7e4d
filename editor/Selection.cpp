#include "editor/Selection.h"
#include "editor/FrameComposer.h"
#include "editor/ToolChoice.h"
#include "editor/tools/AnnotationTool.h"
#include "editor/tools/ScissorsTool.h"

namespace {
// The press itself, with whatever tool is in force.
void press(EditorSession& session, int32_t x, int32_t y) {
    const PixelPoint p{x, y};
    session.lastPoint = p;
    session.pressPoint = p;
    toolFor(session.tools.currentTool).press(session, x, y);
}
}  // namespace

PixelRect selRect(const EditorSession& session) { return PixelRect::spanned(session.selStart, session.selEnd); }

void pressAt(EditorSession& session, Qt::MouseButtons, Qt::KeyboardModifiers, int32_t x, int32_t y) {
    // Frames apply the hover rule only as often as the display refreshes,
    // so a press can arrive before any frame has seen the pointer cross the
    // selection's edge. The press then settles the mode itself, by the rule
    // a frame would have used, at the point where the pointer stands; a
    // button already held means a gesture is under way and keeps its tool,
    // as it does in the frames.
    if (!session.pointerButtons.testFlag(Qt::LeftButton)) {
        session.pointerX = x;
        session.pointerY = y;
        applyHoverRule(session);
    }
    press(session, x, y);
}

void moveTo(EditorSession& session, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, int32_t x,
                        int32_t y) {
    session.pointerButtons = buttons;
    session.pointerModifiers = modifiers;
    session.pointerX = x;
    session.pointerY = y;
}

void releaseAt(EditorSession& session, Qt::MouseButtons, Qt::KeyboardModifiers modifiers, int32_t x, int32_t y) {
    toolFor(session.tools.currentTool).release(session, modifiers, x, y);
    session.lastPoint = PixelPoint{x, y};
    session.releasePoint = PixelPoint{x, y};
}

void applyHoverRule(EditorSession& session) {
    if (session.tools.currentTool == Tool::Scissors)
        emit session.cursorChanged(ScissorsTool::regionContains(session, session.pointerX, session.pointerY)
                                       ? SurfaceCursor::Drag
                                       : SurfaceCursor::Cross);
    if (selRect(session).contains(session.pointerX, session.pointerY)) {
        if (session.tools.currentTool == Tool::None)
            setTool(session, session.tools.prevTool);
    } else {
        setTool(session, Tool::None);
    }
}

void editorReset(EditorSession& session) {
    setTool(session, Tool::None);
    const int32_t cx = session.surface.width() / 2;
    const int32_t cy = session.surface.height() / 2;
    // The simulated click must not pick a tool: the last capture's
    // selection may well hold the centre.
    press(session, cx, cy);
    moveTo(session, Qt::LeftButton, Qt::NoModifier, cx, cy);
    releaseAt(session, Qt::LeftButton, Qt::NoModifier, cx, cy);
    paintSelection(session, true);
}
