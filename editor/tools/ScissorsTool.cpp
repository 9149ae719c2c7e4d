#include "editor/tools/ScissorsTool.h"
#include "editor/FrameDamage.h"
#include "editor/History.h"
#include "editor/Rasterizer.h"

namespace {
// The scissors frame is drawn in green whatever colour the tools have.
constexpr Color scissorsFrameColor = 0x00FF00;
constexpr Color white = 0xFFFFFF;
}  // namespace

bool ScissorsTool::regionContains(PixelPoint at) const {
    // Cut to 16 bits as the region test takes them: a negative coordinate
    // wraps far to the right and is never inside.
    return region.contains(static_cast<uint16_t>(at.x), static_cast<uint16_t>(at.y));
}

std::optional<SurfaceCursor> ScissorsTool::hoverCursor(PixelPoint at) const {
    return regionContains(at) ? SurfaceCursor::Drag : SurfaceCursor::Cross;
}

const QImage* ScissorsTool::shownPicture(bool) const { return &region.snapshot; }

void ScissorsTool::select(ToolCanvas& canvas) {
    AnnotationTool::select(canvas);
    region.snapshot = canvas.history.currentCopy();
}

void ScissorsTool::press(ToolCanvas& canvas, PixelPoint at) {
    if (regionContains(at))
        region.dragging = true;
    else
        region.snapshot = canvas.history.currentCopy();
}

void ScissorsTool::preview(ToolCanvas& canvas, PixelPoint at) {
    if (region.dragging) {
        drawMove(canvas, at, canvas.modifiers);
        canvas.cursor = SurfaceCursor::Drag;
    } else {
        drawFrame(canvas, at, false);
        canvas.cursor = SurfaceCursor::Cross;
    }
}

void ScissorsTool::release(ToolCanvas& canvas, Qt::KeyboardModifiers modifiers, PixelPoint at) {
    if (region.dragging) {
        drawMove(canvas, at, modifiers);
    } else {
        // A marking release moves nothing. Running the move step here would
        // shift the previous region by the marking drag and copy it, in the
        // fresh snapshot, onto a place the user never touched.
        region.destRect = region.startRect;
    }
    region.startRect = region.destRect;
    region.dragging = false;
    drawFrame(canvas, at, true);
    canvas.cursor = SurfaceCursor::Cross;
}

void ScissorsTool::drawFrame(ToolCanvas& canvas, PixelPoint at, bool commit) {
    const PixelPoint s = canvas.lastPoint;
    if (!commit) {
        rectangleOutline(canvas.surface, s.x, s.y, at.x, at.y, scissorsFrameColor, true);
        canvas.damage.drew(canvas.surface, reachBounds(s, at, 1, canvas.surface.size()));
        return;
    }
    rectangleOutline(region.snapshot, s.x, s.y, at.x, at.y, scissorsFrameColor, true);
    // Carry the move made since the last commit into the snapshot; the
    // frame just drawn stays wherever this does not paint over it.
    if (canvas.modifiers.testFlag(Qt::ShiftModifier))
        fillRect(region.snapshot, region.sourceRect, white);
    copyRect(region.snapshot, region.destRect, region.snapshot, region.sourceRect);
    region.sourceRect = PixelRect::spanned(s, at);
    region.destRect = region.sourceRect;
    region.startRect = region.sourceRect;
}

void ScissorsTool::drawMove(ToolCanvas& canvas, PixelPoint at, Qt::KeyboardModifiers modifiers) {
    region.destRect = region.startRect.offset(at.x - canvas.lastPoint.x, at.y - canvas.lastPoint.y);
    // With Shift the region is cut out rather than copied: its old place
    // shows white.
    if (modifiers.testFlag(Qt::ShiftModifier))
        fillRect(canvas.surface, region.sourceRect, white);
    copyRect(canvas.surface, region.destRect, region.snapshot, region.sourceRect);
    canvas.damage.drew(canvas.surface, region.sourceRect.toQRect().united(region.destRect.toQRect()));
}
