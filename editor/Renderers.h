#pragma once
#include <QPoint>
#include <vector>
#include "editor/EditorState.h"

// Offsets (i, j), i outer and j inner, each from -h to 2h + 1 with
// h = (ToolWidth - 1) div 2: the square that thickens every stroke.
// Widths above MaxStrokeWidth (only a hand-edited settings file gives them)
// draw as MaxStrokeWidth.
inline constexpr int32_t MaxStrokeWidth = 64;
std::vector<QPoint> StrokeOffsets(int32_t ToolWidth);

// Each renderer draws from LastPoint to (X, Y). Commit false previews on the
// surface over a fresh PaintSelection; Commit true draws into a copy of the
// current step and pushes it as one new step.
void DrawLine(TEditorState& E, int32_t X, int32_t Y, bool Commit);
void DrawArrow(TEditorState& E, int32_t X, int32_t Y, bool Commit);
void DrawRectangle(TEditorState& E, int32_t X, int32_t Y, bool Commit);
void DrawEllipse(TEditorState& E, int32_t X, int32_t Y, bool Commit);
void DrawPencil(TEditorState& E, int32_t X, int32_t Y, bool Commit);
// Commit draws into Scissors.Snapshot, which never becomes a step.
void DrawScissorsFrame(TEditorState& E, int32_t X, int32_t Y, bool Commit);
void DrawScissorsMove(TEditorState& E, int32_t X, int32_t Y, TShiftState Shift);
