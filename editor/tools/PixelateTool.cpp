/*
 * Redacts part of the picture: frames show the drag's rectangle outline on the surface only, and
 * the release pixelates or blackens what area() keeps of it in a copy of the current step, pushed
 * as one step.
 */
#include "editor/tools/PixelateTool.h"
#include <algorithm>
#include "editor/FrameDamage.h"
#include "editor/History.h"
#include "editor/Pixelation.h"
#include "editor/Rasterizer.h"
#include "editor/tools/RectangleTool.h"
#include "editor/tools/StrokeOffsets.h"

namespace {
constexpr Color black = 0x000000;
}  // namespace

PixelRect PixelateTool::area(PixelPoint from, PixelPoint to, const PixelRect& selection, QSize picture) {
    const PixelRect dragged = PixelRect::spanned(from, to);
    // Only the overlap of the drag and the selection counts; a drag wholly beside the selection
    // gives no overlap.
    const PixelRect inSelection{std::max(dragged.left, selection.left), std::max(dragged.top, selection.top),
                                std::min(dragged.right, selection.right), std::min(dragged.bottom, selection.bottom)};
    return inSelection.isEmpty() ? PixelRect{} : clippedToPicture(inSelection, picture);
}

void PixelateTool::preview(ToolCanvas& canvas, PixelPoint at) {
    // The outline goes to the surface alone, so the pushed step never holds it.
    thickRectangleOutline(canvas.surface, canvas.lastPoint, at, canvas.color, canvas.width);
    // The damaged box reaches two pixels past the stroke's reach around both corners.
    canvas.damage.drew(canvas.surface,
                       reachBounds(canvas.lastPoint, at, int64_t(strokeReach(canvas.width)) + 2, canvas.surface.size()));
}

void PixelateTool::release(ToolCanvas& canvas, Qt::KeyboardModifiers modifiers, PixelPoint at) {
    const PixelRect covered = area(canvas.lastPoint, at, PixelRect::spanned(canvas.selStart, canvas.selEnd),
                                   canvas.history.current().size());
    if (covered.isEmpty())
        return;
    QImage step = canvas.history.currentCopy();
    // Shift fills the area black; otherwise its blocks are sized from the stroke width.
    if (modifiers.testFlag(Qt::ShiftModifier))
        fillRect(step, covered, black);
    else
        pixelate(step, covered, pixelBlockSide(canvas.width));
    canvas.history.push(step);
}
