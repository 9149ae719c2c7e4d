#include "editor/Tools.h"
#include "editor/EditorState.h"

int32_t toolButtonLeft(int32_t tool) {
    switch (tool) {
    case ToolArrow: return 123;
    case ToolSquare: return 167;
    case ToolPencil: return 211;
    case ToolLine: return 255;
    case ToolCircle: return 299;
    case ToolText: return 343;
    case ToolScissors: return 386;
    default: return -1;
    }
}

void setTool(EditorSession& session, int32_t tool) {
    if (tool == ToolNone) {
        emit session.pressedIndicatorChanged(false, -1);
        emit session.cursorChanged(SurfaceCursor::Cross);
    } else {
        // A code without a button (read from the settings as it stood) shows
        // the indicator wherever it last was: showPressed gets -1 for that.
        emit session.pressedIndicatorChanged(true, toolButtonLeft(tool));
        session.tools.prevTool = tool;
    }
    session.tools.currentTool = tool;

    switch (tool) {
    case ToolSquare:
    case ToolArrow:
    case ToolLine:
    case ToolCircle:
        emit session.cursorChanged(SurfaceCursor::Arrow);
        break;
    case ToolText:
        emit session.cursorChanged(SurfaceCursor::IBeam);
        break;
    case ToolPencil:
        emit session.cursorChanged(SurfaceCursor::Pen);
        session.pencilBuffer = session.history.currentCopy();
        break;
    case ToolScissors:
        emit session.cursorChanged(SurfaceCursor::Cross);
        session.scissors.snapshot = session.history.currentCopy();
        break;
    default:
        break;
    }

    // Last, so that whoever keeps the values finds the tool wholly in force.
    if (tool != ToolNone)
        emit session.saveSettingsRequested();
}
