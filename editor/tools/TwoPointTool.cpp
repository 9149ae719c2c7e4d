#include "editor/tools/TwoPointTool.h"
#include "editor/EditorSession.h"
#include "editor/FrameComposer.h"

void TwoPointTool::preview(EditorSession& session, int32_t x, int32_t y) const {
    paintSelection(session, false);
    draw(session.surface, session.lastPoint, {x, y}, session.toolColor, session.toolWidth);
}

void TwoPointTool::release(EditorSession& session, ShiftState, int32_t x, int32_t y) const { commit(session, x, y); }

void TwoPointTool::commit(EditorSession& session, int32_t x, int32_t y) const {
    QImage step = session.history.currentCopy();
    draw(step, session.lastPoint, {x, y}, session.toolColor, session.toolWidth);
    session.history.push(step);
}
