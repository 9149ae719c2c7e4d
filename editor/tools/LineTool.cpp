/*
 * Draws a thick straight line as one antialiased one-pixel line per stroke offset, both ends
 * shifted alike.
 */
#include "editor/tools/LineTool.h"
#include "editor/Rasterizer.h"
#include "editor/tools/StrokeOffsets.h"

void LineTool::draw(QImage& canvas, PixelPoint from, PixelPoint to, Color color, int32_t width) const {
    for (const QPoint& o : strokeOffsets(width))
        antialiasedLine(canvas, double(from.x) + o.x(), double(from.y) + o.y(), double(to.x) + o.x(),
                        double(to.y) + o.y(), color);
}
