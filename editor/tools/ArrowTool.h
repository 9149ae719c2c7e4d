#pragma once
#include "editor/tools/TwoPointTool.h"

// An arrow whose head sits at the press point and whose shaft runs to the pointer.
class ArrowTool final : public TwoPointTool {
protected:
    int64_t reach(int32_t width) const override;
    void draw(QImage& canvas, PixelPoint from, PixelPoint to, Color color, int32_t width) const override;
};
