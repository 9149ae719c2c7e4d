#include "editor/tools/ArrowTool.h"
#include <cmath>
#include <cstdlib>
#include <vector>
#include "editor/Rasterizer.h"
#include "editor/tools/StrokeOffsets.h"

namespace {
double sign(double v) { return (v > 0) - (v < 0); }

// The head's three corners: the tip at s, the barbs 7 widths back along the
// shaft and 2 widths to either side. u points from the pointer to the press
// point, its larger component scaled to +-1. The signs are taken before a
// zero dy becomes 1, so a level drag tilts the head by 1/|dx| and a click
// collapses it to s.
std::vector<PixelPoint> arrowHead(PixelPoint s, PixelPoint p, int32_t width) {
    double dx = double(s.x) - p.x;
    double dy = double(s.y) - p.y;
    const double sx = sign(dx);
    const double sy = sign(dy);
    if (dy == 0)
        dy = 1;
    double ux, uy;
    if (std::fabs(dy) < std::fabs(dx)) {
        ux = sx;
        uy = sx * dy / dx;
    } else {
        ux = sy * dx / dy;
        uy = sy;
    }
    const double w = width;
    return {
        {roundEven(s.x - 7 * w * ux + 2 * w * uy), roundEven(s.y - 7 * w * uy - 2 * w * ux)},
        s,
        {roundEven(s.x - 7 * w * ux - 2 * w * uy), roundEven(s.y - 7 * w * uy + 2 * w * ux)},
    };
}
}  // namespace

void ArrowTool::draw(QImage& canvas, PixelPoint from, PixelPoint to, Color color, int32_t width) const {
    const std::vector<PixelPoint> head = arrowHead(from, to, width);
    // The solid polygon and the outline-only pass that follows it paint the
    // same outline in the same colour, so the head is one fill and one
    // outline.
    polygonFill(canvas, head, color);
    polygonOutline(canvas, head, color);
    // The shaft is a fan: every copy starts at the tip and only its far end
    // is offset, so it is one pixel wide at the head.
    for (const QPoint& o : strokeOffsets(width))
        antialiasedLine(canvas, from.x, from.y, double(to.x) + o.x(), double(to.y) + o.y(), color);
}

int64_t ArrowTool::reach(int32_t width) const {
    // The barbs stand 7 widths back along the shaft and 2 to the side of the
    // tip, where a short shaft leaves them beyond its far end.
    return 9 * std::abs(int64_t(width)) + strokeReach(width) + 3;
}
