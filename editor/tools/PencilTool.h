#pragma once
#include <QImage>
#include "editor/tools/AnnotationTool.h"

// Free-hand strokes. The stroke is drawn into the tool's buffer (a copy of
// the current step) segment by segment, each frame from the last point to
// the pointer; the frames show the buffer, and the release pushes it as one
// step.
class PencilTool final : public AnnotationTool {
public:
    std::optional<SurfaceCursor> cursor() const override { return SurfaceCursor::Pen; }
    void select(ToolCanvas& canvas) override;
    void press(ToolCanvas& canvas, PixelPoint at) override;
    PreviewView previewView() const override { return PreviewView::Selection; }
    void preview(ToolCanvas& canvas, PixelPoint at) override;
    bool releaseShowsSelection() const override { return true; }
    void release(ToolCanvas& canvas, Qt::KeyboardModifiers modifiers, PixelPoint at) override;
    // The stroke's buffer while the button is held.
    const QImage* shownPicture(bool buttonHeld) const override;

private:
    // One segment to `at`, which becomes the last point; commit pushes the
    // buffer.
    void stroke(ToolCanvas& canvas, PixelPoint at, bool commit);

    QImage buffer;
};
