#pragma once
#include "editor/Scissors.h"
#include "editor/tools/AnnotationTool.h"

// The scissors: a drag outside the marked region marks a new one (a dashed
// green frame); a drag inside moves the region, with Shift cutting it out of
// its old place. All of it happens in the tool's snapshot, which frames show
// and which never becomes a history step.
class ScissorsTool final : public AnnotationTool {
public:
    std::optional<SurfaceCursor> cursor() const override { return SurfaceCursor::Cross; }
    // Drag over the region, the cross elsewhere.
    std::optional<SurfaceCursor> hoverCursor(PixelPoint at) const override;
    void select(ToolCanvas& canvas) override;
    void press(ToolCanvas& canvas, PixelPoint at) override;
    PreviewView previewView() const override { return PreviewView::Selection; }
    void preview(ToolCanvas& canvas, PixelPoint at) override;
    // Only a move of the region draws over a fresh view when it ends.
    bool releaseShowsSelection() const override { return region.dragging; }
    void release(ToolCanvas& canvas, Qt::KeyboardModifiers modifiers, PixelPoint at) override;
    // Always the snapshot, where marks and moves are made.
    const QImage* shownPicture(bool buttonHeld) const override;

    // Whether `at` lies in the region, as the press and the hover cursor
    // test it.
    bool regionContains(PixelPoint at) const;
    const Scissors& state() const { return region; }

private:
    // The frame from the last point to `at`: a preview on the surface, or
    // committed into the snapshot together with the move made since the
    // last commit, making it the region.
    void drawFrame(ToolCanvas& canvas, PixelPoint at, bool commit);
    // The region moved by the pointer's travel since the press, on the surface.
    void drawMove(ToolCanvas& canvas, PixelPoint at, Qt::KeyboardModifiers modifiers);

    Scissors region;
};
