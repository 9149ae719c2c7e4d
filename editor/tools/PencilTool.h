#pragma once
#include "editor/tools/AnnotationTool.h"

// Free-hand strokes. The stroke is drawn into the session's pencil buffer
// (a copy of the current step) segment by segment, each frame from the last
// point to the pointer; the frames show the buffer, and the release pushes
// it as one step.
class PencilTool final : public AnnotationTool {
public:
    std::optional<SurfaceCursor> cursor() const override { return SurfaceCursor::Pen; }
    void select(EditorSession& session) const override;
    void press(EditorSession& session, int32_t x, int32_t y) const override;
    void preview(EditorSession& session, int32_t x, int32_t y) const override;
    void release(EditorSession& session, Qt::KeyboardModifiers modifiers, int32_t x, int32_t y) const override;
    // The stroke's buffer while the button is held.
    const QImage* shownPicture(const EditorSession& session) const override;

private:
    // One segment to (x, y), which becomes the last point; commit pushes the
    // buffer.
    void stroke(EditorSession& session, int32_t x, int32_t y, bool commit) const;
};
