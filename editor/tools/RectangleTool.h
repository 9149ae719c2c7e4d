#pragma once
#include "editor/tools/TwoPointTool.h"

// A rectangle's outline from two opposite corners, thickened by the stroke
// offsets: what the rectangle tool draws, and what the pixelate tool shows
// of its area while it is dragged.
void thickRectangleOutline(QImage& canvas, PixelPoint from, PixelPoint to, Color color, int32_t width);

// A rectangle's outline from two opposite corners, thickened by the stroke offsets.
class RectangleTool final : public TwoPointTool {
protected:
    void draw(QImage& canvas, PixelPoint from, PixelPoint to, Color color, int32_t width) const override;
};
