#pragma once
#include <QPoint>
#include <vector>
#include "editor/EditorState.h"

// Offsets (i, j), i outer and j inner, each from -h to 2h + 1 with
// h = (toolWidth - 1) div 2: the square that thickens every stroke.
// Widths above maxStrokeWidth (only a hand-edited settings file gives them)
// draw as maxStrokeWidth.
inline constexpr int32_t maxStrokeWidth = 64;
std::vector<QPoint> strokeOffsets(int32_t toolWidth);

// Each renderer draws from lastPoint to (X, Y). Commit false previews on the
// surface over a fresh paintSelection; Commit true draws into a copy of the
// current step and pushes it as one new step.
void drawLine(EditorSession& session, int32_t x, int32_t y, bool commit);
void drawArrow(EditorSession& session, int32_t x, int32_t y, bool commit);
void drawRectangle(EditorSession& session, int32_t x, int32_t y, bool commit);
void drawEllipse(EditorSession& session, int32_t x, int32_t y, bool commit);
void drawPencil(EditorSession& session, int32_t x, int32_t y, bool commit);
// Commit draws into Scissors.Snapshot, which never becomes a step.
void drawScissorsFrame(EditorSession& session, int32_t x, int32_t y, bool commit);
void drawScissorsMove(EditorSession& session, int32_t x, int32_t y, ShiftState shift);
