#pragma once
#include <cstdint>
#include <optional>
#include <Qt>
#include "editor/Geometry.h"
#include "editor/SurfaceCursor.h"
#include "editor/tools/ToolCanvas.h"

class QImage;

// What every editor tool does with the pointer. Each editor owns one
// instance of each tool, and a tool keeps its own working state (the pencil's
// stroke buffer, the scissors' region) between the steps of its gestures.
//
// A gesture is the press, then frames while the left button is held (the
// editor composes the view the tool asks for, then the tool previews onto
// it), then the release, which commits what the tool draws into one new
// history step.
class AnnotationTool {
public:
    // What the editor composes before each preview.
    enum class PreviewView {
        Nothing,
        // The selection as it stands, showing shownPicture() inside.
        Selection,
        // The selection with its second corner at the pointer, the toolbar
        // beside it.
        SelectionToPointer,
    };

    virtual ~AnnotationTool() = default;

    // The surface cursor while the tool is in force; none keeps the cursor
    // shown.
    virtual std::optional<SurfaceCursor> cursor() const = 0;
    // The cursor the pointer at `at` calls for while no button is held;
    // none leaves it as it is.
    virtual std::optional<SurfaceCursor> hoverCursor(PixelPoint at) const;
    // The tool has just become the one in force; by default it shows its
    // cursor.
    virtual void select(ToolCanvas& canvas);
    // The press at `at`, after the editor has recorded it as the press and
    // last point.
    virtual void press(ToolCanvas& canvas, PixelPoint at);
    virtual PreviewView previewView() const;
    // One frame with the left button held and the pointer at `at`, over the
    // view previewView() asked for.
    virtual void preview(ToolCanvas& canvas, PixelPoint at);
    // Whether the release, like a preview, draws over a fresh selection view.
    virtual bool releaseShowsSelection() const;
    // The release at `at`; the editor records it as the last and release
    // point afterwards.
    virtual void release(ToolCanvas& canvas, Qt::KeyboardModifiers modifiers, PixelPoint at);
    // The picture the selection shows while the tool is in force, when the
    // tool keeps its own working copy; none shows the current step.
    virtual const QImage* shownPicture(bool buttonHeld) const;
};
