#include "editor/Selection.h"
#include "editor/Painting.h"
#include "editor/Renderers.h"

namespace {
bool ScissorsContain(const TEditorState& E, int32_t X, int32_t Y) {
    // Cut to 16 bits as the region test takes them: a negative coordinate
    // wraps far to the right and is never inside.
    return E.Scissors.Contains(static_cast<uint16_t>(X), static_cast<uint16_t>(Y));
}

// The press itself, with whatever tool is in force.
void Press(TEditorState& E, int32_t X, int32_t Y) {
    const TPoint p{X, Y};
    E.LastPoint = p;
    E.PressPoint = p;
    switch (E.Tools.CurrentTool) {
    case ToolNone:
        E.SelStart = p;
        E.SelEnd = p;
        break;
    case ToolPencil:
        E.PencilBuffer = E.History.CurrentCopy();
        break;
    case ToolScissors:
        if (ScissorsContain(E, X, Y)) {
            E.Scissors.Dragging = true;
        } else {
            E.Scissors.Snapshot = E.History.CurrentCopy();
        }
        break;
    case ToolText:
        emit E.textPanelRequested(X, Y);
        break;
    default:
        break;
    }
}
}  // namespace

TRect SelRect(const TEditorState& E) { return TRect::Spanned(E.SelStart, E.SelEnd); }

void MainImageMouseDown(TEditorState& E, TShiftState, int32_t X, int32_t Y) {
    // Frames apply the hover rule only as often as the display refreshes,
    // so a press can arrive before any frame has seen the pointer cross the
    // selection's edge. The press then settles the mode itself, by the rule
    // a frame would have used, at the point where the pointer stands; a
    // button already held means a gesture is under way and keeps its tool,
    // as it does in the frames.
    if (!(E.PointerShift & ssLeft)) {
        E.PointerX = X;
        E.PointerY = Y;
        ApplyHoverRule(E);
    }
    Press(E, X, Y);
}

void MainImageMouseMove(TEditorState& E, TShiftState Shift, int32_t X, int32_t Y) {
    E.PointerShift = Shift;
    E.PointerX = X;
    E.PointerY = Y;
}

void MainImageMouseUp(TEditorState& E, TShiftState Shift, int32_t X, int32_t Y) {
    switch (E.Tools.CurrentTool) {
    case ToolScissors:
        if (E.Scissors.Dragging) {
            DrawScissorsMove(E, X, Y, Shift);
        } else {
            // A marking release moves nothing. Running the move step here
            // would shift the previous region by the marking drag and copy
            // it, in the fresh snapshot, onto a place the user never touched.
            E.Scissors.DestRect = E.Scissors.StartRect;
        }
        E.Scissors.StartRect = E.Scissors.DestRect;
        E.Scissors.Dragging = false;
        DrawScissorsFrame(E, X, Y, true);
        emit E.cursorChanged(TCursor::Cross);
        break;
    case ToolArrow: DrawArrow(E, X, Y, true); break;
    case ToolLine: DrawLine(E, X, Y, true); break;
    case ToolSquare: DrawRectangle(E, X, Y, true); break;
    case ToolCircle: DrawEllipse(E, X, Y, true); break;
    case ToolPencil: DrawPencil(E, X, Y, true); break;
    case ToolNone: E.SelEnd = TPoint{X, Y}; break;
    default: break;  // the text tool and codes without a tool
    }
    E.LastPoint = TPoint{X, Y};
    E.ReleasePoint = TPoint{X, Y};
}

void ApplyHoverRule(TEditorState& E) {
    if (E.Tools.CurrentTool == ToolScissors)
        emit E.cursorChanged(ScissorsContain(E, E.PointerX, E.PointerY) ? TCursor::Drag : TCursor::Cross);
    if (SelRect(E).Contains(E.PointerX, E.PointerY)) {
        if (E.Tools.CurrentTool == ToolNone)
            SetTool(E, E.Tools.PrevTool);
    } else {
        SetTool(E, ToolNone);
    }
}

void EditorReset(TEditorState& E) {
    SetTool(E, ToolNone);
    const int32_t cx = E.Surface.width() / 2;
    const int32_t cy = E.Surface.height() / 2;
    // The simulated click must not pick a tool: the last capture's
    // selection may well hold the centre.
    Press(E, cx, cy);
    MainImageMouseMove(E, ssLeft, cx, cy);
    MainImageMouseUp(E, ssLeft, cx, cy);
    PaintSelection(E, true);
}
