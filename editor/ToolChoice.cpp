#include "editor/ToolChoice.h"
#include "editor/EditorSession.h"
#include "editor/tools/AnnotationTool.h"

int32_t toolButtonLeft(Tool tool) {
    switch (tool) {
    case Tool::Arrow: return 123;
    case Tool::Rectangle: return 167;
    case Tool::Pencil: return 211;
    case Tool::Line: return 255;
    case Tool::Ellipse: return 299;
    case Tool::Text: return 343;
    case Tool::Scissors: return 386;
    default: return -1;
    }
}

void setTool(EditorSession& session, Tool tool) {
    if (tool == Tool::None) {
        emit session.pressedIndicatorChanged(false, -1);
    } else {
        // A code without a button (read from the settings as it stood) shows
        // the indicator wherever it last was: showPressed gets -1 for that.
        emit session.pressedIndicatorChanged(true, toolButtonLeft(tool));
        session.tools.prevTool = tool;
    }
    session.tools.currentTool = tool;
    toolFor(tool).select(session);
    emit session.toolChanged(tool);

    // Last, so that whoever keeps the values finds the tool wholly in force.
    if (tool != Tool::None)
        emit session.saveSettingsRequested();
}
