#pragma once
#include "editor/EditorSession.h"

// Pointer input on the editor surface. Any button presses and releases; the
// button itself is not examined. Points are kept as they come, also off the
// surface.
// A press made while the left button was not yet held first applies the
// hover rule at the press point, so it acts in the mode the pointer's place
// calls for even when no frame has applied that mode yet.
void pressAt(EditorSession& session, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, int32_t x, int32_t y);
// Records the pointer only; frames show the reaction.
void moveTo(EditorSession& session, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, int32_t x, int32_t y);
void releaseAt(EditorSession& session, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, int32_t x, int32_t y);

// The selection from selStart to selEnd, half-open.
PixelRect selRect(const EditorSession& session);

// Run by each frame composed without the left button held, and by each
// press that begins a gesture: the scissors cursor, then selection mode
// outside the selection and the last picked tool inside it.
void applyHoverRule(EditorSession& session);

// What a new capture ends with, after the history holds the capture: no
// tool, an empty selection at the centre of the surface as a simulated left
// click leaves it, and the first frame with the toolbar beside it.
void editorReset(EditorSession& session);
