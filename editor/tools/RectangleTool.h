#pragma once
#include "editor/tools/TwoPointTool.h"

// A rectangle's outline from two opposite corners, thickened by the stroke offsets.
class RectangleTool final : public TwoPointTool {
protected:
    void draw(QImage& canvas, PixelPoint from, PixelPoint to, Color color, int32_t width) const override;
};
