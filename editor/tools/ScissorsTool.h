#pragma once
#include "editor/tools/AnnotationTool.h"

// The scissors: a drag outside the marked region marks a new one (a dashed
// green frame); a drag inside moves the region, with Shift cutting it out of
// its old place. All of it happens in the session's snapshot, which frames
// show and which never becomes a history step.
class ScissorsTool final : public AnnotationTool {
public:
    std::optional<SurfaceCursor> cursor() const override { return SurfaceCursor::Cross; }
    void select(EditorSession& session) const override;
    void press(EditorSession& session, int32_t x, int32_t y) const override;
    void preview(EditorSession& session, int32_t x, int32_t y) const override;
    void release(EditorSession& session, Qt::KeyboardModifiers modifiers, int32_t x, int32_t y) const override;
    // Always the snapshot, where marks and moves are made.
    const QImage* shownPicture(const EditorSession& session) const override;

    // Whether (x, y) lies in the region, as the press and the hover cursor
    // test it.
    static bool regionContains(const EditorSession& session, int32_t x, int32_t y);

private:
    // The frame from the last point to (x, y): a preview on the surface, or
    // committed into the snapshot together with the move made since the
    // last commit, making it the region.
    void drawFrame(EditorSession& session, int32_t x, int32_t y, bool commit) const;
    // The region moved by the pointer's travel since the press, on the surface.
    void drawMove(EditorSession& session, int32_t x, int32_t y, Qt::KeyboardModifiers modifiers) const;
};
