#pragma once
#include <QImage>
#include "editor/Color.h"
#include "editor/tools/AnnotationTool.h"

// The shapes spanned from the press point to the pointer: line, arrow,
// rectangle and ellipse. A preview goes onto the surface over a fresh
// selection view; the release draws into a whole copy of the current step,
// which becomes exactly one new step, also when nothing of the shape is
// visible.
class TwoPointTool : public AnnotationTool {
public:
    std::optional<SurfaceCursor> cursor() const override { return SurfaceCursor::Arrow; }
    PreviewView previewView() const final { return PreviewView::Selection; }
    void preview(ToolCanvas& canvas, PixelPoint at) final;
    // The shape from the last point to `at`, drawn and pushed.
    void release(ToolCanvas& canvas, Qt::KeyboardModifiers modifiers, PixelPoint at) final;

protected:
    // The shape from `from` to `to` in the tool's colour and width.
    virtual void draw(QImage& canvas, PixelPoint from, PixelPoint to, Color color, int32_t width) const = 0;
    // How far past the box of its two points the shape may paint: the
    // stroke's thickening and a pixel of antialiasing by default.
    virtual int64_t reach(int32_t width) const;
};
