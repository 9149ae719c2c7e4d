#pragma once
#include <cstdint>
#include <optional>
#include <Qt>

class QImage;
#include "editor/SurfaceCursor.h"
#include "editor/Tool.h"

class EditorSession;

// What every editor tool does with the pointer. Tools keep no state of their
// own: a gesture's points, the pencil buffer and the scissors region live in
// the session, so one instance of each serves every editor.
//
// A gesture is press, then frames while the left button is held (each one
// previews onto the surface), then the release, which commits what the tool
// draws into one new history step.
class AnnotationTool {
public:
    virtual ~AnnotationTool() = default;

    // The surface cursor while the tool is in force; none keeps the cursor
    // shown.
    virtual std::optional<SurfaceCursor> cursor() const = 0;
    // The tool has just become the one in force; by default it shows its
    // cursor.
    virtual void select(EditorSession& session) const;
    // The press at (x, y), after the session has recorded it as the press
    // and last point.
    virtual void press(EditorSession& session, int32_t x, int32_t y) const;
    // One frame with the left button held and the pointer at (x, y).
    virtual void preview(EditorSession& session, int32_t x, int32_t y) const;
    // The release at (x, y); the session records it as the last and release
    // point afterwards.
    virtual void release(EditorSession& session, Qt::KeyboardModifiers modifiers, int32_t x, int32_t y) const;
    // The picture the selection shows while the tool is in force, when the
    // tool keeps its own working copy; none shows the current step.
    virtual const QImage* shownPicture(const EditorSession& session) const;
};

// The one instance of each tool; a code without a tool gets one that does
// nothing at all.
const AnnotationTool& toolFor(Tool tool);
