#include "editor/tools/PencilTool.h"
#include "editor/EditorSession.h"
#include "editor/FrameComposer.h"
#include "editor/Rasterizer.h"
#include "editor/tools/StrokeOffsets.h"

void PencilTool::select(EditorSession& session) const {
    AnnotationTool::select(session);
    session.pencilBuffer = session.history.currentCopy();
}

void PencilTool::press(EditorSession& session, int32_t, int32_t) const {
    session.pencilBuffer = session.history.currentCopy();
}

void PencilTool::preview(EditorSession& session, int32_t x, int32_t y) const { stroke(session, x, y, false); }

void PencilTool::release(EditorSession& session, Qt::KeyboardModifiers, int32_t x, int32_t y) const { stroke(session, x, y, true); }

const QImage* PencilTool::shownPicture(const EditorSession& session) const {
    return session.pointerButtons.testFlag(Qt::LeftButton) ? &session.pencilBuffer : nullptr;
}

void PencilTool::stroke(EditorSession& session, int32_t x, int32_t y, bool commit) const {
    paintSelection(session, false);
    // A press fills the buffer from the current step; should a stroke ever
    // end without one, it starts from that step rather than pushing an
    // empty picture in its place.
    if (session.pencilBuffer.isNull())
        session.pencilBuffer = session.history.currentCopy();
    const PixelPoint l = session.lastPoint;
    const qint64 before = session.pencilBuffer.cacheKey();
    for (const QPoint& o : strokeOffsets(session.width()))
        platformLine(session.pencilBuffer, int64_t(l.x) + o.x(), int64_t(l.y) + o.y(), int64_t(x) + o.x(),
                     int64_t(y) + o.y(), session.color());
    // The next frame shows the segment; only its box needs composing.
    session.damage.pictureChanged(before, session.pencilBuffer,
                                  reachBounds(l, {x, y}, strokeReach(session.width()) + 1,
                                              session.pencilBuffer.size()));
    if (commit)
        session.history.push(session.pencilBuffer);
    session.lastPoint = {x, y};
}
