/*
 * Previews paint the shape onto the composed surface and report its reached box as damage; a
 * release draws into a copy of the current history step and pushes it.
 */
#include "editor/tools/TwoPointTool.h"
#include "editor/FrameDamage.h"
#include "editor/History.h"
#include "editor/tools/StrokeOffsets.h"

void TwoPointTool::preview(ToolCanvas& canvas, PixelPoint at) {
    draw(canvas.surface, canvas.lastPoint, at, canvas.color, canvas.width);
    canvas.damage.drew(canvas.surface,
                       reachBounds(canvas.lastPoint, at, reach(canvas.width), canvas.surface.size()));
}

// Stroke reach plus two: width 5 gives h = 2, reach 5, so 7.
int64_t TwoPointTool::reach(int32_t width) const { return int64_t(strokeReach(width)) + 2; }

void TwoPointTool::release(ToolCanvas& canvas, Qt::KeyboardModifiers, PixelPoint at) {
    QImage step = canvas.history.currentCopy();
    draw(step, canvas.lastPoint, at, canvas.color, canvas.width);
    canvas.history.push(step);
}
