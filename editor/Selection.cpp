#include "editor/Selection.h"
#include "editor/FrameComposer.h"
#include "editor/Renderers.h"

namespace {
bool scissorsContain(const EditorSession& session, int32_t x, int32_t y) {
    // Cut to 16 bits as the region test takes them: a negative coordinate
    // wraps far to the right and is never inside.
    return session.scissors.contains(static_cast<uint16_t>(x), static_cast<uint16_t>(y));
}

// The press itself, with whatever tool is in force.
void press(EditorSession& session, int32_t x, int32_t y) {
    const PixelPoint p{x, y};
    session.lastPoint = p;
    session.pressPoint = p;
    switch (session.tools.currentTool) {
    case ToolNone:
        session.selStart = p;
        session.selEnd = p;
        break;
    case ToolPencil:
        session.pencilBuffer = session.history.currentCopy();
        break;
    case ToolScissors:
        if (scissorsContain(session, x, y)) {
            session.scissors.dragging = true;
        } else {
            session.scissors.snapshot = session.history.currentCopy();
        }
        break;
    case ToolText:
        emit session.textPanelRequested(x, y);
        break;
    default:
        break;
    }
}
}  // namespace

PixelRect selRect(const EditorSession& session) { return PixelRect::spanned(session.selStart, session.selEnd); }

void mainImageMouseDown(EditorSession& session, ShiftState, int32_t x, int32_t y) {
    // Frames apply the hover rule only as often as the display refreshes,
    // so a press can arrive before any frame has seen the pointer cross the
    // selection's edge. The press then settles the mode itself, by the rule
    // a frame would have used, at the point where the pointer stands; a
    // button already held means a gesture is under way and keeps its tool,
    // as it does in the frames.
    if (!(session.pointerShift & ssLeft)) {
        session.pointerX = x;
        session.pointerY = y;
        applyHoverRule(session);
    }
    press(session, x, y);
}

void mainImageMouseMove(EditorSession& session, ShiftState shift, int32_t x, int32_t y) {
    session.pointerShift = shift;
    session.pointerX = x;
    session.pointerY = y;
}

void mainImageMouseUp(EditorSession& session, ShiftState shift, int32_t x, int32_t y) {
    switch (session.tools.currentTool) {
    case ToolScissors:
        if (session.scissors.dragging) {
            drawScissorsMove(session, x, y, shift);
        } else {
            // A marking release moves nothing. Running the move step here
            // would shift the previous region by the marking drag and copy
            // it, in the fresh snapshot, onto a place the user never touched.
            session.scissors.destRect = session.scissors.startRect;
        }
        session.scissors.startRect = session.scissors.destRect;
        session.scissors.dragging = false;
        drawScissorsFrame(session, x, y, true);
        emit session.cursorChanged(SurfaceCursor::Cross);
        break;
    case ToolArrow: drawArrow(session, x, y, true); break;
    case ToolLine: drawLine(session, x, y, true); break;
    case ToolSquare: drawRectangle(session, x, y, true); break;
    case ToolCircle: drawEllipse(session, x, y, true); break;
    case ToolPencil: drawPencil(session, x, y, true); break;
    case ToolNone: session.selEnd = PixelPoint{x, y}; break;
    default: break;  // the text tool and codes without a tool
    }
    session.lastPoint = PixelPoint{x, y};
    session.releasePoint = PixelPoint{x, y};
}

void applyHoverRule(EditorSession& session) {
    if (session.tools.currentTool == ToolScissors)
        emit session.cursorChanged(scissorsContain(session, session.pointerX, session.pointerY) ? SurfaceCursor::Drag : SurfaceCursor::Cross);
    if (selRect(session).contains(session.pointerX, session.pointerY)) {
        if (session.tools.currentTool == ToolNone)
            setTool(session, session.tools.prevTool);
    } else {
        setTool(session, ToolNone);
    }
}

void editorReset(EditorSession& session) {
    setTool(session, ToolNone);
    const int32_t cx = session.surface.width() / 2;
    const int32_t cy = session.surface.height() / 2;
    // The simulated click must not pick a tool: the last capture's
    // selection may well hold the centre.
    press(session, cx, cy);
    mainImageMouseMove(session, ssLeft, cx, cy);
    mainImageMouseUp(session, ssLeft, cx, cy);
    paintSelection(session, true);
}
