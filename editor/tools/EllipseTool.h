#pragma once
#include "editor/tools/TwoPointTool.h"

// The outline of the ellipse inscribed in the box the two points span.
class EllipseTool final : public TwoPointTool {
protected:
    void draw(QImage& canvas, PixelPoint from, PixelPoint to, Color color, int32_t width) const override;
};
