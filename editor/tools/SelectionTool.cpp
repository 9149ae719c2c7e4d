#include "editor/tools/SelectionTool.h"
#include "editor/EditorSession.h"
#include "editor/FrameComposer.h"

void SelectionTool::press(EditorSession& session, int32_t x, int32_t y) const {
    session.selStart = {x, y};
    session.selEnd = {x, y};
}

void SelectionTool::preview(EditorSession& session, int32_t, int32_t) const { paintSelection(session, true); }

void SelectionTool::release(EditorSession& session, Qt::KeyboardModifiers, int32_t x, int32_t y) const {
    session.selEnd = {x, y};
}
