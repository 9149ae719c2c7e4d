#pragma once
#include "editor/tools/AnnotationTool.h"

// Selection mode (no annotation tool): a drag spans the selection, and the
// frames show it following the pointer with the toolbar beside it.
class SelectionTool final : public AnnotationTool {
public:
    std::optional<SurfaceCursor> cursor() const override { return SurfaceCursor::Cross; }
    void press(ToolCanvas& canvas, PixelPoint at) override;
    PreviewView previewView() const override { return PreviewView::SelectionToPointer; }
    void release(ToolCanvas& canvas, Qt::KeyboardModifiers modifiers, PixelPoint at) override;
};
