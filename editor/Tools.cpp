#include "editor/Tools.h"
#include "editor/EditorState.h"

int32_t ToolButtonLeft(int32_t Tool) {
    switch (Tool) {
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

void SetTool(TEditorState& E, int32_t Tool) {
    if (Tool == ToolNone) {
        emit E.pressedIndicatorChanged(false, -1);
        emit E.cursorChanged(TCursor::Cross);
    } else {
        // A code without a button (read from the settings as it stood) shows
        // the indicator wherever it last was: ShowPressed gets -1 for that.
        emit E.pressedIndicatorChanged(true, ToolButtonLeft(Tool));
        E.Tools.PrevTool = Tool;
    }
    E.Tools.CurrentTool = Tool;

    switch (Tool) {
    case ToolSquare:
    case ToolArrow:
    case ToolLine:
    case ToolCircle:
        emit E.cursorChanged(TCursor::Arrow);
        break;
    case ToolText:
        emit E.cursorChanged(TCursor::IBeam);
        break;
    case ToolPencil:
        emit E.cursorChanged(TCursor::Pen);
        E.PencilBuffer = E.History.CurrentCopy();
        break;
    case ToolScissors:
        emit E.cursorChanged(TCursor::Cross);
        E.Scissors.Snapshot = E.History.CurrentCopy();
        break;
    default:
        break;
    }

    // Last, so that whoever keeps the values finds the tool wholly in force.
    if (Tool != ToolNone)
        emit E.saveSettingsRequested();
}
