/*
 * Thickens a rectangle outline by drawing a one-pixel outline once per stroke offset, shifting
 * both corners alike; the rectangle tool draws exactly that.
 */
#include "editor/tools/RectangleTool.h"
#include "editor/Rasterizer.h"
#include "editor/tools/StrokeOffsets.h"

void thickRectangleOutline(QImage& canvas, PixelPoint from, PixelPoint to, Color color, int32_t width) {
    // Corners are widened to 64 bits before the offset is added, so the sum cannot overflow an
    // int32.
    for (const QPoint& o : strokeOffsets(width))
        rectangleOutline(canvas, int64_t(from.x) + o.x(), int64_t(from.y) + o.y(), int64_t(to.x) + o.x(),
                         int64_t(to.y) + o.y(), color, false);
}

void RectangleTool::draw(QImage& canvas, PixelPoint from, PixelPoint to, Color color, int32_t width) const {
    thickRectangleOutline(canvas, from, to, color, width);
}
