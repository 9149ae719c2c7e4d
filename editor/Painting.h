#pragma once
#include "editor/EditorState.h"

// One frame of the editor surface: the hover rule, then the selection view,
// the guide view or a shape preview.
void Painter(TEditorState& E);
// Backdrop, bright selection contents, guide lines and size labels; with
// FollowPointer the second corner is the pointer and the toolbar is placed.
void PaintSelection(TEditorState& E, bool FollowPointer);
// The dimmed capture with guide lines through the press point and the pointer.
void PaintGuideView(TEditorState& E);
// Where the toolbar goes while a selection is dragged from PressPoint to the
// pointer: centred on it, under it when there is room, else over it, else
// inside against its bottom edge. Room is measured with ToolsPnlSize, the
// size the panel has on the screen (grown with the screen's DPI).
QPoint ToolbarPlacement(const TEditorState& E);
