/*
 * Defaults shared by every editor tool: no hover cursor or shown picture, no preview view, and
 * gesture steps that do nothing, so a tool overrides only the steps it uses.
 */
#include "editor/tools/AnnotationTool.h"

std::optional<SurfaceCursor> AnnotationTool::hoverCursor(PixelPoint) const { return std::nullopt; }

void AnnotationTool::select(ToolCanvas& canvas) {
    // A tool whose cursor() is none leaves the canvas cursor as it was.
    if (const std::optional<SurfaceCursor> c = cursor())
        canvas.cursor = *c;
}

void AnnotationTool::press(ToolCanvas&, PixelPoint) {}
AnnotationTool::PreviewView AnnotationTool::previewView() const { return PreviewView::Nothing; }
void AnnotationTool::preview(ToolCanvas&, PixelPoint) {}
bool AnnotationTool::releaseShowsSelection() const { return false; }
void AnnotationTool::release(ToolCanvas&, Qt::KeyboardModifiers, PixelPoint) {}
const QImage* AnnotationTool::shownPicture(bool) const { return nullptr; }
