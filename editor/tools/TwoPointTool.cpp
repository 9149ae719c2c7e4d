#include "editor/tools/TwoPointTool.h"
#include "editor/EditorSession.h"
#include "editor/FrameComposer.h"
#include "editor/tools/StrokeOffsets.h"

void TwoPointTool::preview(EditorSession& session, int32_t x, int32_t y) const {
    paintSelection(session, false);
    draw(session.surface, session.lastPoint, {x, y}, session.color(), session.width());
    session.damage.drew(session.surface, reachBounds(session.lastPoint, {x, y}, reach(session.width()),
                                                     session.surface.size()));
}

int64_t TwoPointTool::reach(int32_t width) const { return int64_t(strokeReach(width)) + 2; }

void TwoPointTool::release(EditorSession& session, Qt::KeyboardModifiers, int32_t x, int32_t y) const {
    QImage step = session.history.currentCopy();
    draw(step, session.lastPoint, {x, y}, session.color(), session.width());
    session.history.push(step);
}
