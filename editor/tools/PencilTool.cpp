#include "editor/tools/PencilTool.h"
#include "editor/FrameDamage.h"
#include "editor/History.h"
#include "editor/Rasterizer.h"
#include "editor/tools/StrokeOffsets.h"

void PencilTool::select(ToolCanvas& canvas) {
    AnnotationTool::select(canvas);
    buffer = canvas.history.currentCopy();
}

void PencilTool::press(ToolCanvas& canvas, PixelPoint) { buffer = canvas.history.currentCopy(); }

void PencilTool::preview(ToolCanvas& canvas, PixelPoint at) { stroke(canvas, at, false); }

void PencilTool::release(ToolCanvas& canvas, Qt::KeyboardModifiers, PixelPoint at) { stroke(canvas, at, true); }

const QImage* PencilTool::shownPicture(bool buttonHeld) const { return buttonHeld ? &buffer : nullptr; }

void PencilTool::stroke(ToolCanvas& canvas, PixelPoint at, bool commit) {
    // A press fills the buffer from the current step; should a stroke ever
    // end without one, it starts from that step rather than pushing an
    // empty picture in its place.
    if (buffer.isNull())
        buffer = canvas.history.currentCopy();
    const PixelPoint l = canvas.lastPoint;
    const qint64 before = buffer.cacheKey();
    for (const QPoint& o : strokeOffsets(canvas.width))
        platformLine(buffer, int64_t(l.x) + o.x(), int64_t(l.y) + o.y(), int64_t(at.x) + o.x(),
                     int64_t(at.y) + o.y(), canvas.color);
    // The next frame shows the segment; only its box needs composing.
    canvas.damage.pictureChanged(before, buffer,
                                 reachBounds(l, at, strokeReach(canvas.width) + 1, buffer.size()));
    if (commit)
        canvas.history.push(buffer);
    canvas.lastPoint = at;
}
