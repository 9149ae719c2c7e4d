#include "editor/tools/ScissorsTool.h"
#include "editor/EditorSession.h"
#include "editor/FrameComposer.h"
#include "editor/Rasterizer.h"

namespace {
// The scissors frame is drawn in green whatever colour the tools have.
constexpr Color scissorsFrameColor = 0x00FF00;
constexpr Color white = 0xFFFFFF;
}  // namespace

bool ScissorsTool::regionContains(const EditorSession& session, int32_t x, int32_t y) {
    // Cut to 16 bits as the region test takes them: a negative coordinate
    // wraps far to the right and is never inside.
    return session.scissors.contains(static_cast<uint16_t>(x), static_cast<uint16_t>(y));
}

const QImage* ScissorsTool::shownPicture(const EditorSession& session) const { return &session.scissors.snapshot; }

void ScissorsTool::select(EditorSession& session) const {
    AnnotationTool::select(session);
    session.scissors.snapshot = session.history.currentCopy();
}

void ScissorsTool::press(EditorSession& session, int32_t x, int32_t y) const {
    if (regionContains(session, x, y))
        session.scissors.dragging = true;
    else
        session.scissors.snapshot = session.history.currentCopy();
}

void ScissorsTool::preview(EditorSession& session, int32_t x, int32_t y) const {
    if (session.scissors.dragging) {
        drawMove(session, x, y, session.pointerModifiers);
        emit session.cursorChanged(SurfaceCursor::Drag);
    } else {
        drawFrame(session, x, y, false);
        emit session.cursorChanged(SurfaceCursor::Cross);
    }
}

void ScissorsTool::release(EditorSession& session, Qt::KeyboardModifiers modifiers, int32_t x, int32_t y) const {
    Scissors& sc = session.scissors;
    if (sc.dragging) {
        drawMove(session, x, y, modifiers);
    } else {
        // A marking release moves nothing. Running the move step here would
        // shift the previous region by the marking drag and copy it, in the
        // fresh snapshot, onto a place the user never touched.
        sc.destRect = sc.startRect;
    }
    sc.startRect = sc.destRect;
    sc.dragging = false;
    drawFrame(session, x, y, true);
    emit session.cursorChanged(SurfaceCursor::Cross);
}

void ScissorsTool::drawFrame(EditorSession& session, int32_t x, int32_t y, bool commit) const {
    const PixelPoint s = session.lastPoint;
    if (!commit) {
        paintSelection(session, false);
        rectangleOutline(session.surface, s.x, s.y, x, y, scissorsFrameColor, true);
        session.damage.drew(session.surface, reachBounds(s, {x, y}, 1, session.surface.size()));
        return;
    }
    Scissors& sc = session.scissors;
    rectangleOutline(sc.snapshot, s.x, s.y, x, y, scissorsFrameColor, true);
    // Carry the move made since the last commit into the snapshot; the
    // frame just drawn stays wherever this does not paint over it.
    if (session.pointerModifiers.testFlag(Qt::ShiftModifier))
        fillRect(sc.snapshot, sc.sourceRect, white);
    copyRect(sc.snapshot, sc.destRect, sc.snapshot, sc.sourceRect);
    sc.sourceRect = PixelRect::spanned(s, {x, y});
    sc.destRect = sc.sourceRect;
    sc.startRect = sc.sourceRect;
}

void ScissorsTool::drawMove(EditorSession& session, int32_t x, int32_t y, Qt::KeyboardModifiers modifiers) const {
    paintSelection(session, false);
    Scissors& sc = session.scissors;
    sc.destRect = sc.startRect.offset(x - session.lastPoint.x, y - session.lastPoint.y);
    // With Shift the region is cut out rather than copied: its old place
    // shows white.
    if (modifiers.testFlag(Qt::ShiftModifier))
        fillRect(session.surface, sc.sourceRect, white);
    copyRect(session.surface, sc.destRect, sc.snapshot, sc.sourceRect);
    session.damage.drew(session.surface, sc.sourceRect.toQRect().united(sc.destRect.toQRect()));
}
