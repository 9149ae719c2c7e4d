#pragma once
#include "editor/tools/AnnotationTool.h"

// Selection mode (no annotation tool): a drag spans the selection, and the
// frames show it following the pointer with the toolbar beside it.
class SelectionTool final : public AnnotationTool {
public:
    std::optional<SurfaceCursor> cursor() const override { return SurfaceCursor::Cross; }
    void press(EditorSession& session, int32_t x, int32_t y) const override;
    void preview(EditorSession& session, int32_t x, int32_t y) const override;
    void release(EditorSession& session, Qt::KeyboardModifiers modifiers, int32_t x, int32_t y) const override;
};
