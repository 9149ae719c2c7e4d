#pragma once
#include <QPoint>
#include <cstdint>
#include <vector>

// Offsets (i, j), i outer and j inner, each from -h to 2h + 1 with
// h = (toolWidth - 1) div 2: the square that thickens every stroke, drawn as
// one 1-pixel copy of the figure per offset. Widths above maxStrokeWidth
// (only a hand-edited settings file gives them) draw as maxStrokeWidth.
inline constexpr int32_t maxStrokeWidth = 64;
std::vector<QPoint> strokeOffsets(int32_t toolWidth);
// How far any of those offsets reaches from the figure, in either direction.
int32_t strokeReach(int32_t toolWidth);
