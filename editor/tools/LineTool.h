#pragma once
#include "editor/tools/TwoPointTool.h"

// A straight line: one antialiased 1-pixel line per stroke offset.
class LineTool final : public TwoPointTool {
protected:
    void draw(QImage& canvas, PixelPoint from, PixelPoint to, Color color, int32_t width) const override;
};
