#pragma once
#include "editor/EditorSession.h"

// One frame of the editor surface: the hover rule, then the selection view,
// the guide view or a shape preview.
void painter(EditorSession& session);
// Backdrop, bright selection contents, guide lines and size labels; with
// followPointer the second corner is the pointer and the toolbar is placed.
void paintSelection(EditorSession& session, bool followPointer);
// The dimmed capture with guide lines through the press point and the pointer.
void paintGuideView(EditorSession& session);
// Where the toolbar goes while a selection is dragged from pressPoint to the
// pointer: centred on it, under it when there is room, else over it, else
// inside against its bottom edge; then moved onto the monitor as little as it
// takes for the whole panel to show (a panel larger than the monitor keeps
// its left or top edge on it). Room is measured with toolsPanelSize, the
// size the panel has on the screen (grown with the screen's DPI).
QPoint toolbarPlacement(const EditorSession& session);
