#pragma once
#include <ostream>
#include "editor/EditorSession.h"
#include "editor/tools/AnnotationTool.h"

// One step of a tool's drawing as the editor runs it: a frame with the left
// button held (commit false) or the release (commit true), without the rest
// of the pointer handling. The release takes the modifiers the session
// holds.
inline void drawWith(Tool tool, EditorSession& session, int32_t x, int32_t y, bool commit) {
    const AnnotationTool& t = toolFor(tool);
    if (commit)
        t.release(session, session.pointerModifiers, x, y);
    else
        t.preview(session, x, y);
}
inline void drawLine(EditorSession& s, int32_t x, int32_t y, bool commit) { drawWith(Tool::Line, s, x, y, commit); }
inline void drawArrow(EditorSession& s, int32_t x, int32_t y, bool commit) { drawWith(Tool::Arrow, s, x, y, commit); }
inline void drawRectangle(EditorSession& s, int32_t x, int32_t y, bool commit) {
    drawWith(Tool::Rectangle, s, x, y, commit);
}
inline void drawEllipse(EditorSession& s, int32_t x, int32_t y, bool commit) {
    drawWith(Tool::Ellipse, s, x, y, commit);
}
inline void drawPencil(EditorSession& s, int32_t x, int32_t y, bool commit) { drawWith(Tool::Pencil, s, x, y, commit); }
// The scissors mark a frame unless the session says a drag of the region is
// under way (scissors.dragging), which moves the region instead.
inline void drawScissors(EditorSession& s, int32_t x, int32_t y, bool commit) {
    drawWith(Tool::Scissors, s, x, y, commit);
}

inline void PrintTo(Tool tool, std::ostream* os) { *os << "tool " << toolCode(tool); }
inline std::ostream& operator<<(std::ostream& os, Tool tool) { return os << "tool " << toolCode(tool); }
