#pragma once
#include "editor/EditorState.h"

// Pointer input on the editor surface. Any button presses and releases; the
// button itself is not examined. Points are kept as they come, also off the
// surface.
// A press made while the left button was not yet held first applies the
// hover rule at the press point, so it acts in the mode the pointer's place
// calls for even when no frame has applied that mode yet.
void MainImageMouseDown(TEditorState& E, TShiftState Shift, int32_t X, int32_t Y);
// Records the pointer only; frames show the reaction.
void MainImageMouseMove(TEditorState& E, TShiftState Shift, int32_t X, int32_t Y);
void MainImageMouseUp(TEditorState& E, TShiftState Shift, int32_t X, int32_t Y);

// The selection from SelStart to SelEnd, half-open.
TRect SelRect(const TEditorState& E);

// Run by each frame composed without the left button held, and by each
// press that begins a gesture: the scissors cursor, then selection mode
// outside the selection and the last picked tool inside it.
void ApplyHoverRule(TEditorState& E);

// What a new capture ends with, after the history holds the capture: no
// tool, an empty selection at the centre of the surface as a simulated left
// click leaves it, and the first frame with the toolbar beside it.
void EditorReset(TEditorState& E);
