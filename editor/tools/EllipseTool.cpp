#include "editor/tools/EllipseTool.h"
#include "editor/Rasterizer.h"
#include "editor/tools/StrokeOffsets.h"

void EllipseTool::draw(QImage& canvas, PixelPoint from, PixelPoint to, Color color, int32_t width) const {
    // Every copy has the same box, only shifted.
    const EllipseOutline outline(from.x, from.y, to.x, to.y);
    for (const QPoint& o : strokeOffsets(width))
        outline.draw(canvas, o.x(), o.y(), color);
}
