#pragma once
#include <ostream>
#include "editor/EditorSession.h"
#include "editor/tools/AnnotationTool.h"
#include "editor/tools/PencilTool.h"
#include "editor/tools/ScissorsTool.h"
#include "editor/tools/TwoPointTool.h"

// One step of a tool's drawing, as the frames (commit false) and the
// release (commit true) run it, without the rest of the pointer handling.
inline void drawWith(Tool tool, EditorSession& session, int32_t x, int32_t y, bool commit) {
    const auto& shape = static_cast<const TwoPointTool&>(toolFor(tool));
    if (commit)
        shape.commit(session, x, y);
    else
        shape.preview(session, x, y);
}
inline void drawLine(EditorSession& s, int32_t x, int32_t y, bool commit) { drawWith(Tool::Line, s, x, y, commit); }
inline void drawArrow(EditorSession& s, int32_t x, int32_t y, bool commit) { drawWith(Tool::Arrow, s, x, y, commit); }
inline void drawRectangle(EditorSession& s, int32_t x, int32_t y, bool commit) {
    drawWith(Tool::Rectangle, s, x, y, commit);
}
inline void drawEllipse(EditorSession& s, int32_t x, int32_t y, bool commit) {
    drawWith(Tool::Ellipse, s, x, y, commit);
}
inline void drawPencil(EditorSession& s, int32_t x, int32_t y, bool commit) {
    static_cast<const PencilTool&>(toolFor(Tool::Pencil)).stroke(s, x, y, commit);
}
inline void drawScissorsFrame(EditorSession& s, int32_t x, int32_t y, bool commit) {
    static_cast<const ScissorsTool&>(toolFor(Tool::Scissors)).drawFrame(s, x, y, commit);
}
inline void drawScissorsMove(EditorSession& s, int32_t x, int32_t y, ShiftState shift) {
    static_cast<const ScissorsTool&>(toolFor(Tool::Scissors)).drawMove(s, x, y, shift);
}

inline void PrintTo(Tool tool, std::ostream* os) { *os << "tool " << toolCode(tool); }
inline std::ostream& operator<<(std::ostream& os, Tool tool) { return os << "tool " << toolCode(tool); }
