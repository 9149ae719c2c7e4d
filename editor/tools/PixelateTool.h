#pragma once
#include <QSize>
#include "editor/tools/AnnotationTool.h"

// Redaction: a drag spans a rectangle, shown as the rectangle tool's outline
// while the button is held; the release pixelates what the rectangle covers
// of the selection in the current step (Shift: fills it black) as one new
// step. The outline never reaches the picture.
class PixelateTool final : public AnnotationTool {
public:
    std::optional<SurfaceCursor> cursor() const override { return SurfaceCursor::Arrow; }
    PreviewView previewView() const override { return PreviewView::Selection; }
    void preview(ToolCanvas& canvas, PixelPoint at) override;
    // A drag that covers nothing of the selection changes nothing and adds
    // no step: a step equal to the last would only push an older one out of
    // the history.
    void release(ToolCanvas& canvas, Qt::KeyboardModifiers modifiers, PixelPoint at) override;

    // What a drag from `from` to `to` redacts: the rectangle between the two
    // points, cut to the selection and to a picture of that size.
    static PixelRect area(PixelPoint from, PixelPoint to, const PixelRect& selection, QSize picture);
};
